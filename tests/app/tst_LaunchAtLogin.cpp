/*
 * Tests that LaunchAtLogin's enable and disable call the login-item service only when its status
 * calls for a change. They also check that both log what was done or why it failed. FakeLoginItems
 * counts register and unregister calls and moves its status as a successful call would. When a
 * failure text is set, it leaves the status alone. The last test writes a shell script under an
 * awkward path and enables the XDG autostart entry for it. It then launches the entry with gio and
 * compares the path the script records with the real one.
 */
#include "app/LaunchAtLogin.h"
#include "platform/LoginItemService.h"

#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace brisolt;

namespace {
class FakeLoginItems : public LoginItemService {
public:
    Status current = Status::NotRegistered;
    // When set, both calls return this text as their error and leave current as it was.
    std::optional<QString> failure;
    int registers = 0;
    int unregisters = 0;
    Status status() const override { return current; }
    std::optional<QString> registerItem() override
    {
        ++registers;
        if (!failure)
            current = Status::Enabled;
        return failure;
    }
    std::optional<QString> unregisterItem() override
    {
        ++unregisters;
        if (!failure)
            current = Status::NotRegistered;
        return failure;
    }
};
} // namespace

class TestLaunchAtLogin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusDecidesWhatIsCalled_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("unregisters");
        QTest::addColumn<QString>("log");
        using S = LoginItemService::Status;
        // Enabled needs no call to enable. RequiresApproval still leads to a register call when
        // enabling, but disabling from it unregisters nothing. Only calls actually made are
        // logged.
        QTest::newRow("enable when enabled") << int(S::Enabled) << true << 0 << 0 << QString();
        QTest::newRow("enable needing approval") << int(S::RequiresApproval) << true << 1 << 0 << "launch-at-login: enabled";
        QTest::newRow("disable needing approval") << int(S::RequiresApproval) << false << 0 << 0 << QString();
        QTest::newRow("disable when enabled") << int(S::Enabled) << false << 0 << 1 << "launch-at-login: disabled";
    }

    void statusDecidesWhatIsCalled()
    {
        QFETCH(int, status);
        QFETCH(bool, enable);
        QFETCH(QString, log);
        FakeLoginItems items;
        items.current = LoginItemService::Status(status);
        test::RecordingLogSink sink;
        // Both directions must report success, including the rows where nothing is called.
        QVERIFY(enable ? LaunchAtLogin::enable(items) : LaunchAtLogin::disable(items));
        QTEST(items.registers, "registers");
        QTEST(items.unregisters, "unregisters");
        QCOMPARE(sink.messages(), log.isEmpty() ? QStringList() : QStringList{log});
    }

    void failureIsLoggedAndReported()
    {
        FakeLoginItems items;
        // The failure text is passed through into the log after err=.
        items.failure = QStringLiteral("read-only file system");
        test::RecordingLogSink sink;
        QVERIFY(!LaunchAtLogin::enable(items));
        QCOMPARE(sink.messages(), QStringList{QStringLiteral("launch-at-login enable failed err=read-only file system")});
    }

    // The desktop's own launcher must start exactly the program path, however
    // odd its characters.
    void autostartEntryLaunchesAnOddPath()
    {
        // Without gio the test fails rather than skips, since the launch check is its point.
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty())
            QFAIL("gio (libglib2.0-bin) is needed to check that the entry launches");
        test::TestEnvironment env;
        const QString marker = env.path("launched");
        // The folder and file names hold a space, a percent sign, double quotes and $HOME, all
        // characters a desktop entry's Exec line must escape or would expand. The script writes
        // its own $0 into the marker file.
        const QString program =
            env.writeFile(QStringLiteral("odd dir/100% \"sure\" $HOME/run me"), "#!/bin/sh\necho \"$0\" > '" + marker.toUtf8() + "'\n");
        // Owner-only permissions that include execute, so the script can be run by its path.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        XdgAutostart autostart(env.configDir() + "/autostart/org.brisolt.Brisolt.desktop", program);
        QVERIFY(LaunchAtLogin::enable(autostart));
        QCOMPARE(autostart.status(), LoginItemService::Status::Enabled);

        QProcess launcher;
        launcher.start(gio, {QStringLiteral("launch"), autostart.entryPath()});
        QVERIFY(launcher.waitForFinished(10000));
        QCOMPARE(launcher.exitCode(), 0);
        // gio can return before the launched script has run, so the marker is polled for up to ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        const auto launchedPath = [&] {
            QFile out(marker);
            return out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()).trimmed() : QString();
        };
        // Polled again because the marker can exist before the script has finished writing the
        // path into it.
        QTRY_COMPARE(launchedPath(), program);

        // Disabling removes the entry file, and status reads as not registered again.
        QVERIFY(LaunchAtLogin::disable(autostart));
        QVERIFY(!QFile::exists(autostart.entryPath()));
        QCOMPARE(autostart.status(), LoginItemService::Status::NotRegistered);
    }
};

QTEST_GUILESS_MAIN(TestLaunchAtLogin)
#include "tst_LaunchAtLogin.moc"
