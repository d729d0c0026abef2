/*
 * Keeps one process-wide ScreenshotSettings back end, built on first use by settings() or replaced
 * through setSettings(), and routes every location and floating-thumbnail read or write through
 * it. Writes return a ToolRun, which setLocation turns into an Error: a tool that ran and refused
 * keeps its exit code under kErrorDomain, while a run that failed to start, timed out or crashed
 * becomes a QProcess::ProcessError under kToolErrorDomain.
 */
#include "DesktopScreenshotTool.h"

#include "app/Log.h"
#include "platform/UserDefaults.h"

#include <QProcess>

namespace brisolt {

namespace {

// The one slot both settings() and setSettings() share; it stays empty until first read or set.
std::unique_ptr<ScreenshotSettings> &current()
{
    static std::unique_ptr<ScreenshotSettings> settings;
    return settings;
}

DesktopScreenshotTool::Error toolError(const ToolRun &run)
{
    // Any status other than TimedOut or Crashed is reported as FailedToStart.
    QProcess::ProcessError code = QProcess::FailedToStart;
    if (run.status == ToolRun::Status::TimedOut)
        code = QProcess::Timedout;
    else if (run.status == ToolRun::Status::Crashed)
        code = QProcess::Crashed;
    return {QString::fromLatin1(DesktopScreenshotTool::kToolErrorDomain), int(code), run.errorString};
}

} // namespace

ScreenshotSettings &DesktopScreenshotTool::settings()
{
    auto &settings = current();
    // A null slot, whether never set or cleared by setSettings(nullptr), makes the next call
    // detect and build a back end anew.
    if (!settings)
        settings = ScreenshotSettings::create(ScreenshotSettings::detect(), UserDefaults::standard());
    return *settings;
}

void DesktopScreenshotTool::setSettings(std::unique_ptr<ScreenshotSettings> settings)
{
    current() = std::move(settings);
}

std::optional<QString> DesktopScreenshotTool::currentLocation()
{
    const std::optional<QString> stored = settings().location();
    if (!stored)
        return std::nullopt;
    // A stored value of only whitespace, such as "  ", counts as unset.
    const QString location = stored->trimmed();
    if (location.isEmpty())
        return std::nullopt;
    return location;
}

bool DesktopScreenshotTool::canPointDesktopTool()
{
    return settings().pointsDesktopTool();
}

QString DesktopScreenshotTool::unsupportedLocationText(bool trayShown)
{
    // The button's name and the keys are the library window's own (its
    // toolbar's capture menu and its shortcuts); the tray is named only where
    // there is one to find.
    const QString keys = QStringLiteral("Ctrl+Shift+4 (selection), Ctrl+Shift+5 (window) and Ctrl+Shift+3 (full screen) "
                                        "in the library window");
    // With a tray the keys come first and the tray ends the sentence; without one, "or " goes
    // before the keys and a period closes it.
    return QStringLiteral("This desktop\u2019s screenshot tool can\u2019t be set to save into a folder of your choice. "
                          "Save or copy screenshots into the watched folder yourself, or capture them with Brisolt, which "
                          "saves there: the \u201CTake a screenshot\u201D button in the library window\u2019s toolbar, ")
        + (trayShown ? keys + QStringLiteral(", or the capture commands of Brisolt\u2019s tray icon.")
                     : QStringLiteral("or ") + keys + u'.');
}

std::optional<DesktopScreenshotTool::Error> DesktopScreenshotTool::setLocation(const QUrl &folder)
{
    // Remote URLs never reach the back end; they fail here with code -1.
    if (!folder.isLocalFile())
        return Error{QString::fromLatin1(kErrorDomain), -1,
                     QStringLiteral("not a folder on this computer: %1").arg(folder.toDisplayString())};
    const ToolRun run = settings().setLocation(folder.toLocalFile());
    if (run.succeeded())
        return std::nullopt;
    // The tool ended but did not succeed, so its exit code becomes the error code.
    if (run.status == ToolRun::Status::Finished)
        return Error{QString::fromLatin1(kErrorDomain), run.exitCode, QStringLiteral("the screenshot settings could not be written")};
    return toolError(run);
}

void DesktopScreenshotTool::fillThumbnailHooks(PreferencesHooks &hooks)
{
    // The lambdas capture nothing and call the statics, so each hook call uses whichever back end
    // settings() holds at that moment.
    hooks.showsFloatingThumbnail = [] { return showsFloatingThumbnail(); };
    hooks.setShowsFloatingThumbnail = [](bool show) { return setShowsFloatingThumbnail(show); };
}

bool DesktopScreenshotTool::showsFloatingThumbnail()
{
    // No stored value counts as shown.
    return settings().showsThumbnail().value_or(true);
}

bool DesktopScreenshotTool::canSetFloatingThumbnail()
{
    return settings().hasThumbnailSetting();
}

bool DesktopScreenshotTool::setShowsFloatingThumbnail(bool show)
{
    const ToolRun run = settings().setShowsThumbnail(show);
    // A refusal only shows in the result; a tool that never ran or never ended is worth a line.
    if (!run.started() || run.status == ToolRun::Status::TimedOut)
        Log::error(Log::prefs(), QStringLiteral("write screenshot pref failed err=%1").arg(run.errorString));
    return run.succeeded();
}

} // namespace brisolt
