/*
 * Queues analytics events and posts them as JSON batches to the host's batch endpoint. capture()
 * builds each event from the super properties, a distinct id and a timestamp. It flushes once the
 * queue reaches flushAt, or else when a single-shot timer fires; captureImmediately() posts one
 * event alone. Opt-out persists in the user defaults and clears the queue. A generation counter
 * keeps replies sent before an opt-out from requeuing their batch. flushAndWait() spins a local
 * event loop until the in-flight replies finish or the wait runs out.
 */
#include "AnalyticsClient.h"

#include "ReportingEndpoint.h"

#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace brisolt {

namespace {

// The batch endpoint of a configured host, or an invalid URL when nothing may be sent.
QUrl batchEndpoint(const QString &configuredHost, const QString &token)
{
    const QString host = configuredHost.trimmed();
    if (host.isEmpty() || token.trimmed().isEmpty())
        return {};
    QUrl url(host.contains(QLatin1String("://")) ? host : QStringLiteral("https://") + host);
    if (!isSecureOrLocal(url))
        return {};
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("batch/"));
    // Query, fragment and user info from the configured host are dropped from every request.
    url.setQuery(QString());
    url.setFragment(QString());
    url.setUserInfo(QString());
    return url;
}

QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace

AnalyticsClient::AnalyticsClient(UserDefaults &defaults, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
{
    // Read at construction, before setup(), so an opt-out persists across runs.
    m_optedOut = m_defaults.boolValue(QString::fromLatin1(kOptedOutKey));
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &AnalyticsClient::flush);
}

AnalyticsClient::~AnalyticsClient() = default;

void AnalyticsClient::setup(const Configuration &configuration)
{
    // Only the first configuration counts; later setup calls are ignored.
    if (m_setUp)
        return;
    m_setUp = true;
    m_config = configuration;
    m_endpoint = batchEndpoint(configuration.host, configuration.token);
    if (m_endpoint.isValid()) {
        m_network = new QNetworkAccessManager(this);
        m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }
}

void AnalyticsClient::registerSuperProperties(const QJsonObject &properties)
{
    for (auto it = properties.begin(); it != properties.end(); ++it)
        m_superProperties.insert(it.key(), it.value());
}

QString AnalyticsClient::distinctId()
{
    // An identified user wins. Otherwise the stored anonymous id is used if it parses as a UUID; a
    // missing or unparsable one is replaced by a fresh UUID that is stored.
    if (!m_identifiedId.isEmpty())
        return m_identifiedId;
    const QString key = QString::fromLatin1(kAnonymousIdKey);
    if (const auto stored = m_defaults.string(key); stored && parseUuid(*stored))
        return *stored;
    const QString fresh = uuidString(QUuid::createUuid());
    m_defaults.setString(key, fresh);
    return fresh;
}

QJsonObject AnalyticsClient::makeEvent(const QString &event, const std::optional<QJsonObject> &properties)
{
    const QString id = distinctId();
    // Precedence: event properties override super properties, and distinct_id and $lib override
    // both.
    QJsonObject props = m_superProperties;
    if (properties) {
        for (auto it = properties->begin(); it != properties->end(); ++it)
            props.insert(it.key(), it.value());
    }
    props.insert(QStringLiteral("distinct_id"), id);
    props.insert(QStringLiteral("$lib"), QStringLiteral("brisolt"));
    // Before identify() under IdentifiedOnly, events are marked so they create no person profile.
    if (m_config.personProfiles == PersonProfiles::IdentifiedOnly && m_identifiedId.isEmpty())
        props.insert(QStringLiteral("$process_person_profile"), false);
    return QJsonObject{{QStringLiteral("event"), event},
                       {QStringLiteral("distinct_id"), id},
                       {QStringLiteral("properties"), props},
                       {QStringLiteral("timestamp"), isoTime(m_clock.nowMs())},
                       {QStringLiteral("uuid"), uuidString(QUuid::createUuid())}};
}

