#pragma once

#include "SettingsViewModel.h"
#include "app/PreferencesService.h"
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
// when one answers; else the line says that nothing will classify. The key is
// stored once, when editing ends (Enter, leaving the field, the page closing),
// not per keystroke: each write to a locked keyring asks the user to unlock
// it. An empty field removes the key. Adding or removing it is reported.
//   QML: IntegrationsSettingsModel { id: keys }
//        TextField { onTextEdited: keys.edit(text); onEditingFinished: keys.commit() }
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
    // An edit not stored yet is stored as the page goes (the window closed).
    ~IntegrationsSettingsModel() override;

    QString apiKeyText() const { return m_text; }
    bool usesCloud() const { return m_usesCloud; }
    QString statusText() const;
    QString statusSymbol() const;
    // No key, and the local model did not answer.
    bool nothingClassifies() const { return !m_usesCloud && m_localModel == false; }
    QString errorText() const { return m_error; }

    // The field's text as typed; stored by commit(). A line break is refused
    // at once, and the field goes back to what it held before.
    Q_INVOKABLE void edit(const QString &text);
    // Editing ended: stores the edited key, unless nothing was typed since
    // the last time (so a dismissed prompt is not raised again by leaving
    // the field after Enter).
    Q_INVOKABLE void commit();
    // Both at once, as a paste followed by Enter.
    void setAPIKey(const QString &text);
    // What the field says when the secret store refused to store (or remove) the key.
    static QString failureText(const SecretStore::Outcome &outcome, bool removing);
    // What the field says at the next start when a key typed before the
    // program ended never reached the keyring (nothing when none was lost).
    static QString lostAtLastEndText(PreferencesService::UnsavedKey lost);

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
    // Typed since the last commit.
    bool m_dirty = false;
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
