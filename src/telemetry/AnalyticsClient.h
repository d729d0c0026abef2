#pragma once

#include "platform/Clock.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace brisolt {

class UserDefaults;

// Our own product-analytics client: captured events are queued and sent in
// batches as JSON to "<host>/batch/" with the project token. It sends nothing
// when the host or the token is empty (development and CI builds), and nothing
// to a plain-http host other than this machine, so the token never travels in
// the clear. Main thread only.
class AnalyticsClient : public QObject {
    Q_OBJECT

public:
    enum class PersonProfiles { Always, IdentifiedOnly };

    struct Configuration {
        QString token;
        QString host; // "https://host[:port][/path]", or a bare host name (https is assumed)
        bool captureApplicationLifecycleEvents = true;
        bool captureScreenViews = true;
        PersonProfiles personProfiles = PersonProfiles::Always;
        bool sendFeatureFlagEvents = true;
        int flushAt = 20;             // a batch goes out once this many events wait
        int flushIntervalMs = 30'000; // ...or this long after the first of them
        int maxQueueSize = 1000;      // the oldest events go first when the service stays unreachable
    };

    AnalyticsClient(UserDefaults &defaults, Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~AnalyticsClient() override;

    // Takes the configuration for the rest of the run; a second call changes nothing.
    virtual void setup(const Configuration &configuration);
    bool isSetUp() const { return m_setUp; }
    // Whether captures can ever leave this machine with the configuration given.
    bool isEnabled() const { return m_endpoint.isValid(); }

    virtual void registerSuperProperties(const QJsonObject &properties);
    QJsonObject superProperties() const { return m_superProperties; }

    virtual void capture(const QString &event, const std::optional<QJsonObject> &properties = std::nullopt);
    // Later events belong to this user. An empty id is ignored.
    virtual void identify(const QString &distinctId);
    QString distinctId();

    // Opting out drops every queued event and every later capture until the
    // client is opted in again. The state is kept in the defaults across runs.
    virtual void optIn();
    virtual void optOut();
    bool isOptedOut() const { return m_optedOut; }

    // Sends one event at once, ahead of the queue (the notice that the user has
    // just opted out must leave before the queue is dropped).
    virtual void captureImmediately(const QString &event, const std::optional<QJsonObject> &properties);

    // Sends what is queued now, without waiting for the batch to fill.
    void flush();
    // Sends what is queued and waits, at most timeoutMs, for the answers (when the program quits).
    void flushAndWait(int timeoutMs);
    int queuedCount() const { return int(m_queue.size()); }
    int requestsInFlight() const { return m_inFlight; }

    static constexpr auto kAnonymousIdKey = "brisolt.analyticsAnonymousId";
    static constexpr auto kOptedOutKey = "brisolt.analyticsClientOptedOut";

Q_SIGNALS:
    // Every request that has finished, sent or not (tests wait on it).
    void requestFinished();

private:
    QJsonObject makeEvent(const QString &event, const std::optional<QJsonObject> &properties);
    void send(const QList<QJsonObject> &batch, bool requeueOnFailure);

    UserDefaults &m_defaults;
    Clock &m_clock;
    Configuration m_config;
    bool m_setUp = false;
    QUrl m_endpoint;
    QJsonObject m_superProperties;
    QString m_identifiedId;
    bool m_optedOut = false;
    QList<QJsonObject> m_queue;
    QTimer m_flushTimer;
    QNetworkAccessManager *m_network = nullptr;
    int m_inFlight = 0;
    quint64 m_generation = 0; // bumped on opt-out so that failed batches of before are not re-queued
};

} // namespace brisolt
