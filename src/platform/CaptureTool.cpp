/*
 * Takes screenshots through a list of ways tried in turn. chain() puts the desktop portal first,
 * then each command-line tool that is installed and can reach the session's display. Each capture
 * is a coroutine that reports Captured, Cancelled or Failed, or Unavailable when another way may
 * work. The command tools write to the path they are given, and a grim selection first runs slurp
 * to get a region. The portal saves where its own settings say and hands back a file URI, and
 * Timeouts picks one limit per mode for each program run.
 */
#include "CaptureTool.h"
#include "DesktopPortal.h"

#include "ToolRunner.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

namespace brisolt {

namespace {

using Status = CaptureTool::Result::Status;

CaptureTool::Result captured(const QString &path, bool ownsFile)
{
    // Every call here passes ownsFile true, since the file is ours to move.
    return {Status::Captured, path, ownsFile, {}};
}

CaptureTool::Result failed(const QString &error)
{
    return {Status::Failed, {}, false, error};
}

bool hasImage(const QString &path)
{
    const QFileInfo info(path);
    // A zero-byte file counts as no image, the same as a missing one.
    return info.isFile() && info.size() > 0;
}

} // namespace

QString CaptureTool::modeName(Mode mode)
{
    switch (mode) {
    case Mode::Selection: return QStringLiteral("selection");
    case Mode::Window: return QStringLiteral("window");
    case Mode::FullScreen: break;
    }
    // Any mode not listed above also reads as full screen.
    return QStringLiteral("full screen");
}

std::vector<std::unique_ptr<CaptureTool>> CaptureTool::installedTools(Timeouts timeouts)
{
    using P = CommandCaptureTool::Program;
    std::vector<std::unique_ptr<CaptureTool>> tools;
    // The list order is the order of preference, and a tool that is not usable is left out rather
    // than tried later.
    for (const P program : {P::GnomeScreenshot, P::Spectacle, P::Flameshot, P::Grim, P::Maim, P::Scrot}) {
        if (CommandCaptureTool::usable(program))
            tools.push_back(std::make_unique<CommandCaptureTool>(program, timeouts));
    }
    return tools;
}

std::vector<std::unique_ptr<CaptureTool>> CaptureTool::chain(Timeouts timeouts)
{
    std::vector<std::unique_ptr<CaptureTool>> tools;
    // The portal goes in without any check, ahead of every tool, and whether it works is only
    // known from its capture result.
    tools.push_back(std::make_unique<PortalCaptureTool>(timeouts));
    for (auto &tool : installedTools(timeouts))
        tools.push_back(std::move(tool));
    return tools;
}

// --- command-line tools --------------------------------------------------------

CommandCaptureTool::CommandCaptureTool(Program program, Timeouts timeouts)
    : m_program(program)
    , m_timeouts(timeouts)
{
}

QString CommandCaptureTool::executable(Program program)
{
    switch (program) {
    case Program::GnomeScreenshot: return QStringLiteral("gnome-screenshot");
    case Program::Spectacle: return QStringLiteral("spectacle");
    case Program::Flameshot: return QStringLiteral("flameshot");
    case Program::Grim: return QStringLiteral("grim");
    case Program::Maim: return QStringLiteral("maim");
    case Program::Scrot: break;
    }
    return QStringLiteral("scrot");
}

QString CommandCaptureTool::name() const
{
    return executable(m_program);
}

bool CommandCaptureTool::usable(Program program)
{
    // A program missing from PATH is unusable whatever the session.
    if (ToolRunner::find(executable(program)).isEmpty())
        return false;
    // grim speaks only Wayland; maim and scrot only X.
    switch (program) {
    // Example: grim is left out of a session with only DISPLAY set, and maim and scrot are left
    // out of one with only WAYLAND_DISPLAY.
    case Program::Grim: return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    case Program::Maim:
    case Program::Scrot: return !qEnvironmentVariableIsEmpty("DISPLAY");
    default: return true;
    }
}

bool CommandCaptureTool::supports(Mode mode) const
{
    // grim cannot select on its own, so its selection mode depends on slurp being installed.
    if (m_program == Program::Grim && mode == Mode::Selection)
        return !ToolRunner::find(QStringLiteral("slurp")).isEmpty();
    // Only whether arguments() yields a list matters here, and the path and region passed are
    // never run.
    return arguments(m_program, mode, QStringLiteral("/x"), QStringLiteral("0,0 1x1")).has_value();
}

std::optional<QStringList> CommandCaptureTool::arguments(Program program, Mode mode, const QString &outputPath, const QString &region)
{
    const QString &out = outputPath;
    switch (program) {
    case Program::GnomeScreenshot:
        switch (mode) {
        case Mode::Selection: return QStringList{QStringLiteral("-a"), QStringLiteral("-f"), out};
        case Mode::Window: return QStringList{QStringLiteral("-w"), QStringLiteral("-f"), out};
        case Mode::FullScreen: return QStringList{QStringLiteral("-f"), out};
        }
        break;
    case Program::Spectacle: {
        // In the background, without its own notification, straight to the file.
        QStringList args{QStringLiteral("-b"), QStringLiteral("-n")};
        switch (mode) {
        case Mode::Selection: args << QStringLiteral("-r"); break;
        case Mode::Window: args << QStringLiteral("-a"); break;
        case Mode::FullScreen: args << QStringLiteral("-f"); break;
        }
        return args << QStringLiteral("-o") << out;
    }
    case Program::Flameshot:
        switch (mode) {
        case Mode::Selection: return QStringList{QStringLiteral("gui"), QStringLiteral("-p"), out};
        // flameshot has no window mode here, so supports() reports Window as false for it.
        case Mode::Window: return std::nullopt;
        case Mode::FullScreen: return QStringList{QStringLiteral("full"), QStringLiteral("-p"), out};
        }
        break;
    case Program::Grim:
        switch (mode) {
        case Mode::Selection:
            // Without the region that slurp printed, there is no grim selection.
            if (region.isEmpty())
                return std::nullopt;
            return QStringList{QStringLiteral("-g"), region, out};
        case Mode::Window: return std::nullopt;
        case Mode::FullScreen: return QStringList{out};
        }
        break;
    case Program::Maim:
        switch (mode) {
        case Mode::Selection: return QStringList{QStringLiteral("-s"), out};
        // A selection that no drag can turn into a rectangle: a click picks a window.
        case Mode::Window: return QStringList{QStringLiteral("-s"), QStringLiteral("-t"), QStringLiteral("9999999"), out};
        case Mode::FullScreen: return QStringList{out};
        }
        break;
    case Program::Scrot:
        switch (mode) {
        case Mode::Selection: return QStringList{QStringLiteral("-s"), out};
        case Mode::Window: return QStringList{QStringLiteral("-u"), out};
        case Mode::FullScreen: return QStringList{out};
        }
        break;
    }
    // This is reached only when a mode value falls outside the switches.
    return std::nullopt;
}

QCoro::Task<CaptureTool::Result> CommandCaptureTool::capture(Mode mode, QString outputPath, std::function<void()> started)
{
    // Each program run gets this same limit, so a grim selection may use it twice, once in slurp
    // and once in grim.
    const int timeoutMs = m_timeouts.forMode(mode);
    QString region;
    if (m_program == Program::Grim && mode == Mode::Selection) {
        const QString slurp = QStringLiteral("slurp");
        const QStringList noArguments;
        const ToolRun pick = co_await ToolRunner::runAsync(slurp, noArguments, timeoutMs, ToolRunner::Output::Capture, started);
        // It is cleared after slurp's run, so that grim's run is not handed the same started
        // callback.
        started = {};
        if (pick.status == ToolRun::Status::NotFound)
            co_return Result{Status::Unavailable, {}, false, pick.errorString};
        // slurp exits non-zero when the user presses Escape.
        if (pick.status == ToolRun::Status::Finished && pick.exitCode != 0)
            co_return Result{Status::Cancelled, {}, false, {}};
        // Any other unsuccessful slurp run is a failure, carrying slurp's own error text.
        if (!pick.succeeded())
            co_return failed(pick.errorString);
        // slurp's output, trimmed of surrounding whitespace, becomes the region after grim's -g,
        // and empty output is taken as a cancel.
        region = QString::fromUtf8(pick.standardOutput).trimmed();
        if (region.isEmpty())
            co_return Result{Status::Cancelled, {}, false, {}};
    }

    const std::optional<QStringList> args = arguments(m_program, mode, outputPath, region);
    // Example: asking flameshot for a window fails with "flameshot cannot capture a window".
    if (!args)
        co_return failed(QStringLiteral("%1 cannot capture a %2").arg(name(), modeName(mode)));

    const ToolRun run = co_await ToolRunner::runAsync(name(), *args, timeoutMs, ToolRunner::Output::Discard, started);
    switch (run.status) {
    // The program is gone since usable() found it, and Unavailable lets another way be tried.
    case ToolRun::Status::NotFound: co_return Result{Status::Unavailable, {}, false, run.errorString};
    case ToolRun::Status::Finished:
        if (run.exitCode != 0)
            co_return failed(QStringLiteral("%1 exited with status %2").arg(name()).arg(run.exitCode));
        // These tools end without a file, and without an error, when the user backs out.
        if (!hasImage(outputPath))
            co_return Result{Status::Cancelled, {}, false, {}};
        // The file was written at the path this capture chose, so it is ours to move.
        co_return captured(outputPath, true);
    // Every other run status fails with the runner's error text.
    default: co_return failed(run.errorString);
    }
}

// --- desktop portal ----------------------------------------------------------------

PortalCaptureTool::PortalCaptureTool(Timeouts timeouts)
    : m_timeouts(timeouts)
{
}

QCoro::Task<CaptureTool::Result> PortalCaptureTool::capture(Mode mode, QString outputPath, std::function<void()> started)
{
    Q_UNUSED(outputPath) // the portal chooses where it saves

    // Full screen needs no choice; a selection or a window is picked in the
    // portal's own dialog.
    const QVariantMap options{{QStringLiteral("interactive"), mode != Mode::FullScreen}, {QStringLiteral("modal"), true}};
    // The method's first argument is the parent window handle, left empty because there is none to
    // pass.
    const QVariantList arguments{QString()};
    const std::chrono::milliseconds timeout(m_timeouts.forMode(mode));
    const QString interface = QStringLiteral("org.freedesktop.portal.Screenshot");
    const QString method = QStringLiteral("Screenshot");
    QDBusConnection bus = QDBusConnection::sessionBus();
    const PortalAnswer answer = co_await DesktopPortal::request(bus, interface, method, arguments, options, timeout, std::move(started));
    // A call that could not be made means no portal here, while one that timed out did run and so
    // counts as a failure.
    switch (answer.outcome) {
    case PortalAnswer::CallFailed: co_return Result{Status::Unavailable, {}, false, answer.error};
    case PortalAnswer::TimedOut: co_return failed(answer.error);
    case PortalAnswer::Answered: break;
    }
    // Response 1 means the user cancelled the portal's dialog.
    if (answer.response == 1)
        co_return Result{Status::Cancelled, {}, false, {}};
    // 2: the portal could not take it (no back end, refused); a tool may still can.
    if (answer.response != 0)
        co_return Result{Status::Unavailable, {}, false, QStringLiteral("the desktop portal could not take a screenshot")};

    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    // Only a local file with content counts, so a remote URI or an empty file is a failure rather
    // than a hand-on to the next way.
    if (!uri.isLocalFile() || !hasImage(uri.toLocalFile()))
        co_return failed(QStringLiteral("the desktop portal returned no image"));
    // The portal saved it for us, wherever its settings say: moved into the
    // watched folder, it leaves no second copy behind.
    co_return captured(uri.toLocalFile(), true);
}

} // namespace brisolt
