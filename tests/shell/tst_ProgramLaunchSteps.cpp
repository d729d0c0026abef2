#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "backend/AuthService.h"
#include "capture/LibraryService.h"
#include "hud/CaptureHUDController.h"
#include "shell/ProgramLaunchSteps.h"
#include "telemetry/StatsSnapshot.h"

#include "TestEnvironment.h"

#include <QImage>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

// The launch steps as the program composes them, over a throw-away home.
class TestProgramLaunchSteps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The snapshot learns whether the user brought a key from the program
    // itself; nothing else hands it a provider.
    void statsSnapshotSeesTheCloudAPIKey()
    {
        ProgramLaunchSteps steps;
        AuthService &auth = AuthService::shared();

        // The key as the settings field stores it.
        QVERIFY(QCoro::waitFor(auth.setCloudAPIKey(QStringLiteral("sk-ant-test"))).ok);
        steps.fireStatsSnapshot();
        QCOMPARE(QCoro::waitFor(StatsSnapshot::shared().makeProperties()).first.value(u"byok_enabled"), QJsonValue(true));

        // Read at each snapshot, not once at launch.
        QVERIFY(QCoro::waitFor(auth.setCloudAPIKey(QString())).ok);
        QCOMPARE(QCoro::waitFor(StatsSnapshot::shared().makeProperties()).first.value(u"byok_enabled"), QJsonValue(false));
    }

    // A burst copied into the watched folder reaches the program's card: the
    // first on the front card, every other one queued behind it, each once,
    // stored in far fewer saves than there are files.
    void burstInTheWatchedFolderQueuesOnTheProgramsCard()
    {
        const QString folder = m_env.path(QStringLiteral("Shots"));
        QVERIFY(QDir().mkpath(folder));
        PreferencesService::shared().setWatchedFolder(QUrl::fromLocalFile(folder));
        ProgramLaunchSteps steps;
        steps.configureLibrary();
        steps.startWatching();
        QVERIFY(steps.isWatching());
        QSignalSpy saves(&Library::context(), &ModelContext::didSave);
        CaptureHUDController &hud = CaptureHUDController::shared();

        QImage picture(64, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const int files = 3 * LibraryService::intakePerTurn + 1;
        for (int i = 0; i < files; ++i)
            QVERIFY(picture.save(folder + QStringLiteral("/burst %1.png").arg(i)));

        QTRY_COMPARE_WITH_TIMEOUT(hud.queueLength() + (hud.currentShot() ? 1 : 0), files, 10000);
        QSet<QString> names{hud.currentShot()->fileURL().fileName()};
        for (Screenshot *shot : hud.queue())
            names.insert(shot->fileURL().fileName());
        QCOMPARE(names.size(), files);
        QCOMPARE(Library::context().fetchCount<Screenshot>().value_or(-1), files);
        QVERIFY2(saves.size() <= files / 2, qPrintable(QStringLiteral("%1 saves").arg(saves.size())));
        hud.shutDown();
        steps.stopWatching();
    }

private:
    test::TestEnvironment m_env; // before any shared service reads its files
};

QTEST_MAIN(TestProgramLaunchSteps)
#include "tst_ProgramLaunchSteps.moc"
