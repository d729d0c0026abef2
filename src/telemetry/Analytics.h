#pragma once

#include "AnalyticsEvent.h"

#include <QJsonObject>
#include <QString>
#include <chrono>
#include <functional>

namespace brisolt {

class AnalyticsClient;

// The product-analytics layer of the whole program. Call it from the main
// thread; nothing here fails or reports:
//
//     Analytics::track(AnalyticsEvent::shotRouted(RouteDestination::Capsule, true, RoutePath::Hud, capsule.id));
//
// An event goes out only once Analytics::start() has run and while the user is
// opted in (PreferencesService::shared().analyticsOptedIn()); anything tracked
// before or while opted out is dropped for good, never queued for later.
namespace Analytics {

// Sets up the client once (a second call does nothing) and registers the
// "$geoip_disable" super property that every later event carries.
void start();
bool isStarted();
void track(const AnalyticsEvent &event);
// Sent as one "$set" event whose "$set" property holds the whole dictionary.
void setPersonProperties(const QJsonObject &properties);
// Called by the preferences each time analyticsOptedIn is assigned: opts the
// client in or out and reports the change, before opting out / after opting in.
void setOptedIn(bool optedIn);
// Ties later events to a signed-in user; only while started and opted in.
void identify(const QString &userId);
// At quit: sends what is queued, waiting at most `flushWithin` for the
// answers, then destroys the program's client. Later calls are dropped.
void end(std::chrono::milliseconds flushWithin);

} // namespace Analytics

// The object behind Analytics::, over a client of its own choosing: tests build
// one over a client pointed at a loopback server and their own opt-in reading.
class AnalyticsService {
public:
    AnalyticsService(AnalyticsClient &client, QString host, QString token, std::function<bool()> optedIn);

    // The one the program uses: host and token fixed when it was built, the
    // choice read from the shared preferences at each call.
    static AnalyticsService &shared();

    void start();
    bool isStarted() const { return m_started; }
    void track(const AnalyticsEvent &event);
    void setPersonProperties(const QJsonObject &properties);
    void setOptedIn(bool optedIn);
    void identify(const QString &userId);
    // Flushes within the time given; from then on the client is left alone.
    void end(std::chrono::milliseconds flushWithin);

    AnalyticsClient &client() const { return m_client; }

private:
    bool gatesPass() const;

    AnalyticsClient &m_client;
    QString m_host;
    QString m_token;
    std::function<bool()> m_optedIn;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace brisolt
