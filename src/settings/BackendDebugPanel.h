#pragma once

#include "backend/TopUpService.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>

namespace brisolt {

class AuthService;
class BalanceService;
class Clock;
class PreferencesService;
class TopUpUIState;

// The backend account section of the Advanced tab: backend routing on or off,
// the development identity (only in builds with developer switches), whether
// the account counts as signed in, the credits balance, a test top-up and
// sign-out. It owns nothing of the account: every action goes to the
// services, and every row follows their state.
//   QML: BackendDebugPanelModel { id: account; Component.onCompleted: loadOnAppear() }
class BackendDebugPanel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BackendDebugPanelModel)
    Q_PROPERTY(bool developerSwitches READ developerSwitches CONSTANT)
    Q_PROPERTY(bool useBackend READ useBackend WRITE setUseBackend NOTIFY changed)
    Q_PROPERTY(bool useDevAuth READ useDevAuth WRITE setUseDevAuth NOTIFY changed)
    Q_PROPERTY(bool showsDevIdentity READ showsDevIdentity NOTIFY changed)
    Q_PROPERTY(QString devUserIdInput READ devUserIdInput WRITE setDevUserIdInput NOTIFY devUserIdInputChanged)
    Q_PROPERTY(bool canSaveDevUserId READ canSaveDevUserId NOTIFY devUserIdInputChanged)
    Q_PROPERTY(QString activeDevIdText READ activeDevIdText NOTIFY changed)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY changed)
    Q_PROPERTY(QString authenticatedText READ authenticatedText NOTIFY changed)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    Q_PROPERTY(Tone balanceTone READ balanceTone NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(bool hasLastError READ hasLastError NOTIFY changed)
    // "idle", "creatingSession", "waiting", "succeeded" or "failed": which top-up controls show.
    Q_PROPERTY(QString topUpState READ topUpState NOTIFY changed)
    Q_PROPERTY(QString toppedUpText READ toppedUpText NOTIFY changed)
    Q_PROPERTY(QString topUpFailedText READ topUpFailedText NOTIFY changed)
    Q_PROPERTY(QString endpointCaption READ endpointCaption CONSTANT)

public:
    enum class Tone { Primary, Red, Orange };
    Q_ENUM(Tone)

    struct Services {
        PreferencesService &prefs;
        AuthService &auth;
        BalanceService &balance;
        TopUpService &topUp;
        TopUpUIState &ui;
        const Clock &clock;
        QUrl backendBaseURL;
        bool developerSwitches;
    };

    explicit BackendDebugPanel(QObject *parent = nullptr);
    explicit BackendDebugPanel(Services services, QObject *parent = nullptr);

    // The balance row, from the credits and when they were fetched.
    static QString balanceText(std::optional<qint64> credits, std::optional<QDateTime> lastFetch, qint64 nowMs);
    static Tone balanceTone(std::optional<qint64> credits);

    bool developerSwitches() const { return m_s.developerSwitches; }
    bool useBackend() const;
    void setUseBackend(bool on);
    bool useDevAuth() const;
    void setUseDevAuth(bool on);
    bool showsDevIdentity() const;
    QString devUserIdInput() const { return m_devUserIdInput; }
    void setDevUserIdInput(const QString &text);
    bool canSaveDevUserId() const { return !m_devUserIdInput.isEmpty(); }
    QString activeDevIdText() const;
    bool isSignedIn() const;
    QString authenticatedText() const { return isSignedIn() ? QStringLiteral("yes") : QStringLiteral("no"); }
    QString balanceText() const;
    Tone balanceTone() const;
    bool isLoading() const;
    QString lastError() const;
    bool hasLastError() const;
    TopUpService::Phase topUpPhase() const;
    QString topUpState() const;
    QString toppedUpText() const;
    QString topUpFailedText() const;
    QString endpointCaption() const;

    // Each time the section comes into view: the field shows the stored id,
    // and a signed-in account fetches its balance.
    Q_INVOKABLE void loadOnAppear();
    // Stores the trimmed id; an id of nothing but blanks removes it.
    Q_INVOKABLE void saveDevUserId();
    Q_INVOKABLE void refreshBalance();
    // Raises the top-up explainer of the library window; starts nothing itself.
    Q_INVOKABLE void topUp();
    // "Cancel polling" and "Done".
    Q_INVOKABLE void cancelTopUp();
    Q_INVOKABLE void retryTopUp();
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    // Any service state a row shows.
    void changed();
    void devUserIdInputChanged();

private:
    Services m_s;
    QString m_devUserIdInput;
};

} // namespace brisolt
