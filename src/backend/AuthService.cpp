/*
 * Holds the account identity (session token, user id, expiry and development user id) and the
 * cloud API key, all read from the keychain by a load started in the constructor. Until that load
 * ends, cloudAPIKey() returns nothing, and storedValuesLoaded() lets key writes wait for it. A
 * change to any of the four identity values or to the dev-auth preference is re-emitted as
 * identityChanged. A copy of the key left in preferences is moved into the keychain during load
 * and dropped once the keychain holds it, and a key unsaved when the program ends is recorded in
 * preferences so the next start can report it.
 */
#include "AuthService.h"

#include "Notifying.h"
#include "app/Keychain.h"
#include "app/Log.h"
#include "app/PreferencesService.h"
#include "platform/Clock.h"

#include <QCoroSignal>
#include <QPointer>

#include <algorithm>

namespace brisolt {

namespace {
// Keychain account names; stored values are read back under these exact keys, so changing one
// loses what was saved under the old one.
const QString kSessionToken = QStringLiteral("backend.session_token");
const QString kUserId = QStringLiteral("backend.user_id");
const QString kExpiresAt = QStringLiteral("backend.session_expires_at");
const QString kDevUserId = QStringLiteral("dev.user_id");
const QString kCloudAPIKey = QStringLiteral("byok.cloud_api_key");
} // namespace

// Reads the last end's unsaved-key state before anything can clear it, so cloudAPIKeyLossTold()
// can still tell whether there was a loss to report.
AuthService::AuthService(PreferencesService &preferences, const Clock &clock, bool developerSwitches, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_developerSwitches(developerSwitches)
    , m_lostAtLastEnd(preferences.cloudAPIKeyUnsaved())
{
    // Each of the four identity signals also fires identityChanged, so listeners need only one
    // connection.
    for (auto changed :
         {&AuthService::sessionTokenChanged, &AuthService::userIdChanged, &AuthService::expiresAtChanged, &AuthService::devUserIdChanged})
        connect(this, changed, this, &AuthService::identityChanged);
    connect(&m_preferences, &PreferencesService::useDevAuthChanged, this, &AuthService::identityChanged);
    connect(&m_preferences, &PreferencesService::cloudAPIKeyChanged, this, &AuthService::cloudAPIKeyChanged);
    // Starts the load coroutine without awaiting it, so the constructor returns before any stored
    // value is known.
    load();
}

QCoro::Task<> AuthService::load()
{
    // The object may be destroyed while a keychain read is pending; self turns null then, and
    // every resume checks it before touching members.
    const QPointer<AuthService> self(this);
    // The calls queue on the secret store's worker in this order.
    QCoro::Task<std::optional<QString>> token = Keychain::get(kSessionToken);
    QCoro::Task<std::optional<QString>> user = Keychain::get(kUserId);
    QCoro::Task<std::optional<QString>> expiry = Keychain::get(kExpiresAt);
    QCoro::Task<std::optional<QString>> dev = Keychain::get(kDevUserId);
    QCoro::Task<std::optional<QString>> key = Keychain::get(kCloudAPIKey);
    // All five reads are queued before the first await, and they are awaited in the order they
    // were queued.
    const std::optional<QString> tokenValue = co_await std::move(token);
    const std::optional<QString> userValue = co_await std::move(user);
    const std::optional<QString> expiryText = co_await std::move(expiry);
    const std::optional<QString> devValue = co_await std::move(dev);
    const std::optional<QString> keyValue = co_await std::move(key);
    if (!self)
        co_return;
    std::optional<double> expiresAt;
    // The expiry is stored as text and parsed into seconds, the unit nowSeconds() compares it
    // against.
    if (expiryText)
        expiresAt = BackendClient::parseDecimal(*expiryText);
    m_storedCloudAPIKey = keyValue;
    // A development id set while loading is newer than the stored one.
    const std::optional<QString> devUserId = m_devUserId ? m_devUserId : devValue;
    // Migrates before m_loaded is set, so the first cloudAPIKey() read already reflects a moved
    // key.
    co_await migrateCloudAPIKey();
    if (!self)
        co_return;
    // m_loaded is set before the change signals, so handlers that read cloudAPIKey() get the
    // loaded value.
    m_loaded = true;
    assignNotifying(this, m_sessionToken, tokenValue, &AuthService::sessionTokenChanged);
    assignNotifying(this, m_userId, userValue, &AuthService::userIdChanged);
    assignNotifying(this, m_expiresAt, expiresAt, &AuthService::expiresAtChanged);
    assignNotifying(this, m_devUserId, devUserId, &AuthService::devUserIdChanged);
    Q_EMIT cloudAPIKeyChanged();
    // Emitted last, so waiters in storedValuesLoaded() resume with every value in place.
    Q_EMIT storedValuesKnownChanged();
}

QCoro::Task<> AuthService::storedValuesLoaded()
{
    // After load, this returns at once; before it, this waits for the single
    // storedValuesKnownChanged emitted when load ends.
    if (m_loaded)
        co_return;
    co_await qCoro(this, &AuthService::storedValuesKnownChanged);
}

AuthService &AuthService::shared()
{
    // Built on the first call from the shared preferences and the system clock, then kept for the
    // rest of the program.
    static AuthService *instance = new AuthService(PreferencesService::shared(), Clock::system());
    return *instance;
}

AuthService *AuthService::create(QQmlEngine *, QJSEngine *)
{
    AuthService *service = &shared();
    // CppOwnership keeps the QML engine from deleting the shared instance it was handed.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

void AuthService::setDevUserId(const std::optional<QString> &value)
{
    assignNotifying(this, m_devUserId, value, &AuthService::devUserIdChanged);
}

double AuthService::nowSeconds() const
{
    // Converts the clock's milliseconds to seconds; 1500 ms gives 1.5.
    return double(m_clock.nowMs()) / 1000.0;
}

// The development identity exists only in builds made for development, and an
// empty or blank id is no identity at all.
bool AuthService::developmentIdentityActive() const
{
    return m_developerSwitches && m_preferences.useDevAuth() && m_devUserId && !m_devUserId->trimmed().isEmpty();
}

bool AuthService::sessionValid() const
{
    // Needs a token and an expiry strictly later than now; an expiry equal to now already counts
    // as expired.
    return m_sessionToken && m_expiresAt && *m_expiresAt > nowSeconds();
}

bool AuthService::isSignedIn() const
{
    // With no expiry stored, only the development identity counts; once an expiry exists, only a
    // valid session does.
    if (!m_expiresAt)
        return developmentIdentityActive();
    return sessionValid();
}

std::optional<QString> AuthService::currentUserId() const
{
    // The development identity wins; otherwise the stored user id counts only while the expiry is
    // in the future, and the token is not checked.
    if (developmentIdentityActive())
        return m_devUserId;
    if (m_userId && m_expiresAt && *m_expiresAt > nowSeconds())
        return m_userId;
    return std::nullopt;
}

std::optional<BackendClient::AuthHeader> AuthService::authHeader() const
{
    // The development header is preferred over the bearer token whenever both could apply.
    if (developmentIdentityActive())
        return BackendClient::AuthHeader{QStringLiteral("x-dev-user-id"), *m_devUserId};
    if (sessionValid())
        return BackendClient::AuthHeader{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *m_sessionToken};
    return std::nullopt;
}

void AuthService::signOut()
{
    // Forgotten here at once; the store's removals follow in order, so a
    // sign-in after this is not undone by them.
    for (const QString &account : {kSessionToken, kExpiresAt, kUserId, kDevUserId})
        Keychain::remove(account);
    // Clearing each value emits its own change signal, and through the constructor's connections
    // each also fires identityChanged.
    assignNotifying(this, m_sessionToken, std::nullopt, &AuthService::sessionTokenChanged);
    assignNotifying(this, m_userId, std::nullopt, &AuthService::userIdChanged);
    assignNotifying(this, m_expiresAt, std::nullopt, &AuthService::expiresAtChanged);
    assignNotifying(this, m_devUserId, std::nullopt, &AuthService::devUserIdChanged);
}

QCoro::Task<> AuthService::migrateCloudAPIKey()
{
    const std::optional<QString> legacy = m_preferences.cloudAPIKey();
    // Nothing to migrate when preferences hold no key or an empty one.
    if (!legacy || legacy->isEmpty())
        co_return;
    // When the keychain already holds the same key, the preferences copy is dropped without
    // writing again.
    if (m_storedCloudAPIKey == legacy) {
        m_preferences.setCloudAPIKey(std::nullopt);
        co_return;
    }
    const QPointer<AuthService> self(this);
    const QString value = *legacy;
    QCoro::Task<bool> storing = Keychain::set(value, kCloudAPIKey);
    const bool stored = co_await std::move(storing);
    if (!self)
        co_return;
    // On failure the preferences copy stays, so cloudAPIKey() still returns it and the next start
    // tries the move again.
    if (stored) {
        m_storedCloudAPIKey = value;
        m_preferences.setCloudAPIKey(std::nullopt);
        Log::info(Log::auth(), QStringLiteral("migrated cloudAPIKey: UserDefaults → Keychain"));
    } else {
        Log::error(Log::auth(), QStringLiteral("Keychain migration failed — leaving UserDefaults entry in place"));
    }
}

std::optional<QString> AuthService::cloudAPIKey() const
{
    // Before load ends this returns nothing, even when preferences hold a key.
    if (!m_loaded)
        return std::nullopt;
    // The keychain's key wins over a preferences copy, and an empty string counts as no key at
    // either place.
    if (m_storedCloudAPIKey && !m_storedCloudAPIKey->isEmpty())
        return m_storedCloudAPIKey;
    if (std::optional<QString> legacy = m_preferences.cloudAPIKey(); legacy && !legacy->isEmpty())
        return legacy;
    return std::nullopt;
}

bool AuthService::isValidCloudAPIKey(const QString &key)
{
    // Only line breaks are refused; an empty key passes and means removal.
    return !key.contains(QLatin1Char('\n')) && !key.contains(QLatin1Char('\r'));
}

QCoro::Task<SecretStore::Outcome> AuthService::setCloudAPIKey(QString key)
{
    // A refused key returns code -1 before the unsaved-key state is touched.
    if (!isValidCloudAPIKey(key))
        co_return SecretStore::Outcome{false, -1, QStringLiteral("a key with a line break")};
    // Whatever the keyring answers, the user has acted on the key since the
    // last end: that end's loss is no longer news.
    m_lostAtLastEnd = PreferencesService::UnsavedKey::none;
    m_preferences.setCloudAPIKeyUnsaved(PreferencesService::UnsavedKey::none);
    const QPointer<AuthService> self(this);
    // Waits for load, whose assignment of m_storedCloudAPIKey would otherwise overwrite the key
    // written here.
    co_await storedValuesLoaded();
    if (!self)
        co_return SecretStore::Outcome{false, -1, QStringLiteral("the account session is gone")};
    const bool removing = key.isEmpty();
    SecretStore::Outcome outcome;
    if (removing) {
        QCoro::Task<SecretStore::Outcome> removal = Keychain::erase(kCloudAPIKey);
        outcome = co_await std::move(removal);
        if (!outcome.ok)
            Log::error(Log::auth(), QStringLiteral("Keychain delete failed account=%1").arg(kCloudAPIKey));
    } else {
        QCoro::Task<SecretStore::Outcome> storing = Keychain::write(key, kCloudAPIKey);
        outcome = co_await std::move(storing);
    }
    const bool ok = outcome.ok;
    if (!self)
        co_return outcome;
    // Taken after the keychain call, so the comparison below sees only the changes this method
    // makes next.
    const std::optional<QString> before = cloudAPIKey();
    // A legacy copy in the defaults goes once the store has the key, and
    // always when the user clears it.
    if ((ok || removing) && m_preferences.cloudAPIKey())
        m_preferences.setCloudAPIKey(std::nullopt);
    // The held key changes only on success; a failed write or erase leaves the previous key in
    // effect.
    if (ok)
        m_storedCloudAPIKey = removing ? std::nullopt : std::optional<QString>(key);
    // Emits only when the effective key changed; storing the key already in effect emits nothing.
    if (cloudAPIKey() != before)
        Q_EMIT cloudAPIKeyChanged();
    co_return outcome;
}

void AuthService::noteUnsavedAtEnd(const QList<Keychain::Unsaved> &unsaved)
{
    // Looks for the cloud key's account among the values the keychain had not saved when the
    // program ended.
    const auto key = std::find_if(unsaved.cbegin(), unsaved.cend(), [](const Keychain::Unsaved &u) { return u.account == kCloudAPIKey; });
    // A legacy copy still in the defaults is moved at the next start.
    if (key == unsaved.cend() || m_preferences.cloudAPIKey().value_or(QString()).size() > 0)
        return;
    Log::warning(Log::auth(),
                 QStringLiteral("the API key typed was not saved before the program ended no_keyring=%1")
                     .arg(QLatin1String(key->noKeyring ? "true" : "false")));
    // Records why the key was lost, no keyring or not taken, for the next start; m_lostAtLastEnd,
    // which describes the previous end, is not changed.
    m_preferences.setCloudAPIKeyUnsaved(key->noKeyring ? PreferencesService::UnsavedKey::noKeyring
                                                       : PreferencesService::UnsavedKey::notTaken);
}

void AuthService::cloudAPIKeyLossTold()
{
    // Clears the stored loss only when this run started with one to report.
    if (m_lostAtLastEnd != PreferencesService::UnsavedKey::none)
        m_preferences.setCloudAPIKeyUnsaved(PreferencesService::UnsavedKey::none);
}

} // namespace brisolt
