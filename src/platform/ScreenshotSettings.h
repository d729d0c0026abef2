#pragma once

#include "ToolRunner.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace brisolt {

class UserDefaults;

// The desktop's own screenshot settings: where its screenshot tool saves, and
// whether it shows a floating preview after a capture. Each desktop keeps
// these somewhere else, so one back end per tool, chosen at run time.
//
// Writes report how the underlying tool ended (a ToolRun), so that callers can
// tell a tool that could not run from one that refused.
class ScreenshotSettings {
public:
    enum class Kind { GnomeScreenshot, Spectacle, Flameshot, Null };

    // Default time a settings tool may take before it is killed.
    static constexpr int kDefaultTimeoutMs = 5000;

    // Keys in our own defaults for what a back end has no place for.
    static constexpr const char *kLocationKey = "brisolt.screenshot.location";
    static constexpr const char *kShowThumbnailKey = "brisolt.screenshot.show-thumbnail";

    explicit ScreenshotSettings(UserDefaults &defaults);
    virtual ~ScreenshotSettings() = default;

    virtual Kind kind() const = 0;

    // The stored location as the back end holds it (decoded from the tool's
    // notation, a file URL turned into a path); none when unset or unreadable.
    virtual std::optional<QString> location() = 0;
    virtual ToolRun setLocation(const QString &path) = 0;
    // Whether a location written here makes the desktop's screenshot tool
    // save there. False where the desktop's tool has no folder to set (the
    // location is then only remembered), so nobody is told it worked.
    virtual bool pointsDesktopTool() const { return true; }

    // No desktop tool here has a floating thumbnail of its own, so the switch
    // lives in our defaults; a back end with a real equivalent overrides these.
    virtual std::optional<bool> showsThumbnail();
    virtual ToolRun setShowsThumbnail(bool show);
    // Whether the tool really has such a preview to switch; the switch kept in
    // our defaults changes nothing the user would see.
    virtual bool hasThumbnailSetting() const { return false; }

    // The back end for this session: the tool of the running desktop first,
    // then the first of gnome-screenshot, Spectacle and Flameshot installed,
    // else our own defaults.
    static Kind detect(const QString &currentDesktop);
    static Kind detect();
    static std::unique_ptr<ScreenshotSettings> create(Kind kind, UserDefaults &defaults, int timeoutMs = kDefaultTimeoutMs);

protected:
    // A write to our own defaults, reported in the form of a tool run; a
    // failed write leaves the previous value in place.
    ToolRun writeDefault(const char *key, const QJsonValue &value);

    UserDefaults &m_defaults;
};

// gnome-screenshot keeps its folder in GSettings; gsettings reads and writes it.
// From GNOME Shell 42 on, the screenshot key opens the Shell's own tool, which
// always saves into Pictures/Screenshots and never reads that setting: there
// the folder is written all the same, but the key is not pointed at it.
class GnomeScreenshotSettings final : public ScreenshotSettings {
public:
    // The major version of the GNOME Shell this session runs, none when it
    // runs none (or the version cannot be told).
    using ShellVersion = std::function<std::optional<int>()>;

    explicit GnomeScreenshotSettings(UserDefaults &defaults, int timeoutMs = kDefaultTimeoutMs, ShellVersion shellVersion = {});
    Kind kind() const override { return Kind::GnomeScreenshot; }
    std::optional<QString> location() override;
    ToolRun setLocation(const QString &path) override;
    // Asked once: the Shell does not change its version under a running session.
    bool pointsDesktopTool() const override;

    static constexpr int kFirstShellWithOwnTool = 42;

    // GVariant text notation of a string, as gsettings prints and parses it.
    static QString quoteVariantString(const QString &text);
    static std::optional<QString> parseVariantString(const QString &text);

    // The running Shell's version: only on a GNOME desktop, from the Shell
    // itself over the session bus, else from `gnome-shell --version`; each
    // asked with a time limit.
    static std::optional<int> runningShellVersion(const QString &currentDesktop, int timeoutMs);
    // The major version in "GNOME Shell 42.9" (the tool's output) or "42.9"
    // (the Shell's D-Bus property).
    static std::optional<int> parseShellVersion(const QString &text);

private:
    int m_timeoutMs;
    ShellVersion m_shellVersion;
    mutable std::optional<bool> m_pointsDesktopTool;
};

// Spectacle keeps its folder as a URL in its KConfig file, read and written
// with the KConfig tools of the installed Plasma generation.
class SpectacleSettings final : public ScreenshotSettings {
public:
    explicit SpectacleSettings(UserDefaults &defaults, int timeoutMs = kDefaultTimeoutMs);
    Kind kind() const override { return Kind::Spectacle; }
    std::optional<QString> location() override;
    ToolRun setLocation(const QString &path) override;

    static bool toolsInstalled();

private:
    struct Tools {
        QString read, write, group, key;
    };
    static std::optional<Tools> tools();
    int m_timeoutMs;
};

// Flameshot keeps its folder in its own INI file, written by Qt: its
// "[General]" section is what QSettings calls top-level keys (a group named
// "General" would be written as "[%General]", which Flameshot never reads).
class FlameshotSettings final : public ScreenshotSettings {
public:
    explicit FlameshotSettings(UserDefaults &defaults);
    Kind kind() const override { return Kind::Flameshot; }
    std::optional<QString> location() override;
    ToolRun setLocation(const QString &path) override;

    static QString configPath();
};

// No known screenshot tool: the location is only remembered in our defaults.
class NullScreenshotSettings final : public ScreenshotSettings {
public:
    explicit NullScreenshotSettings(UserDefaults &defaults);
    Kind kind() const override { return Kind::Null; }
    std::optional<QString> location() override;
    ToolRun setLocation(const QString &path) override;
    bool pointsDesktopTool() const override { return false; }
};

// Test double: holds everything in memory and counts the writes.
class FakeScreenshotSettings final : public ScreenshotSettings {
public:
    explicit FakeScreenshotSettings(UserDefaults &defaults);
    Kind kind() const override { return Kind::Null; }
    std::optional<QString> location() override { return storedLocation; }
    ToolRun setLocation(const QString &path) override;
    std::optional<bool> showsThumbnail() override { return storedShowsThumbnail; }
    ToolRun setShowsThumbnail(bool show) override;
    bool hasThumbnailSetting() const override { return thumbnailSettable; }
    bool pointsDesktopTool() const override { return pointsTool; }

    bool pointsTool = true;
    std::optional<QString> storedLocation;
    bool thumbnailSettable = true;
    std::optional<bool> storedShowsThumbnail;
    ToolRun nextWrite{ToolRun::Status::Finished, 0, {}, {}}; // how each write ends
    int writes = 0;
};

} // namespace brisolt
