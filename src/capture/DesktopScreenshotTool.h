#pragma once

#include "app/PreferencesService.h"
#include "platform/ScreenshotSettings.h"

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace brisolt {

// The desktop's screenshot location and its floating-preview switch, read and
// written through whichever ScreenshotSettings back end fits this session.
// Every call runs on the caller's thread and waits for the tool it starts,
// never longer than the back end's time limit.
class DesktopScreenshotTool {
public:
    // Why a location write failed: the domain "MacOSScreenshot" with the
    // tool's exit status when the tool refused, or the domain "QProcess" with
    // a QProcess::ProcessError when it could not run or did not finish.
    struct Error {
        QString domain;
        int code = 0;
        QString localizedDescription;
        bool operator==(const Error &) const = default;
    };

    static constexpr const char *kErrorDomain = "MacOSScreenshot";
    static constexpr const char *kToolErrorDomain = "QProcess";

    // The location as the desktop holds it, trimmed; none when unset or unreadable.
    static std::optional<QString> currentLocation();
    static std::optional<Error> setLocation(const QUrl &folder);
    // Whether setting the location points the desktop's screenshot tool at
    // the folder; when not, unsupportedLocationText() says so to the user,
    // with the ways in that save there: the library window's capture button
    // and keys, and the tray's commands where the desktop shows a tray.
    static bool canPointDesktopTool();
    static QString unsupportedLocationText(bool trayShown);
    // True unless the switch was written as false.
    static bool showsFloatingThumbnail();
    // Whether the write took; a switch that could not be written at all is logged.
    static bool setShowsFloatingThumbnail(bool show);
    // Whether the desktop's tool has a preview this switch really changes.
    static bool canSetFloatingThumbnail();

    // Points the preferences' floating-thumbnail hooks at these operations.
    static void fillThumbnailHooks(PreferencesHooks &hooks);

    // The back end all four go through, chosen on first use.
    static ScreenshotSettings &settings();
    static void setSettings(std::unique_ptr<ScreenshotSettings> settings);
};

} // namespace brisolt
