#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace brisolt::test {

// The test program started again as the real program (its main() runs
// BrisoltApp::run when given `--program`), to be ended by SIGTERM while it
// works. Its end is its own: the watchdog's bound, which a sanitizer build on
// a loaded machine can overrun, is set far off.
class ProgramChild {
public:
    static constexpr char programSwitch[] = "--program";
    static constexpr int timeoutMs = 60000;

    // `arguments` follow the switch; `environment` is added to this process's.
    explicit ProgramChild(const QStringList &arguments, const QList<std::pair<QString, QString>> &environment = {})
    {
        QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
        all.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        all.insert(QStringLiteral("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"), QStringLiteral("60000"));
        for (const auto &[name, value] : environment)
            all.insert(name, value);
        m_process.setProcessEnvironment(all);
        m_process.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(programSwitch)} + arguments);
        m_process.waitForStarted();
    }

    // A test that failed half-way leaves no program behind.
    ~ProgramChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    ProgramChild(const ProgramChild &) = delete;
    ProgramChild &operator=(const ProgramChild &) = delete;

    // Whether the program has said `line` (`times` times) within `withinMs`
    // (and still runs).
    bool says(const QByteArray &line, int withinMs = timeoutMs, qsizetype times = 1)
    {
        const bool ended = QTest::qWaitFor(
            [&] {
                m_log += m_process.readAllStandardError();
                return m_log.count(line) >= times || m_process.state() != QProcess::Running;
            },
            withinMs);
        return ended && m_log.count(line) >= times && m_process.state() == QProcess::Running;
    }

    // SIGTERM; true when the program then ended by itself with status 0 and
    // no sanitizer finding.
    bool endsCleanlyOnSigterm() { return ::kill(pid_t(m_process.processId()), SIGTERM) == 0 && endsCleanly(); }

    // True when the program ends (asked by itself, say) with status 0 and no
    // sanitizer finding.
    // Events are answered meanwhile: the test may stand in for a peer of the
    // program's, such as the keyring's prompter.
    bool endsCleanly()
    {
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
            return false;
        m_log += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0 && !m_log.contains("Sanitizer")
            && !m_log.contains("runtime error");
    }

    // All it has written to stderr so far.
    const QByteArray &log() const { return m_log; }

private:
    QTemporaryDir m_runtime;
    QProcess m_process;
    QByteArray m_log;
};

} // namespace brisolt::test
