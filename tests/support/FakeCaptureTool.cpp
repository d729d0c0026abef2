/*
 * Scripted capture: it logs each requested mode and returns a non-Captured status before `started`
 * runs; otherwise it writes `contents` to the output path.
 */
#include "FakeCaptureTool.h"

#include <QFile>

namespace brisolt {

using Status = CaptureTool::Result::Status;

FakeCaptureTool::FakeCaptureTool(QString name, Result::Status status)
    : m_name(std::move(name))
    , m_status(status)
{
}

QCoro::Task<CaptureTool::Result> FakeCaptureTool::capture(Mode mode, QString outputPath, std::function<void()> started)
{
    if (calls)
        calls->append(int(mode));
    if (m_status != Status::Captured)
        co_return Result{m_status, {}, false, m_status == Status::Failed ? QStringLiteral("scripted failure") : QString()};
    if (started)
        started();
    QFile file(outputPath);
    // A short write fails just like a file that cannot be opened.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        co_return Result{Status::Failed, {}, false, file.errorString()};
    co_return Result{Status::Captured, outputPath, true, {}};
}

} // namespace brisolt
