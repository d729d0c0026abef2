/*
 * Holds every user preference as a member field, read from UserDefaults once at construction by
 * load(). Each setter updates its field, writes the value back to the defaults on every call, and
 * emits its change signal only when the value actually differed. The shared instance is built on
 * the first call to shared() and copies the hooks from setSharedHooks at that moment, so hooks
 * must be set before that first call. QML's create() hands out the same shared object. Capsule and
 * folder lists that fail to decode are copied aside under a ".unreadable" key before the first
 * write replaces them.
 */
#include "PreferencesService.h"

#include "Log.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace brisolt {

namespace {

// Its value is the folder's absolute path as UTF-8 bytes, made by bookmarkData() and read back by
// resolveBookmark().
constexpr auto kWatchedFolderKey = "brisolt.watchedFolderBookmark";
constexpr auto kWatchedFolderDeviceKey = "brisolt.watchedFolderDevice";
// Holds either the string "noKeyring" or the boolean true; load() checks for the string first.
constexpr auto kCloudAPIKeyUnsavedKey = "brisolt.cloudAPIKeyUnsaved";
// Its value when no keyring service took the key; true when the keyring had not.
constexpr auto kNoKeyring = "noKeyring";
constexpr auto kCapsulesKey = "brisolt.capsules";
constexpr auto kFoldersKey = "brisolt.folders";

QString key(const char *k)
{
    return QString::fromLatin1(k);
}

// Read only when shared() first builds the instance: the constructor takes the hooks by value, so
// a later setSharedHooks() does not reach an instance that already exists.
PreferencesHooks &sharedHooks()
{
    static PreferencesHooks hooks;
    return hooks;
}

bool sameDouble(double a, double b)
{
    // NaN on either side is a change.
    return !std::isnan(a) && !std::isnan(b) && a == b;
}

} // namespace

