#include "Analytics.h"

#include "AnalyticsClient.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#ifndef BRISOLT_ANALYTICS_HOST
#define BRISOLT_ANALYTICS_HOST ""
#endif
#ifndef BRISOLT_ANALYTICS_TOKEN
#define BRISOLT_ANALYTICS_TOKEN ""
#endif

namespace brisolt {

AnalyticsService::AnalyticsService(AnalyticsClient &client, QString host, QString token, std::function<bool()> optedIn)
    : m_client(client)
    , m_host(std::move(host))
    , m_token(std::move(token))
    , m_optedIn(std::move(optedIn))
{
}

AnalyticsService &AnalyticsService::shared()
{
    static AnalyticsClient *client = [] {
        auto *c = new AnalyticsClient(UserDefaults::standard());
        // Whatever is still queued gets a short chance to leave when the program quits.
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, c, [c] { c->flushAndWait(2000); });
        return c;
    }();
    static AnalyticsService service(*client, QStringLiteral(BRISOLT_ANALYTICS_HOST), QStringLiteral(BRISOLT_ANALYTICS_TOKEN),
                                    [] { return PreferencesService::shared().analyticsOptedIn(); });
    return service;
}

void AnalyticsService::start()
{
    if (m_started)
        return;
    AnalyticsClient::Configuration config;
    config.token = m_token;
    config.host = m_host;
    config.captureApplicationLifecycleEvents = false;
    config.captureScreenViews = false;
    config.personProfiles = AnalyticsClient::PersonProfiles::IdentifiedOnly;
    config.sendFeatureFlagEvents = false;
    m_client.setup(config);
    m_client.registerSuperProperties({{QStringLiteral("$geoip_disable"), true}});
    m_started = true;
}

bool AnalyticsService::gatesPass() const
{
    return m_started && m_optedIn && m_optedIn();
}

void AnalyticsService::track(const AnalyticsEvent &event)
{
    const QString name = event.name();
    const std::optional<QJsonObject> properties = event.properties();
    if (!gatesPass())
        return;
    m_client.capture(name, properties);
}

void AnalyticsService::setPersonProperties(const QJsonObject &properties)
{
    if (!gatesPass())
        return;
    m_client.capture(QStringLiteral("$set"), QJsonObject{{QStringLiteral("$set"), properties}});
}

void AnalyticsService::setOptedIn(bool optedIn)
{
    if (!m_started)
        return;
    const AnalyticsEvent notice = AnalyticsEvent::settingsAnalyticsOptOutChanged(optedIn);
    if (optedIn) {
        m_client.optIn();
        m_client.capture(notice.name(), notice.properties());
    } else {
        // The notice leaves on its own before the opt-out drops the queue.
        m_client.captureImmediately(notice.name(), notice.properties());
        m_client.optOut();
    }
}

void AnalyticsService::identify(const QString &userId)
{
    if (userId.isEmpty() || !gatesPass())
        return;
    m_client.identify(userId);
}

namespace Analytics {

void start()
{
    AnalyticsService::shared().start();
}
bool isStarted()
{
    return AnalyticsService::shared().isStarted();
}
void track(const AnalyticsEvent &event)
{
    AnalyticsService::shared().track(event);
}
void setPersonProperties(const QJsonObject &properties)
{
    AnalyticsService::shared().setPersonProperties(properties);
}
void setOptedIn(bool optedIn)
{
    AnalyticsService::shared().setOptedIn(optedIn);
}
void identify(const QString &userId)
{
    AnalyticsService::shared().identify(userId);
}

} // namespace Analytics

} // namespace brisolt
