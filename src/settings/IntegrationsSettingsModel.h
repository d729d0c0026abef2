#pragma once

#include "SettingsViewModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>

namespace brisolt {

class AuthService;

// The Integrations tab: the user's own Messages API key, kept in the secret
// store through the account session, and the line that says which road a
// routed screenshot will take. Each keystroke stores the key; an empty field
// removes it. Adding or removing the key is reported.
//   QML: IntegrationsSettingsModel { id: keys }  …  TextField { onTextEdited: keys.setAPIKey(text) }
class IntegrationsSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString apiKeyText READ apiKeyText NOTIFY apiKeyTextChanged)
    Q_PROPERTY(bool usesCloud READ usesCloud NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit IntegrationsSettingsModel(QObject *parent = nullptr);
    IntegrationsSettingsModel(AuthService &auth, TrackEvent track, QObject *parent = nullptr);

    QString apiKeyText() const { return m_text; }
    bool usesCloud() const { return m_usesCloud; }
    QString statusText() const;
    QString statusSymbol() const;
    QString errorText() const { return m_error; }

    Q_INVOKABLE void setAPIKey(const QString &text);

Q_SIGNALS:
    void apiKeyTextChanged();
    void statusChanged();
    void errorTextChanged();

private:
    QCoro::Task<> store(QString text);
    void refreshStatus();
    void setError(const QString &error);

    AuthService &m_auth;
    TrackEvent m_track;
    // What the field holds: the stored key, or what was typed when it could not be stored.
    QString m_text;
    // Whether the secret store holds a key of the user's, as last stored here.
    bool m_hasKey = false;
    bool m_usesCloud = false;
    bool m_edited = false;
    QString m_error;
};

} // namespace brisolt
