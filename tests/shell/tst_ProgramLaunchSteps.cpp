#include "app/PreferencesService.h"
#include "backend/AuthService.h"
#include "shell/ProgramLaunchSteps.h"
#include "telemetry/StatsSnapshot.h"

#include "TestEnvironment.h"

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
        QVERIFY(QCoro::waitFor(auth.setCloudAPIKey(QStringLiteral("sk-ant-test"))));
        steps.fireStatsSnapshot();
        QCOMPARE(StatsSnapshot::shared().makeProperties().first.value(u"byok_enabled"), QJsonValue(true));

        // Read at each snapshot, not once at launch.
        QVERIFY(QCoro::waitFor(auth.setCloudAPIKey(QString())));
        QCOMPARE(StatsSnapshot::shared().makeProperties().first.value(u"byok_enabled"), QJsonValue(false));
    }

private:
    test::TestEnvironment m_env; // before any shared service reads its files
};

QTEST_MAIN(TestProgramLaunchSteps)
#include "tst_ProgramLaunchSteps.moc"
