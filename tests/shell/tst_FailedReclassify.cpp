#include "ProgramWindows.h"
#include "app/Keychain.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "library/DetailSheetModel.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include "LoopbackPeer.h"
#include "MemorySecretStore.h"
#include "MessagesApi.h"
#include "RecordingLogSink.h"
#include "ShownItems.h"
#include "TestEnvironment.h"

#include <QImage>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;
using test::findVisible;
using test::visibleTexts;
using test::windowShowing;

// A user with an API key whose model answers 500 at times. The first filing
// of a screenshot falls back on its file name; a later good analysis, and an
// item the user then sets by hand, survive a Re-classify that fails, and the
// card and the detail sheet say why it failed. The program's own watcher,
// pipeline, route steps, card and library window.
class TestFailedReclassify : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    MemorySecretStore secrets;
    test::LoopbackPeer model;

    void failNext() { model.respondAnyPath(500, R"({"type":"error","error":{"type":"api_error","message":"Internal server error"}})"); }

    void answerNext()
    {
        model.respondAnyPath(200,
                             test::messages::classification(QStringLiteral("A March invoice from a supplier."), QStringLiteral("Billing"),
                                                            QStringLiteral("Invoices"),
                                                            {QStringLiteral("invoice"), QStringLiteral("supplier")}));
    }

    // A capsule with one group, watched from `folder`; the card waits for
    // the test, however slow the machine.
    static Capsule setUp(const QString &folder)
    {
        PreferencesService &prefs = PreferencesService::shared();
        Capsule work;
        work.id = QUuid::createUuid();
        work.name = QStringLiteral("Work");
        work.taxonomy.groups = {
            CapsuleGroup{QUuid::createUuid(), QStringLiteral("Billing"), {QStringLiteral("Invoices"), QStringLiteral("Receipts")}}};
        prefs.setCapsules({work});
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        prefs.setHudAutoInboxSeconds(20); // the longest there is; held once the card shows
        return work;
    }

    // The model failing, a new screenshot at `path` routed into `work` on the
    // card: filed with the fallback, the card saying why.
    void firstFilingFails(const QString &path, const Capsule &work, QPointer<Screenshot> &shot, QQuickWindow *&card)
    {
        failNext();
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        QVERIFY(picture.save(path));
        CaptureHUDController &hud = CaptureHUDController::shared();
        QTRY_VERIFY_WITH_TIMEOUT(hud.currentShot() && hud.view(), 20000);
        shot = hud.currentShot();
        // A pointer resting on the card holds its countdown, however slow the machine.
        hud.view()->setIsHoveringCard(true);
        hud.view()->routeTapped(uuidString(work.id));
        QTRY_VERIFY_WITH_TIMEOUT((card = windowShowing(QStringLiteral("analysisNote"))), 60000);
        QTRY_VERIFY(visibleTexts(card->contentItem()).contains(QStringLiteral("Filed in Work without analysis")));
    }

    static QQuickWindow *openSheet()
    {
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (w->isVisible() && w->objectName() == u"detailSheet")
                return qobject_cast<QQuickWindow *>(w);
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        secrets.items.insert(QStringLiteral("byok.cloud_api_key"), QStringLiteral("sk-test"));
        Keychain::setStore(&secrets);
        test::messages::actAsMessagesApi(model);
        UserDefaults::standard().setString(QStringLiteral("brisolt.messagesAPIBaseURL"), model.baseUrl().toString());
    }

    void failedReclassifyKeepsTheShot()
    {
        const QString folder = env.makeDir(QStringLiteral("Brisolt"));
        const Capsule work = setUp(folder);

        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QTRY_VERIFY_WITH_TIMEOUT(program.steps.isWatching(), 20000);

        // First filing, the model failing: the fallback, and the card says why.
        QPointer<Screenshot> shot;
        QQuickWindow *card = nullptr;
        firstFilingFails(folder + QStringLiteral("/Invoice March.png"), work, shot, card);
        if (QTest::currentTestFailed())
            return;
        CaptureHUDController &hud = CaptureHUDController::shared();
        const QString reason = QStringLiteral("The model answered 500.");
        QVERIFY(visibleTexts(card->contentItem()).contains(reason));
        QCOMPARE(shot->capsuleID(), std::optional<QUuid>(work.id));
        QVERIFY(!shot->groupName());
        QVERIFY2(shot->aiDescription().contains(QStringLiteral("Invoice March")), qPrintable(shot->aiDescription()));

        // Re-classify on the card, the model answering: the card moves on.
        answerNext();
        hud.view()->reclassifyTapped();
        QTRY_VERIFY_WITH_TIMEOUT(!hud.hasPanel(), 60000);
        QCOMPARE(shot->groupName(), std::optional<QString>(QStringLiteral("Billing")));
        QCOMPARE(shot->aiDescription(), QStringLiteral("A March invoice from a supplier."));
        QVERIFY(!shot->analysisFailure());

        // In the library's detail sheet the user sets another item by hand.
        QQuickWindow *library = program.window("library");
        QVERIFY(library);
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = library->findChild<QQuickItem *>(QStringLiteral("libraryView"))));
        QObject *grid = view->property("viewModel").value<QObject *>();
        QVERIFY(grid);
        QMetaObject::invokeMethod(grid, "handleTap", Q_ARG(QString, uuidString(shot->id())), Q_ARG(bool, false), Q_ARG(bool, false));
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheet()));
        auto *detail = sheet->property("model").value<DetailSheetModel *>();
        QVERIFY(detail);
        detail->setItem(QStringLiteral("Receipts"));
        const QStringList tags = shot->autoTags();
        const QString ocr = shot->ocrText();
        QVERIFY(tags.contains(QStringLiteral("invoice")));
        QVERIFY(!findVisible(sheet->contentItem(), QStringLiteral("analysisFailureNote")));

        // Re-classify from the sheet, the model failing again: all of it
        // stays, stored, and the sheet says the re-analysis failed, why, and
        // that the earlier analysis was kept; not "Not classified".
        failNext();
        test::RecordingLogSink log;
        const qsizetype asked = model.requests.size();
        detail->reclassify();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("re-analysis failed, earlier analysis kept shot=") + uuidString(shot->id())),
                                 60000);
        QCOMPARE(model.requests.size(), asked + 1);
        QTRY_VERIFY(!detail->isWorking());
        QCOMPARE(shot->groupName(), std::optional<QString>(QStringLiteral("Billing")));
        QCOMPARE(shot->itemName(), std::optional<QString>(QStringLiteral("Receipts")));
        QCOMPARE(shot->aiDescription(), QStringLiteral("A March invoice from a supplier."));
        QCOMPARE(shot->autoTags(), tags);
        QCOMPARE(shot->ocrText(), ocr);
        QVERIFY(!Library::context().hasChanges());
        const QString kept = reason + QStringLiteral(" The earlier analysis was kept.");
        QQuickItem *note = nullptr;
        QTRY_VERIFY((note = findVisible(sheet->contentItem(), QStringLiteral("analysisFailureReason"))));
        QCOMPARE(note->property("text").toString(), kept);
        const QStringList drawn = visibleTexts(sheet->contentItem());
        QVERIFY2(drawn.contains(QStringLiteral("Re-analysis failed")), qPrintable(drawn.join(" | ")));
        QVERIFY(!drawn.contains(QStringLiteral("Not classified")));
        QVERIFY(drawn.contains(QStringLiteral("Receipts")));
        sheet->close();

        // The same shot on the card again (its file reported once more),
        // routed while the model fails: kept, and the card says so, and why.
        hud.enqueue(shot);
        QTRY_VERIFY_WITH_TIMEOUT(hud.view() && hud.currentShot() == shot.data(), 20000);
        hud.view()->routeTapped(uuidString(work.id));
        QTRY_VERIFY_WITH_TIMEOUT(hud.view()->hasAnalysisNote(), 60000);
        QTRY_VERIFY((card = windowShowing(QStringLiteral("analysisNote"))));
        QTRY_VERIFY(visibleTexts(card->contentItem()).contains(kept));
        QVERIFY(visibleTexts(card->contentItem()).contains(QStringLiteral("Re-analysis failed")));
        QVERIFY(!visibleTexts(card->contentItem()).contains(QStringLiteral("Filed in Work without analysis")));
        QCOMPARE(shot->itemName(), std::optional<QString>(QStringLiteral("Receipts")));
        QCOMPARE(shot->aiDescription(), QStringLiteral("A March invoice from a supplier."));
        hud.shutDown();
    }

    // A shot whose first analysis failed holds only the file-name fallback.
    // Moved to Needs Screening from the detail sheet while the card says it
    // was filed without analysis, the card's note goes with it; routed again
    // from the card, the model failing again, nothing was kept and nothing
    // says so: the card and the sheet say it was not classified.
    void aNeverAnalysedShotKeepsNothing()
    {
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        const Capsule work = setUp(folder);

        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QTRY_VERIFY_WITH_TIMEOUT(program.steps.isWatching(), 20000);

        QPointer<Screenshot> shot;
        QQuickWindow *card = nullptr;
        firstFilingFails(folder + QStringLiteral("/Receipt April.png"), work, shot, card);
        if (QTest::currentTestFailed())
            return;
        CaptureHUDController &hud = CaptureHUDController::shared();
        const QString filed = QStringLiteral("Filed in Work without analysis");

        // Needs Screening, from the sheet: the card no longer says it is filed.
        QVERIFY(test::openDetailSheet(program, shot->id()));
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheet()));
        auto *detail = sheet->property("model").value<DetailSheetModel *>();
        QVERIFY(detail);
        detail->sendToInbox();
        QTRY_VERIFY(!shot->capsuleID());
        QVERIFY(!shot->analysisFailure());
        QTRY_VERIFY(!windowShowing(QStringLiteral("analysisNote")));
        QTRY_VERIFY(visibleTexts(card->contentItem()).contains(QStringLiteral("Work")));
        QVERIFY(!visibleTexts(card->contentItem()).contains(filed));

        // Routed again, the model failing again.
        test::RecordingLogSink log;
        hud.view()->routeTapped(uuidString(work.id));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("routed without analysis shot=") + uuidString(shot->id())), 60000);
        QVERIFY(!log.contains(QStringLiteral("re-analysis failed")));
        const QString reason = QStringLiteral("The model answered 500.");
        QTRY_VERIFY((card = windowShowing(QStringLiteral("analysisNote"))));
        QTRY_VERIFY(visibleTexts(card->contentItem()).contains(filed));
        QVERIFY(visibleTexts(card->contentItem()).contains(reason));
        QVERIFY(!visibleTexts(card->contentItem()).contains(QStringLiteral("Re-analysis failed")));

        QQuickItem *note = nullptr;
        QTRY_VERIFY((note = findVisible(sheet->contentItem(), QStringLiteral("analysisFailureReason"))));
        QCOMPARE(note->property("text").toString(), reason);
        const QStringList drawn = visibleTexts(sheet->contentItem());
        QVERIFY2(drawn.contains(QStringLiteral("Not classified")), qPrintable(drawn.join(" | ")));
        QVERIFY(!drawn.contains(QStringLiteral("Re-analysis failed")));
        sheet->close();
        hud.shutDown();
    }

    void cleanupTestCase() { Keychain::setStore(nullptr); }
};

QTEST_MAIN(TestFailedReclassify)
#include "tst_FailedReclassify.moc"
