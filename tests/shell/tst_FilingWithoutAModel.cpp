#include "ProgramWindows.h"
#include "app/Keychain.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include "GalleryShots.h"
#include "LoopbackPeer.h"
#include "MemorySecretStore.h"
#include "ShownItems.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;
using test::findVisible;
using test::visibleTexts;
using test::windowShowing;

// A new user with no API key and no local model routes a screenshot on the
// card: the program files it as ever, and the card and then the detail sheet
// say that it was not classified and why. The program's own watcher, pipeline,
// route steps, card and library window.
class TestFilingWithoutAModel : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    MemorySecretStore secrets; // no key stored

private Q_SLOTS:
    void initTestCase()
    {
        Keychain::setStore(&secrets);
        // Where a local model server would listen, nothing does.
        UserDefaults::standard().setString(QStringLiteral("brisolt.localModelURL"), test::closedPortURL().toString());
    }

    void cardAndSheetSayWhy()
    {
        const QString folder = env.makeDir(QStringLiteral("Brisolt"));
        PreferencesService &prefs = PreferencesService::shared();
        Capsule work;
        work.id = QUuid::createUuid();
        work.name = QStringLiteral("Work");
        work.taxonomy.groups = {CapsuleGroup{QUuid::createUuid(), QStringLiteral("Billing"), {QStringLiteral("Invoices")}}};
        prefs.setCapsules({work});
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);

        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QTRY_VERIFY_WITH_TIMEOUT(program.steps.isWatching(), 20000);

        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        QVERIFY(picture.save(folder + QStringLiteral("/Invoice March.png")));
        CaptureHUDController &hud = CaptureHUDController::shared();
        QTRY_VERIFY_WITH_TIMEOUT(hud.currentShot() && hud.view(), 20000);
        Screenshot *shot = hud.currentShot();

        hud.view()->routeTapped(uuidString(work.id));
        const QString reason = QStringLiteral("There's no API key and no local model.");
        QTRY_VERIFY_WITH_TIMEOUT(hud.view()->hasAnalysisNote(), 60000);
        QQuickWindow *card = nullptr;
        QTRY_VERIFY((card = windowShowing(QStringLiteral("analysisNote"))));
        QTRY_VERIFY(visibleTexts(card->contentItem()).contains(reason));
        QVERIFY(visibleTexts(card->contentItem()).contains(QStringLiteral("Filed in Work without analysis")));
        QVERIFY(findVisible(card->contentItem(), QStringLiteral("reclassifyRow")));
        test::saveLightAndDark(card, test::galleryFolder(), QStringLiteral("card-not-classified"));

        // Filed as ever: in the capsule, no group, a description from its name.
        QCOMPARE(shot->capsuleID(), std::optional<QUuid>(work.id));
        QVERIFY(!shot->groupName());
        QVERIFY2(shot->aiDescription().contains(QStringLiteral("Invoice March")), qPrintable(shot->aiDescription()));
        QCOMPARE(shot->analysisFailure(), std::optional<QString>(QStringLiteral("no-model")));
        const QUuid id = shot->id();
        hud.view()->noteDoneTapped();

        // Later, the library's detail sheet says the same.
        QVERIFY(test::openDetailSheet(program, id));
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = windowShowing(QStringLiteral("analysisFailureNote"))));
        QCOMPARE(findVisible(sheet->contentItem(), QStringLiteral("analysisFailureReason"))->property("text").toString(), reason);
        QQuickItem *reclassify = findVisible(sheet->contentItem(), QStringLiteral("reclassifyButton"));
        QVERIFY(reclassify && reclassify->isEnabled());
        test::saveLightAndDark(sheet, test::galleryFolder(), QStringLiteral("detail-not-classified"));
        hud.shutDown();
    }

    void cleanupTestCase() { Keychain::setStore(nullptr); }
};

QTEST_MAIN(TestFilingWithoutAModel)
#include "tst_FilingWithoutAModel.moc"
