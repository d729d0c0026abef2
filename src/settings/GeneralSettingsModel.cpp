/*
 * Presents the General settings over the preferences: every getter reads the current preference,
 * every setter checks its input and writes straight through. The preferences' change signals are
 * forwarded as this object's property notifications, and two of them (retention days and the
 * preview toggle) are also sent to analytics. Picking the watched folder goes through an injected
 * coroutine chooser, so the dialog can be replaced, and a guard keeps a closed page from being
 * written to after the dialog returns.
 */
#include "GeneralSettingsModel.h"

#include "app/PreferencesService.h"
#include "capture/DesktopScreenshotTool.h"
#include "design/FolderChooserDialog.h"
#include "design/Theme.h"
#include "platform/FolderChooser.h"
#include "telemetry/Analytics.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace brisolt {

// The default wiring uses the shared preferences, the analytics tracker, the real folder dialog,
// whether the desktop tool supports the floating thumbnail, and the user's home path.
GeneralSettingsModel::GeneralSettingsModel(QObject *parent)
    : GeneralSettingsModel(PreferencesService::shared(), &Analytics::track, &chooseFolderWithDialog,
                           DesktopScreenshotTool::canSetFloatingThumbnail(), QDir::homePath(), parent)
{
}

GeneralSettingsModel::GeneralSettingsModel(PreferencesService &prefs, TrackEvent track, ChooseFolder chooseFolder,
                                           bool previewSettingAvailable, QString home, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_track(std::move(track))
    , m_chooseFolder(std::move(chooseFolder))
    , m_previewSettingAvailable(previewSettingAvailable)
    , m_home(std::move(home))
{
    // These three are forwarded unchanged, with no analytics attached.
    connect(&m_prefs, &PreferencesService::watchedFolderChanged, this, &GeneralSettingsModel::watchedFolderChanged);
    connect(&m_prefs, &PreferencesService::hudAutoInboxSecondsChanged, this, &GeneralSettingsModel::autoSkipSecondsChanged);
    connect(&m_prefs, &PreferencesService::notificationsEnabledChanged, this, &GeneralSettingsModel::notificationsEnabledChanged);
    // The preferences notify only on a real change, so each notification is one report.
    connect(&m_prefs, &PreferencesService::ephemeralRetentionDaysChanged, this, [this] {
        Q_EMIT retentionDaysChanged();
        if (m_track)
            m_track(AnalyticsEvent::settingsAutoCleanupChanged(m_prefs.ephemeralRetentionDays()));
    });
    connect(&m_prefs, &PreferencesService::skipDesktopToolPreviewChanged, this, [this] {
        Q_EMIT skipPreviewChanged();
        if (m_track)
            m_track(AnalyticsEvent::settingsShowCapturesInstantlyToggled(m_prefs.skipDesktopToolPreview()));
    });
}

// With home "/home/u", "/home/u/Pictures" shows as "~/Pictures"; the home path is replaced
// wherever it occurs, not only at the start. An empty home returns the path untouched.
QString GeneralSettingsModel::displayPath(const QString &path, const QString &home)
{
    if (home.isEmpty())
        return path;
    QString shown = path;
    return shown.replace(home, QStringLiteral("~"));
}

QString GeneralSettingsModel::watchedFolderText() const
{
    const QUrl folder = m_prefs.watchedFolder();
    // An empty URL shows as "Not set" rather than an empty path.
    if (folder.isEmpty())
        return QStringLiteral("Not set");
    // A URL that is not a local file falls back to its path component.
    return displayPath(folder.isLocalFile() ? folder.toLocalFile() : folder.path(), m_home);
}

int GeneralSettingsModel::retentionDays() const
{
    return int(m_prefs.ephemeralRetentionDays());
}

QString GeneralSettingsModel::retentionText() const
{
    const int days = retentionDays();
    // Only exactly 1 gets the singular, so 0 would still read "0 days".
    return days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days);
}

