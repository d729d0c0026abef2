#include "IntegrationsSettingsModel.h"

#include "backend/AuthService.h"
#include "telemetry/Analytics.h"

#include <QPointer>

namespace brisolt {

IntegrationsSettingsModel::IntegrationsSettingsModel(QObject *parent)
    : IntegrationsSettingsModel(AuthService::shared(), &Analytics::track, parent)
{
}

IntegrationsSettingsModel::IntegrationsSettingsModel(AuthService &auth, TrackEvent track, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_track(std::move(track))
    , m_text(auth.cloudAPIKey().value_or(QString()))
    , m_hasKey(!m_text.isEmpty())
    , m_usesCloud(m_hasKey)
{
    connect(&m_auth, &AuthService::cloudAPIKeyChanged, this, &IntegrationsSettingsModel::refreshStatus);
    // The keyring answers after the page is up: show the stored key then,
    // unless the user has started typing.
    connect(&m_auth, &AuthService::storedValuesKnownChanged, this, [this] {
        if (m_edited)
            return;
        m_text = m_auth.cloudAPIKey().value_or(QString());
        m_hasKey = !m_text.isEmpty();
        Q_EMIT apiKeyTextChanged();
        refreshStatus();
    });
}

QString IntegrationsSettingsModel::statusText() const
{
    return m_usesCloud ? QStringLiteral("Claude Haiku with vision will run when you route a shot to a capsule")
                       : QStringLiteral("On-device text-only fallback when you route to a capsule");
}

QString IntegrationsSettingsModel::statusSymbol() const
{
    return m_usesCloud ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("cpu");
}

void IntegrationsSettingsModel::setAPIKey(const QString &text)
{
    if (text == m_text && m_error.isEmpty())
        return;
    if (!AuthService::isValidCloudAPIKey(text)) {
        // The field goes back to the key as stored.
        setError(QStringLiteral("An API key can't contain a line break."));
        Q_EMIT apiKeyTextChanged();
        return;
    }
    m_edited = true;
    m_text = text;
    Q_EMIT apiKeyTextChanged();
    store(text);
}

QCoro::Task<> IntegrationsSettingsModel::store(QString text)
{
    // The secret store answers off the GUI thread, in the order asked, so
    // keystrokes land in the order typed.
    QPointer<IntegrationsSettingsModel> self(this);
    QCoro::Task<bool> write = m_auth.setCloudAPIKey(text);
    const bool saved = co_await std::move(write);
    if (!self)
        co_return;
    if (!saved) {
        setError(text.isEmpty() ? QStringLiteral("The key couldn't be removed from the keyring.")
                                : QStringLiteral("The key can't be stored: no keyring (Secret Service) is available. "
                                                 "Nothing was saved."));
    } else {
        setError({});
        // Reported when the user goes from no key to a key or back, not per keystroke.
        if (m_hasKey == text.isEmpty()) {
            m_hasKey = !text.isEmpty();
            if (m_track)
                m_track(AnalyticsEvent::settingsByokEnabled(m_hasKey));
        }
    }
    refreshStatus();
}

void IntegrationsSettingsModel::refreshStatus()
{
    // The key an analysis would use now, wherever it is kept.
    const bool usesCloud = m_auth.cloudAPIKey().has_value();
    if (usesCloud == m_usesCloud)
        return;
    m_usesCloud = usesCloud;
    Q_EMIT statusChanged();
}

void IntegrationsSettingsModel::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorTextChanged();
}

} // namespace brisolt