void AnalyticsClient::capture(const QString &event, const std::optional<QJsonObject> &properties)
{
    if (!m_setUp || m_optedOut || !isEnabled())
        return;
    m_queue.append(makeEvent(event, properties));
    // Drops the oldest events first; with a limit of 3 and 3 queued, a fourth pushes out the
    // first.
    while (m_queue.size() > m_config.maxQueueSize)
        m_queue.removeFirst();
    // The timer starts only if it is idle, so the interval counts from the oldest unsent event,
    // not the newest.
    if (m_queue.size() >= m_config.flushAt)
        flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start(m_config.flushIntervalMs);
}

void AnalyticsClient::captureImmediately(const QString &event, const std::optional<QJsonObject> &properties)
{
    if (!m_setUp || m_optedOut || !isEnabled())
        return;
    // Bypasses the queue, so a following optOut() cannot clear it; a failed send is not requeued.
    send({makeEvent(event, properties)}, false);
}

void AnalyticsClient::identify(const QString &userId)
{
    if (!m_setUp || userId.isEmpty() || !isEnabled())
        return;
    // Read before the id is replaced; $identify links the anonymous id to the user and is skipped
    // when they are equal.
    const QString anonymous = distinctId();
    m_identifiedId = userId;
    if (anonymous != userId)
        capture(QStringLiteral("$identify"), QJsonObject{{QStringLiteral("$anon_distinct_id"), anonymous}});
}

void AnalyticsClient::optIn()
{
    m_optedOut = false;
    m_defaults.setBool(QString::fromLatin1(kOptedOutKey), false);
}

void AnalyticsClient::optOut()
{
    m_optedOut = true;
    m_defaults.setBool(QString::fromLatin1(kOptedOutKey), true);
    m_queue.clear();
    m_flushTimer.stop();
    // Replies already in flight see a changed generation and do not requeue their batch.
    ++m_generation;
}

void AnalyticsClient::flush()
{
    m_flushTimer.stop();
    if (m_queue.isEmpty() || !m_network)
        return;
    // The queue is emptied first, so events captured while sending go into the next batch.
    const QList<QJsonObject> batch = std::exchange(m_queue, {});
    send(batch, true);
}

void AnalyticsClient::flushAndWait(int timeoutMs)
{
    flush();
    // Returns without spinning a loop when no reply is outstanding.
    if (m_inFlight == 0)
        return;
    QEventLoop loop;
    // Quits only when the last outstanding reply is in; the single-shot timer caps the wait.
    connect(this, &AnalyticsClient::requestFinished, &loop, [this, &loop] {
        if (m_inFlight == 0)
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void AnalyticsClient::send(const QList<QJsonObject> &batch, bool requeueOnFailure)
{
    if (!m_network || batch.isEmpty())
        return;
    QJsonArray events;
    for (const QJsonObject &e : batch)
        events.append(e);
    const QJsonObject body{{QStringLiteral("api_key"), m_config.token},
                           {QStringLiteral("batch"), events},
                           {QStringLiteral("sent_at"), isoTime(m_clock.nowMs())}};

    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A transfer that stalls for 30 seconds is aborted and arrives with status 0, which counts as
    // transient.
    request.setTransferTimeout(30'000);
    QNetworkReply *reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    ++m_inFlight;
    // Captured now and compared when the reply arrives, to detect an opt-out in between.
    const quint64 generation = m_generation;
    connect(reply, &QNetworkReply::finished, this, [this, reply, batch, requeueOnFailure, generation] {
        reply->deleteLater();
        --m_inFlight;
        // The status is 0 when no HTTP answer arrived at all.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Unreachable, overloaded or failing service: try again with the next
        // batch, unless the user has opted out meanwhile. A refusal (4xx) is final.
        const bool transient = status == 0 || status == 429 || status >= 500;
        if (transient && requeueOnFailure && generation == m_generation && !m_optedOut) {
            // The failed batch goes back ahead of newer events to keep their order; trimming then
            // drops its oldest events first.
            m_queue = batch + m_queue;
            while (m_queue.size() > m_config.maxQueueSize)
                m_queue.removeFirst();
            if (!m_flushTimer.isActive())
                m_flushTimer.start(m_config.flushIntervalMs);
        }
        // Emitted for every reply so that flushAndWait() can recheck m_inFlight.
        Q_EMIT requestFinished();
    });
}

} // namespace brisolt
