/*
 * Tests crash reporting in four ways: pure checks of event scrubbing, scope tags and text
 * redaction; captures posted to a loopback peer; rejected DSNs; and a real crash. For the crash, a
 * child program installs the handler and raises a signal, leaving crash-<pid>.json in the reports
 * directory. The test then checks that a later client start uploads the file, keeping it after a
 * 503 and removing it after success. A list of private words drawn from home paths, user and host
 * name must be absent from every report.
 */
#include "telemetry/CrashReportClient.h"
#include "telemetry/CrashReporter.h"

#include "LoopbackPeer.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>
#include <csignal>

using namespace brisolt;

namespace {

CrashReporter::Options optionsFor(const QString &dsn)
{
    CrashReporter::Options options;
    // Defaults are applied first so that the dsn set next overrides them.
    CrashReporter::configureOptions(options);
    options.dsn = dsn;
    return options;
}

// Texts that must never leave in a report (short ones would match by chance).
QStringList privateWords(const QString &home)
{
    QStringList words{home, QDir::homePath()};
    // An unset USER reads as empty and is excluded by the length test.
    for (const QString &w : {qEnvironmentVariable("USER"), QSysInfo::machineHostName()}) {
        if (w.size() >= 4)
            words << w;
    }
    return words;
}

} // namespace

