#pragma once

#include "LoopbackPeer.h"
#include "app/Keychain.h"
#include "app/PreferencesService.h"
#include "backend/AuthService.h"
#include "backend/BalanceService.h"
#include "backend/TopUpUIState.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "telemetry/Analytics.h"

#include "MemorySecretStore.h"
#include "TestClock.h"
#include "TestEnvironment.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QJsonObject>
#include <QStringList>

namespace brisolt::test {

// Every analytics event the services send.
struct RecordedEvents {
    QList<AnalyticsEvent> events;

    std::function<void(const AnalyticsEvent &)> tracker()
    {
        return [this](const AnalyticsEvent &e) { events.append(e); };
    }
    QStringList names() const
    {
        QStringList out;
        for (const AnalyticsEvent &e : events)
            out.append(e.name());
        return out;
    }
    // The properties of the first event of that name; empty when there is none.
    QJsonObject first(const QString &name) const
    {
        for (const AnalyticsEvent &e : events)
            if (e.name() == name)
                return e.properties().value_or(QJsonObject());
        return {};
    }
    QList<AnalyticsEvent> named(const QString &name) const
    {
        QList<AnalyticsEvent> out;
        for (const AnalyticsEvent &e : events)
            if (e.name() == name)
                out.append(e);
        return out;
    }
};

inline QCoro::Task<> noWait(std::chrono::milliseconds)
{
    co_return;
}

// Preferences, keyring and clock of one throw-away account.
struct AccountFixture {
    TestEnvironment env;
    UserDefaults defaults{env.configDir() + "/brisolt/defaults.json"};
    PreferencesService preferences{defaults, PreferencesHooks{}};
    MemorySecretStore secrets; // the keyring, while the fixture lives
    TestClock clock;

    AccountFixture() { Keychain::setStore(&secrets); }
    ~AccountFixture() { Keychain::setStore(nullptr); }

    void useDevelopmentIdentity()
    {
        secrets.items["dev.user_id"] = "dev-1";
        preferences.setUseDevAuth(true);
    }
    std::unique_ptr<AuthService> startAuth(bool developerSwitches = true)
    {
        auto auth = std::make_unique<AuthService>(preferences, clock, developerSwitches);
        QCoro::waitFor(auth->storedValuesLoaded());
        return auth;
    }
};

// An account talking to a scripted backend, with its balance and the app-wide flags.
struct CreditsFixture : AccountFixture {
    LoopbackPeer peer;
    RecordedEvents recorded;
    TopUpUIState ui;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<BalanceService> balance;

    explicit CreditsFixture(bool signedIn = true, const QUrl &base = {})
    {
        if (signedIn)
            useDevelopmentIdentity();
        auth = startAuth();
        balance = std::make_unique<BalanceService>(*auth, ui, client(base), recorded.tracker(), clock);
    }

    // Retries cost no time.
    BackendClient client(const QUrl &base = {})
    {
        return BackendClient(
            base.isEmpty() ? peer.baseUrl() : base, [this] { return auth->authHeader(); }, nullptr, noWait);
    }

    // The balances the backend answers, one per request, the last one repeated.
    void serveBalances(std::initializer_list<qint64> credits)
    {
        QList<LoopbackPeer::Response> script;
        for (qint64 c : credits)
            script.append({200, "{\"credits\": " + QByteArray::number(c) + "}", {}});
        peer.script("/balance", script);
    }
};

} // namespace brisolt::test
