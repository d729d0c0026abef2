/*
 * Gates an analytics client behind three conditions: started, not yet ended, and opted in. The
 * free Analytics functions forward to one lazily built shared service. Its client is
 * heap-allocated so that end() can delete it. Host and token come from build macros and are empty
 * when undefined; an empty host or token leaves the client with no endpoint, so nothing is sent.
 */
#include "Analytics.h"

#include "AnalyticsClient.h"
#include "platform/UserDefaults.h"

#include <utility>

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

namespace {

// The program's client, until Analytics::end() destroys it.
AnalyticsClient *g_client = nullptr;

} // namespace

AnalyticsService &AnalyticsService::shared()
{
    // A static local, so the client and service are built once, on the first call.
    static AnalyticsService service = [] {
        g_client = new AnalyticsClient(UserDefaults::standard());
        QString host = QStringLiteral(BRISOLT_ANALYTICS_HOST);
        QString token = QStringLiteral(BRISOLT_ANALYTICS_TOKEN);
#ifdef BRISOLT_DEVELOPER_SWITCHES
        // BRISOLT_DEVELOPER_ANALYTICS_HOST: events go to a stand-in host.
        if (const QString standIn = qEnvironmentVariable("BRISOLT_DEVELOPER_ANALYTICS_HOST"); !standIn.isEmpty()) {
            host = standIn;
            // The developer host is paired with a fixed non-empty token so its endpoint can be
            // valid.
            token = QStringLiteral("developer");
        }
#endif
        return AnalyticsService(*g_client, host, token, [] { return PreferencesService::shared().analyticsOptedIn(); });
    }();
    return service;
}

void AnalyticsService::end(std::chrono::milliseconds flushWithin)
{
    if (m_ended)
        return;
    // Set before flushing so that a second end(), and every later call, returns at once.
    m_ended = true;
    // Waits only if the client was set up; a zero or negative wait skips the flush.
    if (m_started && flushWithin.count() > 0)
        m_client.flushAndWait(int(flushWithin.count()));
}

void AnalyticsService::start()
{
    if (m_started || m_ended)
        return;
    AnalyticsClient::Configuration config;
    config.token = m_token;
    config.host = m_host;
    // Events are only those tracked explicitly. Before identify(), person profiles are skipped,
    // because the client marks each event with $process_person_profile false.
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
    // The opt-in reader may be empty, so it is checked before it is called.
    return m_started && !m_ended && m_optedIn && m_optedIn();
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
    // Unlike the other methods, this one ignores the opt-in gate so that the change itself is
    // reported.
    if (!m_started || m_ended)
        return;
    const AnalyticsEvent notice = AnalyticsEvent::settingsAnalyticsOptOutChanged(optedIn);
    if (optedIn) {
        // Opting in first lets the notice pass the client's own opt-out check in capture().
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
void end(std::chrono::milliseconds flushWithin)
{
    // If shared() was never called, the service is not built just to be ended.
    if (!g_client)
        return; // never made
    AnalyticsService::shared().end(flushWithin);
    // start, track, setPersonProperties, setOptedIn, identify and end all return early once the
    // service has ended, so none of them reaches the deleted client.
    delete std::exchange(g_client, nullptr);
}

} // namespace Analytics

} // namespace brisolt
