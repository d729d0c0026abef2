#pragma once

#include "SettingsViewModel.h"
#include "platform/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <optional>

namespace brisolt {

class AuthService;

// The Integrations tab: the user's own Messages API key, kept in the secret
// store through the account session, and the line that says which road a
// routed screenshot will take. Without a key that is the local model, but only
// when one answers; else the line says that nothing will classify. Each
// keystroke stores the key; an empty field removes it. Adding or removing the
// key is reported.
//   QML: IntegrationsSettingsModel { id: keys }  …  TextField { onTextEdited: keys.setAPIKey(text) }
class IntegrationsSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString apiKeyText READ apiKeyText NOTIFY apiKeyTextChanged)
    Q_PROPERTY(bool usesCloud READ usesCloud NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY statusChanged)
    Q_PROPERTY(bool nothingClassifies READ nothingClassifies NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    // Whether a local model answers now. The program's asks its local model server.
    using LocalModelProbe = std::function<QCoro::Task<bool>()>;

    explicit IntegrationsSettingsModel(QObject *parent = nullptr);
    IntegrationsSettingsModel(AuthService &auth, TrackEvent track, LocalModelProbe probe = {}, QObject *parent = nullptr);

    QString apiKeyText() const { return m_text; }
    bool usesCloud() const { return m_usesCloud; }
    QString statusText() const;
    QString statusSymbol() const;
    // No key, and the local model did not answer.
    bool nothingClassifies() const { return !m_usesCloud && m_localModel == false; }
    QString errorText() const { return m_error; }

    Q_INVOKABLE void setAPIKey(const QString &text);
    // What the field says when the secret store refused to store (or remove) the key.
    static QString failureText(const SecretStore::Outcome &outcome, bool removing);

Q_SIGNALS:
    void apiKeyTextChanged();
    void statusChanged();
    void errorTextChanged();

private:
    QCoro::Task<> store(QString text);
    QCoro::Task<> probeLocalModel();
    void refreshStatus();
    void setError(const QString &error);

    AuthService &m_auth;
    TrackEvent m_track;
    // What the field holds: the stored key, or what was typed when it could not be stored.
    QString m_text;
    // Whether the secret store holds a key of the user's, as last stored here.
    bool m_hasKey = false;
    bool m_usesCloud = false;
    LocalModelProbe m_probe;
    std::optional<bool> m_localModel; // none until the probe has answered
    int m_probes = 0;                 // only the latest probe's answer counts
    bool m_edited = false;
    QString m_error;
};

} // namespace brisolt
