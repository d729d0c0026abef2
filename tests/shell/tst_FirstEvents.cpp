#include "ProgramWindows.h"
#include "app/Keychain.h"
#include "shell/LaunchSequence.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsClient.h"

#include "GatedSecretStore.h"
#include "LoopbackPeer.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QJsonArray>
#include <QtTest>

using namespace brisolt;

// A session's first events as the program sends them: the start comes first,
// even while the secret store (a keyring waiting to be unlocked) holds back
// the stored identity and the windows report what they show meanwhile.
class TestFirstEvents : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    static QStringList sentEvents(const test::LoopbackPeer &peer)
    {
        QStringList names;
        for (const test::LoopbackPeer::Request &request : peer.requestsTo(QStringLiteral("/batch/"))) {
            for (const QJsonValue &event : request.json().value(QStringLiteral("batch")).toArray())
                names << event.toObject().value(QStringLiteral("event")).toString();
        }
        return names;
    }

private Q_SLOTS:
    void theStartComesFirst()
    {
        test::LoopbackPeer peer;
        peer.respond(QStringLiteral("/batch/"), 200, "{}");
        AnalyticsClient::Configuration analytics;
        analytics.token = QStringLiteral("token");
        analytics.host = peer.baseUrl().toString();
        // The client keeps the first settings it is given, so the program's own start leaves these.
        AnalyticsClient &client = AnalyticsService::shared().client();
        client.setup(analytics);

        test::GatedSecretStore keyring;
        // A signed-in user, known only once the keyring answers.
        keyring.items.items.insert(QStringLiteral("backend.user_id"), QStringLiteral("U-1"));
        keyring.items.items.insert(QStringLiteral("backend.session_token"), QStringLiteral("token-1"));
        keyring.items.items.insert(QStringLiteral("backend.session_expires_at"), QStringLiteral("4102444800"));
        Keychain::setStore(&keyring);
        {
            // As main() starts the program: the start-up, then the windows.
            ProgramLaunchSteps steps;
            QCoro::Task<> startUp = LaunchSequence::startUp(PreferencesService::shared(), steps);
            test::ProgramWindows program;
            QVERIFY(program.loaded());
            QTRY_VERIFY(program.window("library")->isExposed());
            // A first run: the window shows the first-run flow and takes the library's statistics.
            const QStringList windowEvents = {"onboarding.started", "stats.snapshot"};
            const auto sentSoFar = [&] {
                client.flush();
                return sentEvents(peer);
            };
            QTRY_VERIFY_WITH_TIMEOUT(
                std::all_of(windowEvents.cbegin(), windowEvents.cend(), [&](const QString &name) { return sentSoFar().contains(name); }),
                20000);
            QVERIFY(!startUp.isReady()); // the identity is still being read

            keyring.open();
            QCoro::waitFor(std::move(startUp));
            QTRY_VERIFY_WITH_TIMEOUT(sentSoFar().contains(QStringLiteral("$identify")), 20000);
            const QStringList sent = sentEvents(peer);
            QCOMPARE(sent.value(0), QStringLiteral("lifecycle.app_started"));
            QCOMPARE(sent.count(QStringLiteral("lifecycle.app_started")), 1);
            for (const QString &name : windowEvents)
                QVERIFY2(sent.indexOf(name) < sent.indexOf(QStringLiteral("$identify")), qPrintable(sent.join(u' ')));
        }
        QTRY_COMPARE(client.requestsInFlight(), 0);
        Keychain::setStore(nullptr);
    }
};

QTEST_MAIN(TestFirstEvents)
#include "tst_FirstEvents.moc"
