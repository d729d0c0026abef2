#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

namespace brisolt {

// The outcome of running one outside tool.
struct ToolRun {
    enum class Status { Finished, NotFound, FailedToStart, TimedOut, Crashed };

    Status status = Status::NotFound;
    int exitCode = -1;         // meaningful only when Finished
    QByteArray standardOutput; // only when asked for
    QString errorString;       // why it did not finish normally

    bool started() const { return status != Status::NotFound && status != Status::FailedToStart; }
    bool succeeded() const { return status == Status::Finished && exitCode == 0; }
};

// Runs desktop tools the one safe way: the program found on PATH (or given by
// absolute path), an argument list that no shell ever sees, and a time limit
// after which the tool is killed, so a hung tool cannot hang us.
namespace ToolRunner {

enum class Output { Discard, Capture };

// The absolute path of a tool on PATH, or empty when it is not installed.
QString find(const QString &program);

// Blocks the caller until the tool exits or the limit passes.
ToolRun run(const QString &program, const QStringList &arguments, int timeoutMs, Output output = Output::Discard);

// The same without blocking the event loop; started() is called once the
// tool is running.
QCoro::Task<ToolRun> runAsync(QString program, QStringList arguments, int timeoutMs, Output output = Output::Discard,
                              std::function<void()> started = {});

} // namespace ToolRunner

} // namespace brisolt
