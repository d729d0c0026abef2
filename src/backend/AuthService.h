#pragma once

#include "app/Keychain.h"
#include "app/PreferencesService.h"
#include "backend/BackendClient.h"
#include "platform/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace brisolt {

class Clock;

// Who the user is towards our backend: a backend session (token, user id,
// expiry) and, in builds with developer switches, a development identity.
// Everything is kept in the secret store; this loads it at start and removes
// it at sign-out. It also looks after the user's own model API key.
//
// The secret store may take any time to answer (a keyring waiting to be
// unlocked), so nothing here waits for it on the GUI thread: the stored values
// are read once in the background, and until they are known every getter
// answers as if nothing were stored. `storedValuesKnown` turns true (once)
// when they are; whoever must decide on them awaits storedValuesLoaded().
class AuthService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY identityChanged)
    Q_PROPERTY(bool storedValuesKnown READ storedValuesKnown NOTIFY storedValuesKnownChanged)
    Q_PROPERTY(bool hasCloudAPIKey READ hasCloudAPIKey NOTIFY cloudAPIKeyChanged)

public:
    static constexpr bool kDeveloperSwitches =
#ifdef BRISOLT_DEVELOPER_SWITCHES
        true;
#else
        false;
#endif

    // Starts loading the stored identity and the API key (moving a legacy key
    // from the defaults into the secret store); returns at once.
    AuthService(PreferencesService &preferences, const Clock &clock, bool developerSwitches = kDeveloperSwitches,
                QObject *parent = nullptr);

    static AuthService &shared();
    static AuthService *create(QQmlEngine *, QJSEngine *);

    std::optional<QString> sessionToken() const
    {
        return m_sessionToken;
    }
    std::optional<QString> userId() const
    {
        return m_userId;
    }
    std::optional<double> expiresAt() const
    {
        return m_expiresAt;
    }
    std::optional<QString> devUserId() const
    {
        return m_devUserId;
    }
    // Only in memory: whoever sets it stores it in the secret store itself.
    void setDevUserId(const std::optional<QString> &value);

    bool isSignedIn() const;
    std::optional<QString> currentUserId() const;
    std::optional<BackendClient::AuthHeader> authHeader() const;
    void signOut();

    bool storedValuesKnown() const
    {
        return m_loaded;
    }
    // Completes once the stored values are known (at once when they are).
    // Never completes while the secret store does not answer.
    QCoro::Task<> storedValuesLoaded();

    // The user's own Messages API key: the secret store's, else a legacy one
    // still waiting in the defaults. None until the stored values are known.
    std::optional<QString> cloudAPIKey() const;
    bool hasCloudAPIKey() const
    {
        return cloudAPIKey().has_value();
    }
    // Stores the key in the secret store; an empty key removes it. The
    // store's answer: ok when it took it; then cloudAPIKey() returns the new
    // key and cloudAPIKeyChanged is emitted. On failure (logged) the previous
    // key stays, and the answer says whether the keyring was left locked.
    // Waits for the stored values first, so a load cannot overwrite the edit.
    // The key is kept in the secret store only: a legacy copy in the
    // defaults goes once the store holds the key (or the key is removed). A
    // key with a line break is refused (false), as it would end up in a
    // request header (not ok, with a message saying so).
    QCoro::Task<SecretStore::Outcome> setCloudAPIKey(QString key);
    static bool isValidCloudAPIKey(const QString &key);
    // The program's end: `unsaved` are the secret store's accounts whose
    // last write it had not taken by then. A key of the user's among them
    // is remembered as lost (never the key itself), for the next start to
    // say so.
    void noteUnsavedAtEnd(const QList<Keychain::Unsaved> &unsaved);
    // A key lost at the last end, as this start found it. It is told once:
    // the first page that shows it calls cloudAPIKeyLossTold(), after which
    // no later start says it again; this run's pages go on saying it until
    // the user types or clears a key.
    PreferencesService::UnsavedKey cloudAPIKeyLostAtLastEnd() const
    {
        return m_lostAtLastEnd;
    }
    void cloudAPIKeyLossTold();

Q_SIGNALS:
    void sessionTokenChanged();
    void userIdChanged();
    void expiresAtChanged();
    void devUserIdChanged();
    // Any of the above, or the development switch, changed.
    void identityChanged();
    void storedValuesKnownChanged();
    // setCloudAPIKey() stored or removed the user's key.
    void cloudAPIKeyChanged();

private:
    QCoro::Task<> load();
    QCoro::Task<> migrateCloudAPIKey();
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
    std::optional<QString> m_storedCloudAPIKey;
    PreferencesService::UnsavedKey m_lostAtLastEnd;
    bool m_loaded = false;
};

} // namespace brisolt