class TestCrashReporter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scrubRemovesDeviceIdentifiersAndLocationOnly_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonObject user{{"id", "u1"}, {"geo", QJsonObject{{"city", "Leeds"}}}, {"email", "a@b.c"}};
        const QJsonObject userAfter{{"id", "u1"}, {"email", "a@b.c"}};
        // App and device sections lose their identifiers but keep app_name and arch; user loses
        // only geo, and unrelated keys such as level pass through.
        QTest::newRow("full") << QJsonObject{{"contexts",
                                              QJsonObject{
                                                  {"app", QJsonObject{{"device_app_hash", "h"}, {"app_id", "i"}, {"app_name", "Brisolt"}}},
                                                  {"device", QJsonObject{{"model", "m"}, {"model_id", "mi"}, {"arch", "x86_64"}}},
                                                  {"os", QJsonObject{{"name", "Linux"}}}}},
                                             {"user", user},
                                             {"level", "error"}}
                              << QJsonObject{{"contexts",
                                              QJsonObject{{"app", QJsonObject{{"app_name", "Brisolt"}}},
                                                          {"device", QJsonObject{{"arch", "x86_64"}}},
                                                          {"os", QJsonObject{{"name", "Linux"}}}}},
                                             {"user", userAfter},
                                             {"level", "error"}};
        QTest::newRow("no contexts") << QJsonObject{{"user", user}, {"message", "m"}} << QJsonObject{{"user", userAfter}, {"message", "m"}};
        // A "model" key under os is left alone, so scrubbing looks only at the app and device
        // sections.
        QTest::newRow("no app or device") << QJsonObject{{"contexts", QJsonObject{{"os", QJsonObject{{"model", "kept"}}}}}}
                                          << QJsonObject{{"contexts", QJsonObject{{"os", QJsonObject{{"model", "kept"}}}}}};
        // An emptied or empty app section stays as an empty object rather than being removed.
        QTest::newRow("empty app") << QJsonObject{{"contexts", QJsonObject{{"app", QJsonObject{}}}}}
                                   << QJsonObject{{"contexts", QJsonObject{{"app", QJsonObject{}}}}};
    }

    void scrubRemovesDeviceIdentifiersAndLocationOnly()
    {
        QFETCH(QJsonObject, event);
        QTEST(CrashReporter::scrub(event), "expected");
    }

    void scopeTags()
    {
        CrashReporter::Scope bare;
        CrashReporter::configureScope(bare, CrashReportTag::WatcherStartFailed, {});
        QCOMPARE(bare.tags, QJsonObject({{"error_class", "WatcherStartFailed"}}));
        // With no context, the tag name is the only tag and the level stays unset.
        QVERIFY(!bare.level);

        const QUuid shot = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        CrashReporter::Scope full;
        CrashReporter::configureScope(full, CrashReportTag::IngestSaveFailed,
                                      {.requestId = "req-1",
                                       .userId = "user-1",
                                       .shotId = shot,
                                       .capsuleId = shot,
                                       .extra = {{"error_class", "Overridden"}, {"phase", "save"}}});
        // The "error_class" in extra overrides the tag's own value, and UUIDs are upper case
        // without braces.
        QCOMPARE(full.tags,
                 QJsonObject({{"error_class", "Overridden"},
                              {"request_id", "req-1"},
                              {"user_id", "user-1"},
                              {"shot_id", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},
                              {"capsule_id", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},
                              {"phase", "save"}}));
        QCOMPARE(rawValue(CrashReportTag::HUDPresentFailed), QStringLiteral("HUDPresentFailed"));
        QCOMPARE(rawValue(CrashReportTag::RecoveryFetchFailed), QStringLiteral("RecoveryFetchFailed"));
    }

    void capturesLeaveCleanedWithTagsAndLevels()
    {
        test::TestEnvironment env;
        test::LoopbackPeer server;
        server.respond(QStringLiteral("/api/42/store/"), 200, "{}");
        CrashReportClient client(env.path("reports"));
        // "pubkey@" is inserted after the scheme and project 42 is appended as the path; the key
        // is expected back in the X-Report-Key header.
        client.start(optionsFor(server.baseUrl().toString().replace("://", "://pubkey@") + "/42"));
        QVERIFY(client.isEnabled());

        const QUuid shot = QUuid::createUuid();
        client.capture(
            CrashReporter::Error{"SaveError", QStringLiteral("could not save %1/Pictures/Screenshot 1.png").arg(QDir::homePath())},
            CrashReportTag::IngestSaveFailed, {.shotId = shot});
        // Waiting for the first upload before the second capture keeps requests[0] and requests[1]
        // in capture order.
        QTRY_COMPARE(server.requests.size(), 1);
        client.capture(QStringLiteral("watcher stopped on ") + QSysInfo::machineHostName(), CrashReporter::Level::Warning,
                       CrashReportTag::WatcherUnexpectedStop, {});
        QTRY_COMPARE(server.requests.size(), 2);

        const QJsonObject error = server.requests[0].json();
        QCOMPARE(server.requests[0].header("X-Report-Key"), QByteArray("pubkey"));
        QCOMPARE(error.value("level").toString(), QStringLiteral("error"));
        QCOMPARE(error.value("environment").toString(), QStringLiteral("production"));
        QCOMPARE(error.value("tags").toObject().value("shot_id").toString(), shot.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(error.value("tags").toObject().value("error_class").toString(), QStringLiteral("IngestSaveFailed"));
        const QJsonObject exception = error.value("exception").toObject().value("values").toArray().first().toObject();
        QCOMPARE(exception.value("type").toString(), QStringLiteral("SaveError"));
        // The home path and the file name, which holds a space, both collapse to placeholders.
        QCOMPARE(exception.value("value").toString(), QStringLiteral("could not save <path> <file>"));

        const QJsonObject message = server.requests[1].json();
        QCOMPARE(message.value("level").toString(), QStringLiteral("warning"));
        QCOMPARE(message.value("tags").toObject(), QJsonObject({{"error_class", "WatcherUnexpectedStop"}}));
        for (const auto &request : server.requests) {
            // No event carries a user section, and neither body contains any private word.
            QVERIFY(!request.json().contains("user"));
            for (const QString &word : privateWords(env.home()))
                QVERIFY2(!request.body.contains(word.toUtf8()), qPrintable(word));
        }
    }

    void captureFromAnotherThread()
    {
        test::TestEnvironment env;
        test::LoopbackPeer server;
        server.respond(QStringLiteral("/api/42/store/"), 200, "{}");
        CrashReportClient client(env.path("reports"));
        client.start(optionsFor(server.baseUrl().toString() + "/42"));
        std::unique_ptr<QThread> thread(QThread::create([&client] {
            client.capture(QStringLiteral("watcher stopped"), CrashReporter::Level::Error, CrashReportTag::WatcherUnexpectedStop, {});
        }));
        thread->start();
        // The thread is joined before polling because QTRY only spins the main thread's event
        // loop, which delivers the upload.
        QVERIFY(thread->wait(10'000));
        QTRY_COMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests.first().json().value("message").toObject().value("formatted").toString(),
                 QStringLiteral("watcher stopped"));
    }

    void redact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        QTest::newRow("home path") << home + "/Pictures/a b.png failed"
                                   << "<path> <file> failed";
        QTest::newRow("other path") << "open /var/lib/x.db: denied"
                                    << "open <path> denied";
        QTest::newRow("quoted path") << "file '/tmp/shot.png' is gone"
                                     << "file '<path>' is gone";
        QTest::newRow("bare file name") << "Screenshot_2024.PNG unreadable"
                                        << "<file> unreadable";
        QTest::newRow("plain text") << "disk full (code 28), 1/2 done"
                                    << "disk full (code 28), 1/2 done";
    }

    void redact()
    {
        QFETCH(QString, text);
        QTEST(CrashReportClient::redact(text), "expected");
    }

    void nothingIsSentWithoutAUsableDsn_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::newRow("empty") << QString();
        // Plain http to a host that is not loopback is refused, and so is a DSN with no project
        // number.
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://key@reports.example.com/42");
        QTest::newRow("no project") << QStringLiteral("https://key@reports.example.com/");
    }

    void nothingIsSentWithoutAUsableDsn()
    {
        QFETCH(QString, dsn);
        test::TestEnvironment env;
        CrashReportClient client(env.path("reports"));
        client.start(optionsFor(dsn));
        QVERIFY(client.isStarted());
        // The client counts as started but stays disabled, so the crash handler is refused and a
        // capture starts no request.
        QVERIFY(!client.isEnabled());
        QVERIFY(!client.installCrashHandler());
        client.capture(QStringLiteral("m"), CrashReporter::Level::Error, CrashReportTag::HUDPresentFailed, {});
        // One pass of the event loop gives any deferred send a chance to start before in-flight
        // requests are counted.
        QCoreApplication::processEvents();
        QCOMPARE(client.requestsInFlight(), 0);
    }

    void crashLeavesAReportThatTheNextStartSends_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGSEGV") << int(SIGSEGV) << "SIGSEGV";
        QTest::newRow("SIGABRT") << int(SIGABRT) << "SIGABRT";
        QTest::newRow("SIGBUS") << int(SIGBUS) << "SIGBUS";
        QTest::newRow("SIGFPE") << int(SIGFPE) << "SIGFPE";
        QTest::newRow("SIGILL") << int(SIGILL) << "SIGILL";
    }

    void crashLeavesAReportThatTheNextStartSends()
    {
        QFETCH(int, signal);
        QFETCH(QString, name);
        test::TestEnvironment env;
        test::LoopbackPeer server;
        server.respond(QStringLiteral("/api/42/store/"), 200, "{}");
        const QString dsn = server.baseUrl().toString().replace("://", "://pubkey@") + "/42";
        const QString reports = env.path("brisolt/crash-reports");

        QProcess child;
        // The child's arguments are the reports directory, the signal number and the dsn. It exits
        // with 2 on a wrong argument count, 3 if the handler fails to install, and 0 only if the
        // signal does not kill it.
        child.start(QStringLiteral(BRISOLT_CRASH_CHILD), {reports, QString::number(signal), dsn});
        QVERIFY(child.waitForStarted());
        const qint64 pid = child.processId();
        QVERIFY(child.waitForFinished(30'000));
        // CrashExit shows the process died of the signal rather than returning 3 or 0.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QStringList files = QDir(reports).entryList({"crash-*.json"}, QDir::Files);
        // Exactly one report is written, named after the child's pid.
        QCOMPARE(files, QStringList({QStringLiteral("crash-%1.json").arg(pid)}));
        QFile file(QDir(reports).filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray report = file.readAll();
        // The file on disk must already be free of private words before any upload.
        for (const QString &word : privateWords(env.home()))
            QVERIFY2(!report.contains(word.toUtf8()), report);

        // The service is down at the first start: the report waits for the next one.
        server.script(QStringLiteral("/api/42/store/"), {{503, "{}"}, {200, "{}"}});
        {
            CrashReportClient first(reports);
            first.start(optionsFor(dsn));
            QTRY_COMPARE(server.requests.size(), 1);
            // Waiting until nothing is in flight before the client is destroyed at the closing
            // brace ensures the file survives because of the 503, not because of a cut-off send.
            QTRY_COMPARE(first.requestsInFlight(), 0);
        }
        QVERIFY(QFile::exists(file.fileName()));

        CrashReportClient next(reports);
        next.start(optionsFor(dsn));
        QTRY_COMPARE(server.requests.size(), 2);
        // After a 200 the report is deleted, so each crash is sent only once.
        QTRY_VERIFY(!QFile::exists(file.fileName()));
        const QJsonObject event = server.requests.last().json();
        QCOMPARE(event.value("level").toString(), QStringLiteral("fatal"));
        const QJsonObject exception = event.value("exception").toObject().value("values").toArray().first().toObject();
        QCOMPARE(exception.value("type").toString(), name);
        // The uploaded event is fatal, names the signal as its exception type and carries at least
        // one stack frame.
        QVERIFY(!exception.value("stacktrace").toObject().value("frames").toArray().isEmpty());
        for (const QString &word : privateWords(env.home()))
            QVERIFY2(!server.requests.last().body.contains(word.toUtf8()), qPrintable(word));
    }
};

QTEST_GUILESS_MAIN(TestCrashReporter)
#include "tst_CrashReporter.moc"
