#include "AuthService.h"

#include "Notifying.h"
#include "app/Keychain.h"
#include "app/Log.h"
#include "app/PreferencesService.h"
#include "platform/Clock.h"

namespace brisolt {

namespace {
const QString kSessionToken = QStringLiteral("backend.session_token");
const QString kUserId = QStringLiteral("backend.user_id");
const QString kExpiresAt = QStringLiteral("backend.session_expires_at");
const QString kDevUserId = QStringLiteral("dev.user_id");
const QString kCloudAPIKey = QStringLiteral("byok.cloud_api_key");
} // namespace

AuthService::AuthService(PreferencesService &preferences, const Clock &clock, bool developerSwitches, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_developerSwitches(developerSwitches)
{
    m_sessionToken = Keychain::get(kSessionToken);
    m_userId = Keychain::get(kUserId);
    if (const std::optional<QString> text = Keychain::get(kExpiresAt))
        m_expiresAt = BackendClient::parseDecimal(*text);
    m_devUserId = Keychain::get(kDevUserId);
    migrateCloudAPIKey();

    for (auto changed : {&AuthService::sessionTokenChanged, &AuthService::userIdChanged,
                         &AuthService::expiresAtChanged, &AuthService::devUserIdChanged})
        connect(this, changed, this, &AuthService::identityChanged);
    connect(&m_preferences, &PreferencesService::useDevAuthChanged, this, &AuthService::identityChanged);
}

AuthService &AuthService::shared()
{
    static AuthService *instance = new AuthService(PreferencesService::shared(), Clock::system());
    return *instance;
}

AuthService *AuthService::create(QQmlEngine *, QJSEngine *)
{
    AuthService *service = &shared();
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

void AuthService::setDevUserId(const std::optional<QString> &value)
{
    assignNotifying(this, m_devUserId, value, &AuthService::devUserIdChanged);
}

double AuthService::nowSeconds() const
{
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
    return m_sessionToken && m_expiresAt && *m_expiresAt > nowSeconds();
}

bool AuthService::isSignedIn() const
{
    if (!m_expiresAt)
        return developmentIdentityActive();
    return sessionValid();
}

std::optional<QString> AuthService::currentUserId() const
{
    if (developmentIdentityActive())
        return m_devUserId;
    if (m_userId && m_expiresAt && *m_expiresAt > nowSeconds())
        return m_userId;
    return std::nullopt;
}

std::optional<BackendClient::AuthHeader> AuthService::authHeader() const
{
    if (developmentIdentityActive())
        return BackendClient::AuthHeader{QStringLiteral("x-dev-user-id"), *m_devUserId};
    if (sessionValid())
        return BackendClient::AuthHeader{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *m_sessionToken};
    return std::nullopt;
}

void AuthService::signOut()
{
    for (const QString &account : {kSessionToken, kExpiresAt, kUserId, kDevUserId})
        Keychain::remove(account);
    assignNotifying(this, m_sessionToken, std::nullopt, &AuthService::sessionTokenChanged);
    assignNotifying(this, m_userId, std::nullopt, &AuthService::userIdChanged);
    assignNotifying(this, m_expiresAt, std::nullopt, &AuthService::expiresAtChanged);
    assignNotifying(this, m_devUserId, std::nullopt, &AuthService::devUserIdChanged);
}

void AuthService::migrateCloudAPIKey()
{
    const std::optional<QString> legacy = m_preferences.cloudAPIKey();
    if (!legacy || legacy->isEmpty())
        return;
    if (Keychain::get(kCloudAPIKey) == legacy) {
        m_preferences.setCloudAPIKey(std::nullopt);
        return;
    }
    if (Keychain::set(*legacy, kCloudAPIKey)) {
        m_preferences.setCloudAPIKey(std::nullopt);
        Log::info(Log::auth(), QStringLiteral("migrated cloudAPIKey: UserDefaults → Keychain"));
    } else {
        Log::error(Log::auth(), QStringLiteral("Keychain migration failed — leaving UserDefaults entry in place"));
    }
}

std::optional<QString> AuthService::cloudAPIKey()
{
    return cloudAPIKey(PreferencesService::shared());
}

std::optional<QString> AuthService::cloudAPIKey(const PreferencesService &preferences)
{
    if (std::optional<QString> stored = Keychain::get(kCloudAPIKey); stored && !stored->isEmpty())
        return stored;
    if (std::optional<QString> legacy = preferences.cloudAPIKey(); legacy && !legacy->isEmpty())
        return legacy;
    return std::nullopt;
}

bool AuthService::isValidCloudAPIKey(const QString &key)
{
    for (const QChar c : key) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return false;
    }
    return true;
}

AuthService::KeyWrite AuthService::setCloudAPIKey(const QString &key)
{
    if (!isValidCloudAPIKey(key))
        return KeyWrite::Invalid;
    if (key.isEmpty()) {
        // A legacy copy in the defaults goes whatever the secret store says.
        if (m_preferences.cloudAPIKey())
            m_preferences.setCloudAPIKey(std::nullopt);
        if (!Keychain::remove(kCloudAPIKey)) {
            Log::error(Log::auth(), QStringLiteral("cloud API key remove failed"));
            Q_EMIT cloudAPIKeyChanged();
            return KeyWrite::StoreFailed;
        }
        Log::info(Log::auth(), QStringLiteral("cloud API key removed"));
        Q_EMIT cloudAPIKeyChanged();
        return KeyWrite::Saved;
    }
    if (!Keychain::set(key, kCloudAPIKey))
        return KeyWrite::StoreFailed;
    // The secret store has it now: no copy stays in the defaults.
    if (m_preferences.cloudAPIKey())
        m_preferences.setCloudAPIKey(std::nullopt);
    Q_EMIT cloudAPIKeyChanged();
    return KeyWrite::Saved;
}

} // namespace brisolt
