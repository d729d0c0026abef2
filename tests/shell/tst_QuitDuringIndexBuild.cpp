#include "app/Library.h"
#include "app/PreferencesService.h"
#include "platform/LibraryStore.h"
#include "shell/BrisoltApp.h"

#include "ManyShots.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>

using namespace brisolt;

namespace {

constexpr char kProgramSwitch[] = "--program";
constexpr int kLaunchTimeoutMs = 60000;
constexpr int kShots = 2000;
// The program's own way out is checked, not the watchdog's bound, which a
// sanitizer build on a loaded machine can overrun; a quit that waits for the
// whole build below overruns this one and ends with the watchdog's 143.
constexpr int kGraceMs = 60000;
// Each row the build reads is held this long: the whole build outlasts the
// grace many times over.
constexpr int kRowPauseMs = 100;

} // namespace

// A quit while the launch builds the search index: the build stops between
// two rows and the program ends by itself with status 0, no sanitizer
// finding and no crash; the next start builds the index whole.
class TestQuitDuringIndexBuild : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    QTemporaryDir runtime;

    QString libraryPath() const { return LibraryStore::standardPath(); }
    QString reportsFolder() const { return env.dataDir() + QStringLiteral("/brisolt/crash-reports"); }

    // kShots shots with their text and their files, which the launch's
    // tidy then leaves alone.
    bool makeLibrary()
    {
        env.makeDir(QStringLiteral("shots"));
        for (int i = 1; i <= kShots; ++i)
            env.writeFile(QStringLiteral("shots/%1.png").arg(i), {});
        LibraryStore store(libraryPath(), Library::schema());
        return store.open() && test::storeShots(store.database(), kShots, env.path(QStringLiteral("shots")));
    }

    // Starts the program and reads its log until `line` comes or it ends.
    QByteArray startUntil(QProcess &program, const QByteArray &line, const QProcessEnvironment &environment)
    {
        program.setProcessEnvironment(environment);
        program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kProgramSwitch)});
        if (!program.waitForStarted())
            return "(not started)";
        QByteArray log;
        QTest::qWaitFor([&] { return (log += program.readAllStandardError()).contains(line) || program.state() != QProcess::Running; },
                        kLaunchTimeoutMs);
        return log;
    }

    // Ends the program as logout does and says how it went: empty when it
    // ended by itself with status 0 and nothing went wrong on the way.
    QByteArray quitCleanly(QProcess &program, QByteArray &log)
    {
        if (program.state() != QProcess::Running)
            return "ended before the signal: " + log;
        ::kill(pid_t(program.processId()), SIGTERM);
        // Past the grace, so an end by the watchdog shows as such.
        program.waitForFinished(2 * kGraceMs);
        log += program.readAllStandardError();
        if (program.state() != QProcess::NotRunning || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
            return (program.exitStatus() == QProcess::CrashExit ? "ended by signal " : "status ") + QByteArray::number(program.exitCode())
                + ": " + log;
        if (log.contains("Sanitizer") || log.contains("runtime error"))
            return "sanitizer: " + log;
        if (!QDir(reportsFolder()).entryList({QStringLiteral("crash-*")}).isEmpty())
            return "crash report: " + log;
        return {};
    }

    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"), QString::number(kGraceMs));
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1"));
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        PreferencesService::shared().setHasCompletedOnboarding(true);
        // No launch tidy: the shots' files are nowhere.
        PreferencesService::shared().setWatchedFolder(QUrl());
        QVERIFY(makeLibrary());
    }

    void theBuildStopsAndTheNextStartBuildsItWhole()
    {
        QProcessEnvironment held = programEnvironment();
        held.insert(QStringLiteral("BRISOLT_DEVELOPER_INDEX_ROW_PAUSE_MS"), QString::number(kRowPauseMs));
        QProcess first;
        QByteArray log = startUntil(first, "search index build started", held);
        // The "no crash report" below means something only with the handler in place.
        QVERIFY2(log.contains("crash handler installed"), log.constData());
        QByteArray wrong = quitCleanly(first, log);
        QVERIFY2(wrong.isEmpty(), wrong.constData());
        QVERIFY2(log.contains("search index build stopped"), log.constData());
        QVERIFY2(!log.contains("search index built"), log.constData());

        {
            LibraryStore store(libraryPath(), Library::schema());
            QVERIFY(store.open());
            QSqlQuery q(store.database());
            QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
            QVERIFY(q.exec(QStringLiteral(R"(SELECT count(*) FROM "Screenshot")")) && q.next());
            QVERIFY2(q.value(0).toInt() == kShots, log.constData());
        }

        QProcess next;
        log = startUntil(next, "search index built rows=", programEnvironment());
        const QRegularExpressionMatch built =
            QRegularExpression(QStringLiteral("search index built rows=(\\d+)")).match(QString::fromUtf8(log));
        QVERIFY2(built.hasMatch(), log.constData());
        QCOMPARE(built.captured(1).toInt(), kShots);
        wrong = quitCleanly(next, log);
        QVERIFY2(wrong.isEmpty(), wrong.constData());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kProgramSwitch) == 0)
        return BrisoltApp::run(1, argv);
    QApplication app(argc, argv);
    TestQuitDuringIndexBuild test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_QuitDuringIndexBuild.moc"
