#pragma once

#include "backend/BackendClient.h"

#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace brisolt {

class Clock;
class PreferencesService;

// Who the user is towards our backend: a backend session (token, user id,
// expiry) and, in builds with developer switches, a development identity.
// Everything is kept in the secret store; this only loads it at start and
// removes it at sign-out. It also looks after the user's own model API key.
class AuthService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY identityChanged)

public:
    static constexpr bool kDeveloperSwitches =
#ifdef BRISOLT_DEVELOPER_SWITCHES
        true;
#else
        false;
#endif

    // Loads the stored identity and moves a legacy API key into the secret store.
    AuthService(PreferencesService &preferences, const Clock &clock, bool developerSwitches = kDeveloperSwitches,
                QObject *parent = nullptr);

    static AuthService &shared();
    static AuthService *create(QQmlEngine *, QJSEngine *);

    std::optional<QString> sessionToken() const { return m_sessionToken; }
    std::optional<QString> userId() const { return m_userId; }
    std::optional<double> expiresAt() const { return m_expiresAt; }
    std::optional<QString> devUserId() const { return m_devUserId; }
    // Only in memory: whoever sets it stores it in the secret store itself.
    void setDevUserId(const std::optional<QString> &value);

    bool isSignedIn() const;
    std::optional<QString> currentUserId() const;
    std::optional<BackendClient::AuthHeader> authHeader() const;
    void signOut();

    // The user's own Messages API key: the secret store's, else a legacy one
    // still waiting in the defaults.
    static std::optional<QString> cloudAPIKey();
    static std::optional<QString> cloudAPIKey(const PreferencesService &preferences);

    // The same lookup over this session's preferences.
    std::optional<QString> userCloudAPIKey() const { return cloudAPIKey(m_preferences); }

    enum class KeyWrite { Saved, Invalid, StoreFailed };
    // The key as the user edits it: kept in the secret store only, never in
    // the defaults (a legacy copy there goes once the secret store holds the
    // key). Empty removes the key. A key with a line break is refused (it
    // would end up in a request header). On a failure the previous key stays.
    KeyWrite setCloudAPIKey(const QString &key);
    static bool isValidCloudAPIKey(const QString &key);

Q_SIGNALS:
    void sessionTokenChanged();
    void userIdChanged();
    void expiresAtChanged();
    void devUserIdChanged();
    // Any of the above, or the development switch, changed.
    void identityChanged();
    // setCloudAPIKey() stored or removed the user's key.
    void cloudAPIKeyChanged();

private:
    void migrateCloudAPIKey();
    bool developmentIdentityActive() const;
    bool sessionValid() const;
    double nowSeconds() const;

    PreferencesService &m_preferences;
    const Clock &m_clock;
    bool m_developerSwitches;

    std::optional<QString> m_sessionToken;
    std::optional<QString> m_userId;
    std::optional<double> m_expiresAt;
    std::optional<QString> m_devUserId;
};

} // namespace brisolt
