#include "IntegrationsSettingsModel.h"

#include "backend/AuthService.h"
#include "telemetry/Analytics.h"

namespace brisolt {

IntegrationsSettingsModel::IntegrationsSettingsModel(QObject *parent)
    : IntegrationsSettingsModel(AuthService::shared(), &Analytics::track, parent)
{
}

IntegrationsSettingsModel::IntegrationsSettingsModel(AuthService &auth, TrackEvent track, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_track(std::move(track))
    , m_text(auth.userCloudAPIKey().value_or(QString()))
    , m_hasKey(!m_text.isEmpty())
    , m_usesCloud(m_hasKey)
{
    connect(&m_auth, &AuthService::cloudAPIKeyChanged, this, &IntegrationsSettingsModel::refreshStatus);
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
    switch (m_auth.setCloudAPIKey(text)) {
    case AuthService::KeyWrite::Invalid:
        // The field goes back to the key as stored.
        setError(QStringLiteral("An API key can't contain a line break."));
        Q_EMIT apiKeyTextChanged();
        return;
    case AuthService::KeyWrite::StoreFailed:
        setError(text.isEmpty() ? QStringLiteral("The key couldn't be removed from the keyring.")
                                : QStringLiteral("The key can't be stored: no keyring (Secret Service) is available. "
                                                 "Nothing was saved."));
        break;
    case AuthService::KeyWrite::Saved:
        setError({});
        // Reported when the user goes from no key to a key or back, not per keystroke.
        if (m_hasKey == text.isEmpty()) {
            m_hasKey = !text.isEmpty();
            if (m_track)
                m_track(AnalyticsEvent::settingsByokEnabled(m_hasKey));
        }
        break;
    }
    m_text = text;
    Q_EMIT apiKeyTextChanged();
    refreshStatus();
}

void IntegrationsSettingsModel::refreshStatus()
{
    // The key an analysis would use now, wherever it is kept.
    const bool usesCloud = m_auth.userCloudAPIKey().has_value();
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