bool GeneralSettingsModel::skipPreview() const
{
    return m_prefs.skipDesktopToolPreview();
}

int GeneralSettingsModel::autoSkipSeconds() const
{
    return int(m_prefs.hudAutoInboxSeconds());
}

QString GeneralSettingsModel::autoSkipText() const
{
    return QStringLiteral("%1s").arg(autoSkipSeconds());
}

bool GeneralSettingsModel::notificationsEnabled() const
{
    return m_prefs.notificationsEnabled();
}

QString GeneralSettingsModel::autoSkipCaption() const
{
    // The range comes from the same constants the setter checks, so the caption and the bounds
    // cannot disagree.
    return QStringLiteral("How long the Capture HUD waits for you to route a screenshot before parking it in Needs "
                          "Screening. Range: %1–%2 seconds.")
        .arg(kAutoSkipMinimum)
        .arg(kAutoSkipMaximum);
}

void GeneralSettingsModel::setRetentionDays(int days)
{
    // With bounds 1 to 90, 0 or 91 is dropped silently, as is the current value.
    if (days < kRetentionMinimum || days > kRetentionMaximum || days == retentionDays())
        return;
    m_prefs.setEphemeralRetentionDays(days);
}

void GeneralSettingsModel::setAutoSkipSeconds(int seconds)
{
    if (seconds < kAutoSkipMinimum || seconds > kAutoSkipMaximum || seconds == autoSkipSeconds())
        return;
    m_prefs.setHudAutoInboxSeconds(seconds);
}

void GeneralSettingsModel::setSkipPreview(bool skip)
{
    // Where the desktop tool cannot honour the setting, writes are ignored and the stored value
    // stays as it is.
    if (!m_previewSettingAvailable)
        return;
    m_prefs.setSkipDesktopToolPreview(skip);
}

void GeneralSettingsModel::setNotificationsEnabled(bool enabled)
{
    // No equality check here; the forwarded signal fires only when the preferences report a real
    // change.
    m_prefs.setNotificationsEnabled(enabled);
}

QString GeneralSettingsModel::dialogStart() const
{
    const QUrl folder = m_prefs.watchedFolder();
    // A non-local URL, or a folder that is no longer a directory, opens the dialog at home
    // instead.
    if (folder.isLocalFile() && QFileInfo(folder.toLocalFile()).isDir())
        return folder.toLocalFile();
    return m_home;
}

void GeneralSettingsModel::pickWatchedFolder()
{
    // Starts the coroutine and returns at once; the dialog's result is handled inside the task.
    pickWatchedFolderTask();
}

QCoro::Task<> GeneralSettingsModel::pickWatchedFolderTask()
{
    // With no chooser injected, nothing happens.
    if (!m_chooseFolder)
        co_return;
    QPointer<GeneralSettingsModel> self(this);
    const QString title = QStringLiteral("Pick a folder for Brisolt to watch");
    const QString start = dialogStart();
    QCoro::Task<std::optional<QUrl>> choosing = m_chooseFolder(title, start);
    const std::optional<QUrl> chosen = co_await std::move(choosing);
    // The page may have closed while the dialog was up; the preference stays ours to set.
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    // The label updates through the preferences' watchedFolderChanged, not from here.
    m_prefs.setWatchedFolder(*chosen);
}

QCoro::Task<std::optional<QUrl>> GeneralSettingsModel::chooseFolderWithDialog(const QString &title, const QString &start)
{
    // The chooser is owned by the coroutine frame and lives until the choice returns.
    std::unique_ptr<FolderChooser> chooser = FolderChooserDialog::makeChooser();
    FolderChooser::Request request{title, QStringLiteral("Watch"), start, Theme::shared().widgetPalette()};
    const std::optional<QString> folder = co_await chooser->choose(std::move(request));
    if (!folder)
        co_return std::nullopt;
    // The chosen path is turned into a file URL, which watchedFolderText and dialogStart then read
    // back as a local file.
    co_return QUrl::fromLocalFile(*folder);
}

} // namespace brisolt
