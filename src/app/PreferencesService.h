#pragma once

#include "CapsuleTaxonomy.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <functional>
#include <optional>

namespace brisolt {

class UserDefaults;

// What the preferences call into in other parts of the program. The program
// wires the real ones before the first use of PreferencesService::shared();
// until then (and in tests that want nothing more) they do nothing.
struct PreferencesHooks {
    std::function<void(bool)> setAnalyticsOptedIn;
    std::function<bool()> showsFloatingThumbnail;        // the desktop's preview after a capture
    std::function<bool(bool)> setShowsFloatingThumbnail; // returns whether the write worked
};

// Every user preference, read once from the defaults and written back on each
// assignment. Observers hear of a property only when its value really changes.
class PreferencesService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(QUrl watchedFolder READ watchedFolder WRITE setWatchedFolder NOTIFY watchedFolderChanged)
    Q_PROPERTY(
        qint64 ephemeralRetentionDays READ ephemeralRetentionDays WRITE setEphemeralRetentionDays NOTIFY ephemeralRetentionDaysChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY notificationsEnabledChanged)
    Q_PROPERTY(Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool analyticsOptedIn READ analyticsOptedIn WRITE setAnalyticsOptedIn NOTIFY analyticsOptedInChanged)
    Q_PROPERTY(bool hasToppedUp READ hasToppedUp WRITE setHasToppedUp NOTIFY hasToppedUpChanged)
    Q_PROPERTY(bool didChangeDesktopToolLocation READ didChangeDesktopToolLocation WRITE setDidChangeDesktopToolLocation NOTIFY
                   didChangeDesktopToolLocationChanged)
    Q_PROPERTY(bool useBackend READ useBackend WRITE setUseBackend NOTIFY useBackendChanged)
    Q_PROPERTY(bool useDevAuth READ useDevAuth WRITE setUseDevAuth NOTIFY useDevAuthChanged)
    Q_PROPERTY(QList<brisolt::Capsule> capsules READ capsules NOTIFY capsulesChanged)
    Q_PROPERTY(QList<brisolt::Folder> folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(qint64 hudAutoInboxSeconds READ hudAutoInboxSeconds WRITE setHudAutoInboxSeconds NOTIFY hudAutoInboxSecondsChanged)
    Q_PROPERTY(double hudTimerWarmupDelay READ hudTimerWarmupDelay WRITE setHudTimerWarmupDelay NOTIFY hudTimerWarmupDelayChanged)
    Q_PROPERTY(bool compactGrid READ compactGrid WRITE setCompactGrid NOTIFY compactGridChanged)
    Q_PROPERTY(double hudPanelExitSlideX READ hudPanelExitSlideX WRITE setHudPanelExitSlideX NOTIFY hudPanelExitSlideXChanged)
    Q_PROPERTY(double hudPanelExitSlideY READ hudPanelExitSlideY WRITE setHudPanelExitSlideY NOTIFY hudPanelExitSlideYChanged)
    Q_PROPERTY(double hudPanelExitSpringResponse READ hudPanelExitSpringResponse WRITE setHudPanelExitSpringResponse NOTIFY
                   hudPanelExitSpringResponseChanged)
    Q_PROPERTY(double hudPanelExitSpringDamping READ hudPanelExitSpringDamping WRITE setHudPanelExitSpringDamping NOTIFY
                   hudPanelExitSpringDampingChanged)
    Q_PROPERTY(double hudPanelExitFadeDuration READ hudPanelExitFadeDuration WRITE setHudPanelExitFadeDuration NOTIFY
                   hudPanelExitFadeDurationChanged)
    Q_PROPERTY(double hudEntranceSlideX READ hudEntranceSlideX WRITE setHudEntranceSlideX NOTIFY hudEntranceSlideXChanged)
    Q_PROPERTY(double hudEntranceSlideY READ hudEntranceSlideY WRITE setHudEntranceSlideY NOTIFY hudEntranceSlideYChanged)
    Q_PROPERTY(double hudEntranceSpringResponse READ hudEntranceSpringResponse WRITE setHudEntranceSpringResponse NOTIFY
                   hudEntranceSpringResponseChanged)
    Q_PROPERTY(double hudEntranceSpringDamping READ hudEntranceSpringDamping WRITE setHudEntranceSpringDamping NOTIFY
                   hudEntranceSpringDampingChanged)
    Q_PROPERTY(
        double hudEntranceFadeDuration READ hudEntranceFadeDuration WRITE setHudEntranceFadeDuration NOTIFY hudEntranceFadeDurationChanged)
    Q_PROPERTY(
        double hudStackOffsetXPerDepth READ hudStackOffsetXPerDepth WRITE setHudStackOffsetXPerDepth NOTIFY hudStackOffsetXPerDepthChanged)
    Q_PROPERTY(double hudStackRotationPerDepth READ hudStackRotationPerDepth WRITE setHudStackRotationPerDepth NOTIFY
                   hudStackRotationPerDepthChanged)
    Q_PROPERTY(double hudStackTintPerDepth READ hudStackTintPerDepth WRITE setHudStackTintPerDepth NOTIFY hudStackTintPerDepthChanged)
    Q_PROPERTY(bool skipDesktopToolPreview READ skipDesktopToolPreview WRITE setSkipDesktopToolPreview NOTIFY skipDesktopToolPreviewChanged)
    // Why the settings could not be written to disk the last time; empty while they can.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)

public:
    enum class Appearance { System, Light, Dark };
    Q_ENUM(Appearance)

    PreferencesService(UserDefaults &defaults, PreferencesHooks hooks, QObject *parent = nullptr);

    static PreferencesService &shared();
    // Must be called before the first use of shared() to take effect there.
    static void setSharedHooks(PreferencesHooks hooks);
    static PreferencesService *create(QQmlEngine *, QJSEngine *);

    static QString appearanceRawValue(Appearance appearance);
    static std::optional<Appearance> appearanceFromRawValue(const QString &text);

    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    QUrl watchedFolder() const { return m_watchedFolder; }
    // The folder the user chose, also while it does not resolve (renamed away,
    // on a drive that is not mounted), when watchedFolder() is none. What is
    // stored for it must not be judged by the files that are out of reach.
    QUrl storedWatchedFolder() const { return m_storedWatchedFolder; }
    // The file system (device number) the watched folder was last watched
    // on, to tell it from the empty mount point its drive leaves behind. A
    // newly chosen folder has none until it is watched.
    std::optional<quint64> watchedFolderDevice() const { return m_watchedFolderDevice; }
    void setWatchedFolderDevice(std::optional<quint64> device);
    qint64 ephemeralRetentionDays() const { return m_ephemeralRetentionDays; }
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    Appearance appearance() const { return m_appearance; }
    bool analyticsOptedIn() const { return m_analyticsOptedIn; }
    bool hasToppedUp() const { return m_hasToppedUp; }
    bool didChangeDesktopToolLocation() const { return m_didChangeDesktopToolLocation; }
    std::optional<QString> originalScreenshotLocation() const { return m_originalScreenshotLocation; }
    std::optional<QString> cloudAPIKey() const { return m_cloudAPIKey; }
    // A key the user typed was still not in the keyring when the program
    // last ended, and why; the next start says so. Never the key itself.
    enum class UnsavedKey { none, notTaken, noKeyring };
    UnsavedKey cloudAPIKeyUnsaved() const { return m_cloudAPIKeyUnsaved; }
    void setCloudAPIKeyUnsaved(UnsavedKey unsaved);
    bool useBackend() const { return m_useBackend; }
    bool useDevAuth() const { return m_useDevAuth; }
    QList<Capsule> capsules() const { return m_capsules; }
    QList<Folder> folders() const { return m_folders; }
    qint64 hudAutoInboxSeconds() const { return m_hudAutoInboxSeconds; }
    double hudTimerWarmupDelay() const { return m_hudTimerWarmupDelay; }
    bool compactGrid() const { return m_compactGrid; }
    double hudPanelExitSlideX() const { return m_hudPanelExitSlideX; }
    double hudPanelExitSlideY() const { return m_hudPanelExitSlideY; }
    double hudPanelExitSpringResponse() const { return m_hudPanelExitSpringResponse; }
    double hudPanelExitSpringDamping() const { return m_hudPanelExitSpringDamping; }
    double hudPanelExitFadeDuration() const { return m_hudPanelExitFadeDuration; }
    double hudEntranceSlideX() const { return m_hudEntranceSlideX; }
    double hudEntranceSlideY() const { return m_hudEntranceSlideY; }
    double hudEntranceSpringResponse() const { return m_hudEntranceSpringResponse; }
    double hudEntranceSpringDamping() const { return m_hudEntranceSpringDamping; }
    double hudEntranceFadeDuration() const { return m_hudEntranceFadeDuration; }
    double hudStackOffsetXPerDepth() const { return m_hudStackOffsetXPerDepth; }
    double hudStackRotationPerDepth() const { return m_hudStackRotationPerDepth; }
    double hudStackTintPerDepth() const { return m_hudStackTintPerDepth; }
    bool skipDesktopToolPreview() const { return m_skipDesktopToolPreview; }

    void setHasCompletedOnboarding(bool value);
    void setWatchedFolder(const QUrl &value);
    void setEphemeralRetentionDays(qint64 value);
    void setNotificationsEnabled(bool value);
    void setAppearance(Appearance value);
    void setAnalyticsOptedIn(bool value);
    void setHasToppedUp(bool value);
    void setDidChangeDesktopToolLocation(bool value);
    void setOriginalScreenshotLocation(const std::optional<QString> &value);
    void setCloudAPIKey(const std::optional<QString> &value);
    void setUseBackend(bool value);
    void setUseDevAuth(bool value);
    void setCapsules(const QList<Capsule> &value);
    void setFolders(const QList<Folder> &value);
    // An edit of the list in place: observers are always told, the whole list is written.
    void mutateCapsules(const std::function<void(QList<Capsule> &)> &edit);
    void mutateFolders(const std::function<void(QList<Folder> &)> &edit);
    void setHudAutoInboxSeconds(qint64 value);
    void setHudTimerWarmupDelay(double value);
    void setCompactGrid(bool value);
    void setHudPanelExitSlideX(double value);
    void setHudPanelExitSlideY(double value);
    void setHudPanelExitSpringResponse(double value);
    void setHudPanelExitSpringDamping(double value);
    void setHudPanelExitFadeDuration(double value);
    void setHudEntranceSlideX(double value);
    void setHudEntranceSlideY(double value);
    void setHudEntranceSpringResponse(double value);
    void setHudEntranceSpringDamping(double value);
    void setHudEntranceFadeDuration(double value);
    void setHudStackOffsetXPerDepth(double value);
    void setHudStackRotationPerDepth(double value);
    void setHudStackTintPerDepth(double value);
    void setSkipDesktopToolPreview(bool value);

    std::optional<Capsule> capsule(const QUuid &id) const;
    std::optional<Folder> folder(const QUuid &id) const;

    // "Bookmark" of a folder: its absolute path as UTF-8; it resolves only
    // while that path is an existing directory.
    static std::optional<QByteArray> bookmarkData(const QUrl &folder);
    static std::optional<QUrl> resolveBookmark(const QByteArray &data);

    UserDefaults &defaults() const { return m_defaults; }
    // Values that could not be written stay in effect for this run; each
    // later change writes them all again.
    QString saveError() const;
    QString defaultsFilePath() const;

Q_SIGNALS:
    void hasCompletedOnboardingChanged();
    void watchedFolderChanged();
    void ephemeralRetentionDaysChanged();
    void notificationsEnabledChanged();
    void appearanceChanged();
    void analyticsOptedInChanged();
    void hasToppedUpChanged();
    void didChangeDesktopToolLocationChanged();
    void originalScreenshotLocationChanged();
    void cloudAPIKeyChanged();
    void useBackendChanged();
    void useDevAuthChanged();
    void capsulesChanged();
    void foldersChanged();
    void hudAutoInboxSecondsChanged();
    void hudTimerWarmupDelayChanged();
    void compactGridChanged();
    void hudPanelExitSlideXChanged();
    void hudPanelExitSlideYChanged();
    void hudPanelExitSpringResponseChanged();
    void hudPanelExitSpringDampingChanged();
    void hudPanelExitFadeDurationChanged();
    void hudEntranceSlideXChanged();
    void hudEntranceSlideYChanged();
    void hudEntranceSpringResponseChanged();
    void hudEntranceSpringDampingChanged();
    void hudEntranceFadeDurationChanged();
    void hudStackOffsetXPerDepthChanged();
    void hudStackRotationPerDepthChanged();
    void hudStackTintPerDepthChanged();
    void skipDesktopToolPreviewChanged();
    void saveErrorChanged();

private:
    void load();
    void setBoolSetting(bool &field, bool value, const char *key, void (PreferencesService::*changed)());
    void setDoubleSetting(double &field, double value, const char *key, void (PreferencesService::*changed)());
    void setOptionalText(std::optional<QString> &field, const std::optional<QString> &value, const char *key,
                         void (PreferencesService::*changed)());
    double readDouble(const char *key, double fallback) const;
    void writeCapsules();
    void writeFolders();
    void keepUnreadableAside(bool &pending, const char *key);

    UserDefaults &m_defaults;
    PreferencesHooks m_hooks;

    bool m_hasCompletedOnboarding = false;
    QUrl m_watchedFolder;
    QUrl m_storedWatchedFolder;
    std::optional<quint64> m_watchedFolderDevice;
    qint64 m_ephemeralRetentionDays = 14;
    bool m_notificationsEnabled = true;
    Appearance m_appearance = Appearance::Dark;
    bool m_analyticsOptedIn = true;
    bool m_hasToppedUp = false;
    bool m_didChangeDesktopToolLocation = false;
    std::optional<QString> m_originalScreenshotLocation;
    std::optional<QString> m_cloudAPIKey;
    UnsavedKey m_cloudAPIKeyUnsaved = UnsavedKey::none;
    bool m_useBackend = false;
    bool m_useDevAuth = false;
    QList<Capsule> m_capsules;
    QList<Folder> m_folders;
    qint64 m_hudAutoInboxSeconds = 8;
    double m_hudTimerWarmupDelay = 0.6;
    bool m_compactGrid = false;
    double m_hudPanelExitSlideX = 0;
    double m_hudPanelExitSlideY = 110;
    double m_hudPanelExitSpringResponse = 0.2;
    double m_hudPanelExitSpringDamping = 1.0;
    double m_hudPanelExitFadeDuration = 0.34;
    double m_hudEntranceSlideX = 0;
    double m_hudEntranceSlideY = 110;
    double m_hudEntranceSpringResponse = 0.2;
    double m_hudEntranceSpringDamping = 1.0;
    double m_hudEntranceFadeDuration = 0.4;
    double m_hudStackOffsetXPerDepth = -8;
    double m_hudStackRotationPerDepth = -1.8;
    double m_hudStackTintPerDepth = 0.05;
    bool m_skipDesktopToolPreview = false;

    // A stored list that could not be read is set aside before it is first overwritten.
    bool m_capsulesUnreadable = false;
    bool m_foldersUnreadable = false;
};

} // namespace brisolt