// The defaults' write-error signal is relayed as saveErrorChanged, so saveError() always reflects
// the defaults' current error.
PreferencesService::PreferencesService(UserDefaults &defaults, PreferencesHooks hooks, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_hooks(std::move(hooks))
{
    connect(&m_defaults, &UserDefaults::writeErrorChanged, this, &PreferencesService::saveErrorChanged);
    load();
}

QString PreferencesService::saveError() const
{
    return m_defaults.writeError();
}

QString PreferencesService::defaultsFilePath() const
{
    return m_defaults.filePath();
}

PreferencesService &PreferencesService::shared()
{
    // Allocated once and never deleted, so it lives until the process ends; the hooks are copied
    // at this point.
    static PreferencesService *instance = new PreferencesService(UserDefaults::standard(), sharedHooks());
    return *instance;
}

void PreferencesService::setSharedHooks(PreferencesHooks hooks)
{
    sharedHooks() = std::move(hooks);
}

PreferencesService *PreferencesService::create(QQmlEngine *, QJSEngine *)
{
    PreferencesService *p = &shared();
    // C++ ownership keeps the QML engine from deleting the process-wide singleton it was handed.
    QJSEngine::setObjectOwnership(p, QJSEngine::CppOwnership);
    return p;
}

QString PreferencesService::appearanceRawValue(Appearance appearance)
{
    switch (appearance) {
    case Appearance::System: return QStringLiteral("system");
    case Appearance::Light: return QStringLiteral("light");
    case Appearance::Dark: return QStringLiteral("dark");
    }
    // Reached only for a value outside the enum's three cases.
    return QStringLiteral("dark");
}

// Inverse of appearanceRawValue(); any other text gives nothing, which load() turns into Dark.
std::optional<PreferencesService::Appearance> PreferencesService::appearanceFromRawValue(const QString &text)
{
    for (Appearance a : {Appearance::System, Appearance::Light, Appearance::Dark}) {
        if (text == appearanceRawValue(a))
            return a;
    }
    return std::nullopt;
}

// The stored bookmark is just the absolute path; a non-file URL or a path that does not exist
// gives nothing, and setWatchedFolder() then keeps the old stored value.
std::optional<QByteArray> PreferencesService::bookmarkData(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return std::nullopt;
    const QFileInfo info(folder.toLocalFile());
    if (!info.exists())
        return std::nullopt;
    return info.absoluteFilePath().toUtf8();
}

// Accepts only an absolute path that is a directory right now; empty or relative data gives
// nothing.
std::optional<QUrl> PreferencesService::resolveBookmark(const QByteArray &data)
{
    const QString path = QString::fromUtf8(data);
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo(path).isDir())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

double PreferencesService::readDouble(const char *k, double fallback) const
{
    return m_defaults.doubleValue(key(k)).value_or(fallback);
}

void PreferencesService::load()
{
    // Missing keys take the defaults written here: retention 14 days, notifications and analytics
    // on, appearance Dark, and the boolValue flags false.
    m_hasCompletedOnboarding = m_defaults.boolValue(key("brisolt.hasCompletedOnboarding"));
    m_ephemeralRetentionDays = m_defaults.integer(key("brisolt.ephemeralRetentionDays")).value_or(14);
    m_notificationsEnabled = m_defaults.boolean(key("brisolt.notificationsEnabled")).value_or(true);
    m_appearance = appearanceFromRawValue(m_defaults.string(key("brisolt.appearance")).value_or(QString())).value_or(Appearance::Dark);
    m_analyticsOptedIn = m_defaults.boolean(key("brisolt.analyticsOptedIn")).value_or(true);
    m_hasToppedUp = m_defaults.boolValue(key("brisolt.hasToppedUp"));
    m_didChangeDesktopToolLocation = m_defaults.boolValue(key("brisolt.didChangeMacOSScreenshotLocation"));
    m_originalScreenshotLocation = m_defaults.string(key("brisolt.originalScreenshotLocation"));
    m_cloudAPIKey = m_defaults.string(key("brisolt.cloudAPIKey"));
    m_cloudAPIKeyUnsaved = UnsavedKey::none;
    // The "noKeyring" string is tested first, since that form is stored as a string; otherwise a
    // true boolean means notTaken, and anything else means none.
    if (m_defaults.string(key(kCloudAPIKeyUnsavedKey)) == QLatin1String(kNoKeyring))
        m_cloudAPIKeyUnsaved = UnsavedKey::noKeyring;
    else if (m_defaults.boolValue(key(kCloudAPIKeyUnsavedKey)))
        m_cloudAPIKeyUnsaved = UnsavedKey::notTaken;
    m_useBackend = m_defaults.boolValue(key("brisolt.useBackend"));
    m_useDevAuth = m_defaults.boolValue(key("brisolt.useDevAuth"));

    // The live folder is set only when the stored path is still a directory, while the stored
    // folder keeps any absolute path, so a folder that is gone for now is still remembered.
    if (const auto data = m_defaults.data(key(kWatchedFolderKey))) {
        if (const auto url = resolveBookmark(*data))
            m_watchedFolder = *url;
        const QString path = QString::fromUtf8(*data);
        if (QDir::isAbsolutePath(path))
            m_storedWatchedFolder = QUrl::fromLocalFile(path);
    }
    // The device is stored as a signed integer; a negative stored value is ignored and leaves the
    // device unset.
    if (const auto device = m_defaults.integer(key(kWatchedFolderDeviceKey)); device && *device >= 0)
        m_watchedFolderDevice = quint64(*device);

    // The contains() check separates an absent key, which leaves the list empty and readable, from
    // a present key that fails to decode, which is marked unreadable so writeCapsules() sets it
    // aside before overwriting.
    if (m_defaults.contains(key(kCapsulesKey))) {
        const auto data = m_defaults.data(key(kCapsulesKey));
        const auto list = data ? decodeCapsules(*data) : std::nullopt;
        m_capsules = list.value_or(QList<Capsule>());
        m_capsulesUnreadable = !list.has_value();
    }
    if (m_defaults.contains(key(kFoldersKey))) {
        const auto data = m_defaults.data(key(kFoldersKey));
        const auto list = data ? decodeFolders(*data) : std::nullopt;
        m_folders = list.value_or(QList<Folder>());
        m_foldersUnreadable = !list.has_value();
    }

    // Default 8 seconds; this value is not clamped on load, whereas setHudAutoInboxSeconds()
    // clamps what it is given.
    m_hudAutoInboxSeconds = m_defaults.integer(key("brisolt.hudAutoInboxSeconds")).value_or(8);
    m_hudTimerWarmupDelay = readDouble("brisolt.hudTimerWarmupDelay", 0.6);
    m_compactGrid = m_defaults.boolValue(key("brisolt.compactGrid"));
    m_hudPanelExitSlideX = readDouble("brisolt.hudPanelExitSlideX", 0);
    m_hudPanelExitSlideY = readDouble("brisolt.hudPanelExitSlideY", 110);
    m_hudPanelExitSpringResponse = readDouble("brisolt.hudPanelExitSpringResponse", 0.2);
    m_hudPanelExitSpringDamping = readDouble("brisolt.hudPanelExitSpringDamping", 1.0);
    m_hudPanelExitFadeDuration = readDouble("brisolt.hudPanelExitFadeDuration", 0.34);
    m_hudEntranceSlideX = readDouble("brisolt.hudEntranceSlideX", 0);
    m_hudEntranceSlideY = readDouble("brisolt.hudEntranceSlideY", 110);
    m_hudEntranceSpringResponse = readDouble("brisolt.hudEntranceSpringResponse", 0.2);
    m_hudEntranceSpringDamping = readDouble("brisolt.hudEntranceSpringDamping", 1.0);
    m_hudEntranceFadeDuration = readDouble("brisolt.hudEntranceFadeDuration", 0.4);
    m_hudStackOffsetXPerDepth = readDouble("brisolt.hudStackOffsetXPerDepth", -8);
    m_hudStackRotationPerDepth = readDouble("brisolt.hudStackRotationPerDepth", -1.8);
    m_hudStackTintPerDepth = readDouble("brisolt.hudStackTintPerDepth", 0.05);

    // Not stored in the defaults: it is the inverse of what the hook reports, and false when no
    // hook is set.
    m_skipDesktopToolPreview = m_hooks.showsFloatingThumbnail ? !m_hooks.showsFloatingThumbnail() : false;
}

// ---- assignment helpers: store, write back every time, notify only on change

void PreferencesService::setBoolSetting(bool &field, bool value, const char *k, void (PreferencesService::*changed)())
{
    // The value is written even when it is unchanged; only the signal depends on the difference.
    const bool differs = field != value;
    field = value;
    m_defaults.setBool(key(k), value);
    if (differs)
        Q_EMIT(this->*changed)();
}

void PreferencesService::setDoubleSetting(double &field, double value, const char *k, void (PreferencesService::*changed)())
{
    // Because NaN never counts as the same value, setting NaN always emits.
    const bool differs = !sameDouble(field, value);
    field = value;
    m_defaults.setDouble(key(k), value);
    if (differs)
        Q_EMIT(this->*changed)();
}

// Empty optional removes the key instead of storing an empty string, so a later load reads it back
// as nothing.
void PreferencesService::setOptionalText(std::optional<QString> &field, const std::optional<QString> &value, const char *k,
                                         void (PreferencesService::*changed)())
{
    const bool differs = field != value;
    field = value;
    if (value)
        m_defaults.setString(key(k), *value);
    else
        m_defaults.remove(key(k));
    if (differs)
        Q_EMIT(this->*changed)();
}

void PreferencesService::setHasCompletedOnboarding(bool v)
{
    setBoolSetting(m_hasCompletedOnboarding, v, "brisolt.hasCompletedOnboarding", &PreferencesService::hasCompletedOnboardingChanged);
}
void PreferencesService::setNotificationsEnabled(bool v)
{
    setBoolSetting(m_notificationsEnabled, v, "brisolt.notificationsEnabled", &PreferencesService::notificationsEnabledChanged);
}
void PreferencesService::setHasToppedUp(bool v)
{
    setBoolSetting(m_hasToppedUp, v, "brisolt.hasToppedUp", &PreferencesService::hasToppedUpChanged);
}
void PreferencesService::setDidChangeDesktopToolLocation(bool v)
{
    setBoolSetting(m_didChangeDesktopToolLocation, v, "brisolt.didChangeMacOSScreenshotLocation",
                   &PreferencesService::didChangeDesktopToolLocationChanged);
}
void PreferencesService::setUseBackend(bool v)
{
    setBoolSetting(m_useBackend, v, "brisolt.useBackend", &PreferencesService::useBackendChanged);
}
void PreferencesService::setUseDevAuth(bool v)
{
    setBoolSetting(m_useDevAuth, v, "brisolt.useDevAuth", &PreferencesService::useDevAuthChanged);
}
void PreferencesService::setCompactGrid(bool v)
{
    setBoolSetting(m_compactGrid, v, "brisolt.compactGrid", &PreferencesService::compactGridChanged);
}

void PreferencesService::setOriginalScreenshotLocation(const std::optional<QString> &v)
{
    setOptionalText(m_originalScreenshotLocation, v, "brisolt.originalScreenshotLocation",
                    &PreferencesService::originalScreenshotLocationChanged);
}
void PreferencesService::setCloudAPIKey(const std::optional<QString> &v)
{
    setOptionalText(m_cloudAPIKey, v, "brisolt.cloudAPIKey", &PreferencesService::cloudAPIKeyChanged);
}

void PreferencesService::setHudTimerWarmupDelay(double v)
{
    setDoubleSetting(m_hudTimerWarmupDelay, v, "brisolt.hudTimerWarmupDelay", &PreferencesService::hudTimerWarmupDelayChanged);
}
void PreferencesService::setHudPanelExitSlideX(double v)
{
    setDoubleSetting(m_hudPanelExitSlideX, v, "brisolt.hudPanelExitSlideX", &PreferencesService::hudPanelExitSlideXChanged);
}
void PreferencesService::setHudPanelExitSlideY(double v)
{
    setDoubleSetting(m_hudPanelExitSlideY, v, "brisolt.hudPanelExitSlideY", &PreferencesService::hudPanelExitSlideYChanged);
}
void PreferencesService::setHudPanelExitSpringResponse(double v)
{
    setDoubleSetting(m_hudPanelExitSpringResponse, v, "brisolt.hudPanelExitSpringResponse",
                     &PreferencesService::hudPanelExitSpringResponseChanged);
}
void PreferencesService::setHudPanelExitSpringDamping(double v)
{
    setDoubleSetting(m_hudPanelExitSpringDamping, v, "brisolt.hudPanelExitSpringDamping",
                     &PreferencesService::hudPanelExitSpringDampingChanged);
}
void PreferencesService::setHudPanelExitFadeDuration(double v)
{
    setDoubleSetting(m_hudPanelExitFadeDuration, v, "brisolt.hudPanelExitFadeDuration",
                     &PreferencesService::hudPanelExitFadeDurationChanged);
}
void PreferencesService::setHudEntranceSlideX(double v)
{
    setDoubleSetting(m_hudEntranceSlideX, v, "brisolt.hudEntranceSlideX", &PreferencesService::hudEntranceSlideXChanged);
}
void PreferencesService::setHudEntranceSlideY(double v)
{
    setDoubleSetting(m_hudEntranceSlideY, v, "brisolt.hudEntranceSlideY", &PreferencesService::hudEntranceSlideYChanged);
}
void PreferencesService::setHudEntranceSpringResponse(double v)
{
    setDoubleSetting(m_hudEntranceSpringResponse, v, "brisolt.hudEntranceSpringResponse",
                     &PreferencesService::hudEntranceSpringResponseChanged);
}
void PreferencesService::setHudEntranceSpringDamping(double v)
{
    setDoubleSetting(m_hudEntranceSpringDamping, v, "brisolt.hudEntranceSpringDamping",
                     &PreferencesService::hudEntranceSpringDampingChanged);
}
void PreferencesService::setHudEntranceFadeDuration(double v)
{
    setDoubleSetting(m_hudEntranceFadeDuration, v, "brisolt.hudEntranceFadeDuration", &PreferencesService::hudEntranceFadeDurationChanged);
}
void PreferencesService::setHudStackOffsetXPerDepth(double v)
{
    setDoubleSetting(m_hudStackOffsetXPerDepth, v, "brisolt.hudStackOffsetXPerDepth", &PreferencesService::hudStackOffsetXPerDepthChanged);
}
void PreferencesService::setHudStackRotationPerDepth(double v)
{
    setDoubleSetting(m_hudStackRotationPerDepth, v, "brisolt.hudStackRotationPerDepth",
                     &PreferencesService::hudStackRotationPerDepthChanged);
}
void PreferencesService::setHudStackTintPerDepth(double v)
{
    setDoubleSetting(m_hudStackTintPerDepth, v, "brisolt.hudStackTintPerDepth", &PreferencesService::hudStackTintPerDepthChanged);
}

void PreferencesService::setEphemeralRetentionDays(qint64 v)
{
    // Stored without any range check; a zero or negative value is kept as given.
    const bool differs = m_ephemeralRetentionDays != v;
    m_ephemeralRetentionDays = v;
    m_defaults.setInteger(key("brisolt.ephemeralRetentionDays"), v);
    if (differs)
        Q_EMIT ephemeralRetentionDaysChanged();
}

void PreferencesService::setAppearance(Appearance v)
{
    const bool differs = m_appearance != v;
    m_appearance = v;
    // Stored as its raw text ("system", "light", "dark"), the same form appearanceFromRawValue()
    // reads back.
    m_defaults.setString(key("brisolt.appearance"), appearanceRawValue(v));
    if (differs)
        Q_EMIT appearanceChanged();
}

void PreferencesService::setAnalyticsOptedIn(bool v)
{
    setBoolSetting(m_analyticsOptedIn, v, "brisolt.analyticsOptedIn", &PreferencesService::analyticsOptedInChanged);
    // The hook runs on every call with the stored value, even when nothing changed.
    if (m_hooks.setAnalyticsOptedIn)
        m_hooks.setAnalyticsOptedIn(m_analyticsOptedIn);
}

void PreferencesService::setWatchedFolder(const QUrl &v)
{
    // The change test compares only the live folder, but the stored folder is replaced as well, so
    // both end up equal to the new value.
    const bool differs = m_watchedFolder != v;
    m_watchedFolder = v;
    m_storedWatchedFolder = v;
    // Whatever file system the earlier folder was on says nothing of this one.
    setWatchedFolderDevice(std::nullopt);
    // An empty URL clears the stored bookmark.
    if (v.isEmpty()) {
        m_defaults.remove(key(kWatchedFolderKey));
    } else if (const auto bookmark = bookmarkData(v)) {
        m_defaults.setData(key(kWatchedFolderKey), *bookmark);
    } else {
        // The previous bookmark stays on disk; this run keeps the new folder.
        Log::error(Log::prefs(),
                   QStringLiteral("save watched folder bookmark failed err=%1")
                       .arg(QStringLiteral("The folder “%1” doesn’t exist.").arg(Log::priv(v.toLocalFile()))));
    }
    if (differs)
        Q_EMIT watchedFolderChanged();
}

void PreferencesService::setCloudAPIKeyUnsaved(UnsavedKey unsaved)
{
    // Unlike the other setters, an unchanged value writes nothing; no signal exists for this
    // field.
    if (unsaved == m_cloudAPIKeyUnsaved)
        return;
    m_cloudAPIKeyUnsaved = unsaved;
    if (unsaved == UnsavedKey::noKeyring)
        m_defaults.setString(key(kCloudAPIKeyUnsavedKey), QLatin1String(kNoKeyring));
    else if (unsaved == UnsavedKey::notTaken)
        m_defaults.setBool(key(kCloudAPIKeyUnsavedKey), true);
    else
        m_defaults.remove(key(kCloudAPIKeyUnsavedKey));
}

void PreferencesService::setWatchedFolderDevice(std::optional<quint64> device)
{
    // An unchanged device writes nothing; nullopt removes the key rather than storing a value.
    if (device == m_watchedFolderDevice)
        return;
    m_watchedFolderDevice = device;
    if (device)
        m_defaults.setInteger(key(kWatchedFolderDeviceKey), qint64(*device));
    else
        m_defaults.remove(key(kWatchedFolderDeviceKey));
}

void PreferencesService::setHudAutoInboxSeconds(qint64 v)
{
    // The field is set and the signal may fire before the range check, so a value out of range is
    // briefly visible to listeners.
    const bool differs = m_hudAutoInboxSeconds != v;
    m_hudAutoInboxSeconds = v;
    if (differs)
        Q_EMIT hudAutoInboxSecondsChanged();
    // Example: 30 is stored in the field and signalled, then the clamp gives 20, so the recursive
    // call sets 20, signals again and writes 20; 1 becomes 2 the same way.
    const qint64 clamped = std::clamp<qint64>(v, 2, 20);
    if (clamped != v)
        return setHudAutoInboxSeconds(clamped);
    // Reached only with a value already inside 2..20, so the defaults never hold an out-of-range
    // setting from here.
    m_defaults.setInteger(key("brisolt.hudAutoInboxSeconds"), v);
}

// Runs at most once per list: the flag is cleared first, so later writes never overwrite the copy
// set aside under "<key>.unreadable".
void PreferencesService::keepUnreadableAside(bool &pending, const char *k)
{
    if (!pending)
        return;
    pending = false;
    const QString asideKey = key(k) + QStringLiteral(".unreadable");
    // Copies the raw stored value untouched, so the undecodable bytes survive the encoded list
    // that replaces them.
    m_defaults.setValue(asideKey, m_defaults.value(key(k)));
    Log::error(Log::prefs(), QStringLiteral("unreadable list kept aside key=%1").arg(asideKey));
}

void PreferencesService::writeCapsules()
{
    keepUnreadableAside(m_capsulesUnreadable, kCapsulesKey);
    m_defaults.setData(key(kCapsulesKey), encodeCapsules(m_capsules));
}

void PreferencesService::writeFolders()
{
    keepUnreadableAside(m_foldersUnreadable, kFoldersKey);
    m_defaults.setData(key(kFoldersKey), encodeFolders(m_folders));
}

void PreferencesService::setCapsules(const QList<Capsule> &v)
{
    // Compared before assignment; the list is written back even when it is equal.
    const bool differs = m_capsules != v;
    m_capsules = v;
    writeCapsules();
    if (differs)
        Q_EMIT capsulesChanged();
}

void PreferencesService::setFolders(const QList<Folder> &v)
{
    const bool differs = m_folders != v;
    m_folders = v;
    writeFolders();
    if (differs)
        Q_EMIT foldersChanged();
}

void PreferencesService::mutateCapsules(const std::function<void(QList<Capsule> &)> &edit)
{
    // With no earlier copy to compare against, the edit is always written and always signalled,
    // even when it changed nothing.
    edit(m_capsules);
    writeCapsules();
    Q_EMIT capsulesChanged();
}

void PreferencesService::mutateFolders(const std::function<void(QList<Folder> &)> &edit)
{
    edit(m_folders);
    writeFolders();
    Q_EMIT foldersChanged();
}

void PreferencesService::setSkipDesktopToolPreview(bool v)
{
    // Not stored in the defaults; the hook receives the inverse, whether floating thumbnails
    // should show.
    if (m_skipDesktopToolPreview == v)
        return;
    m_skipDesktopToolPreview = v;
    Q_EMIT skipDesktopToolPreviewChanged();
    if (m_hooks.setShowsFloatingThumbnail)
        m_hooks.setShowsFloatingThumbnail(!v);
}

std::optional<Capsule> PreferencesService::capsule(const QUuid &id) const
{
    // Linear search that returns the first entry with a matching id; an unknown id gives nothing.
    for (const Capsule &c : m_capsules) {
        if (c.id == id)
            return c;
    }
    return std::nullopt;
}

std::optional<Folder> PreferencesService::folder(const QUuid &id) const
{
    for (const Folder &f : m_folders) {
        if (f.id == id)
            return f;
    }
    return std::nullopt;
}

} // namespace brisolt
