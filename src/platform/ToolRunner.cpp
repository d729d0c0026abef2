/*
 * Runs an outside tool with a time limit, either blocking the caller (run) or suspending a
 * coroutine (runAsync), and reports the outcome as a ToolRun. Both take the same path: prepare
 * resolves the program and sets the channels, the tool is started and given startLimitMs to start,
 * then the caller's limit to finish. Then finish or timedOut fills in the result. Each early exit
 * sets status and errorString on a result that begins as NotFound.
 */
#include "ToolRunner.h"

#include <QCoro/QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <memory>

namespace brisolt::ToolRunner {

namespace {

// What both forms share before the start: the program resolved, the channels set.
bool prepare(QProcess &process, const QString &program, const QStringList &arguments, Output output, ToolRun &result)
{
    // An empty path means not found: either a name with a slash that names no executable file, or
    // a name that no PATH entry matched.
    const QString path = find(program);
    if (path.isEmpty()) {
        result.status = ToolRun::Status::NotFound;
        result.errorString = QStringLiteral("%1 is not installed").arg(program);
        return false;
    }
    process.setProgram(path);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // A pipe nobody reads can fill and stall the tool; what we do not read goes nowhere.
    process.setStandardErrorFile(QProcess::nullDevice());
    // Only Discard sends stdout to the null device; Capture leaves it piped so finish can read it
    // after exit.
    if (output == Output::Discard)
        process.setStandardOutputFile(QProcess::nullDevice());
    return true;
}

void finish(QProcess &process, Output output, ToolRun &result)
{
    // A crash leaves exitCode at -1, since it is set only on a normal exit.
    if (process.exitStatus() == QProcess::CrashExit) {
        result.status = ToolRun::Status::Crashed;
        result.errorString = QStringLiteral("%1 crashed").arg(QFileInfo(process.program()).fileName());
        return;
    }
    result.status = ToolRun::Status::Finished;
    result.exitCode = process.exitCode();
    if (output == Output::Capture)
        result.standardOutput = process.readAllStandardOutput();
}

// Starting is not the tool's work: a busy machine may take a while to exec
// it, and an exec that fails reports at once.
int startLimitMs(int timeoutMs)
{
    // The start wait is at least ten seconds: a 500 ms limit still gets 10000 ms to start, and a
    // 30000 ms limit gets 30000 ms.
    return std::max(timeoutMs, 10'000);
}

void timedOut(QProcess &process, int timeoutMs, ToolRun &result)
{
    process.kill();
    // The killed process gets up to two seconds to end before the result is returned.
    process.waitForFinished(2000);
    result.status = ToolRun::Status::TimedOut;
    result.errorString = QStringLiteral("%1 did not finish within %2 ms").arg(QFileInfo(process.program()).fileName()).arg(timeoutMs);
}

} // namespace

QString find(const QString &program)
{
    // A name with a slash is taken as a path, resolved against the working directory when
    // relative, and never searched for on PATH.
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

ToolRun run(const QString &program, const QStringList &arguments, int timeoutMs, Output output)
{
    ToolRun result;
    QProcess process;
    if (!prepare(process, program, arguments, output, result))
        return result;
    process.start();
    if (!process.waitForStarted(startLimitMs(timeoutMs))) {
        result.status = ToolRun::Status::FailedToStart;
        result.errorString = process.errorString();
        return result;
    }
    // The tool's limit counts from a successful start, so a slow exec is not charged against it.
    if (!process.waitForFinished(timeoutMs)) {
        timedOut(process, timeoutMs, result);
        return result;
    }
    finish(process, output, result);
    return result;
}

QCoro::Task<ToolRun> runAsync(QString program, QStringList arguments, int timeoutMs, Output output, std::function<void()> started)
{
    ToolRun result;
    auto process = std::make_unique<QProcess>();
    if (!prepare(*process, program, arguments, output, result))
        co_return result;
    process->start();
    if (!co_await qCoro(*process).waitForStarted(startLimitMs(timeoutMs))) {
        result.status = ToolRun::Status::FailedToStart;
        result.errorString = process->errorString();
        co_return result;
    }
    // started is called only after a successful start, never on NotFound or FailedToStart.
    if (started)
        started();
    if (!co_await qCoro(*process).waitForFinished(timeoutMs)) {
        timedOut(*process, timeoutMs, result);
        co_return result;
    }
    finish(*process, output, result);
    co_return result;
}

} // namespace brisolt::ToolRunner
