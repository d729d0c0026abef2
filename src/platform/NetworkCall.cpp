#include "platform/NetworkCall.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace brisolt {

namespace {

struct DeleteLater {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

// Ends a reply from outside the signal being handled: aborting finishes the
// reply, which resumes the coroutine waiting on it.
void abortSoon(QNetworkReply *reply)
{
    // Dropped with the reply if it goes first.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// What is learned about one exchange while it runs. Set up by a plain
// function: the coroutine itself makes no lambda that captures.
struct Watch {
    std::shared_ptr<BoundedBody> body;
    std::shared_ptr<bool> timedOut = std::make_shared<bool>(false);
    QPointer<QTimer> deadline;
};

Watch watch(QNetworkReply *reply, std::chrono::milliseconds deadline, qint64 maxBytes)
{
    Watch w;
    w.body = BoundedBody::attach(reply, maxBytes);
    if (deadline.count() > 0) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        const std::shared_ptr<bool> timedOut = w.timedOut;
        QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
            *timedOut = true;
            abortSoon(reply);
        });
        timer->start(deadline);
        w.deadline = timer;
    }
    return w;
}

} // namespace

std::shared_ptr<BoundedBody> BoundedBody::attach(QNetworkReply *reply, qint64 limit)
{
    std::shared_ptr<BoundedBody> body(new BoundedBody(limit));
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, body] { body->announced(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body] { body->read(reply); });
    return body;
}

void BoundedBody::announced(QNetworkReply *reply)
{
    // A length said up front is believed: nothing of it is fetched.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_limit)
        exceed(reply);
}

void BoundedBody::read(QNetworkReply *reply)
{
    while (!m_exceeded && reply->bytesAvailable() > 0) {
        m_body += reply->read(m_limit - m_body.size() + 1);
        if (m_body.size() > m_limit)
            exceed(reply);
    }
}

void BoundedBody::exceed(QNetworkReply *reply)
{
    if (m_exceeded)
        return;
    m_exceeded = true;
    if (m_body.size() > m_limit)
        m_body.truncate(m_limit);
    abortSoon(reply);
}

QByteArray BoundedBody::take(QNetworkReply *reply)
{
    read(reply);
    return std::exchange(m_body, {});
}

namespace {

// Not a static object: one destroyed after main() would join its thread then.
QNetworkAccessManager *g_sharedSession = nullptr;

} // namespace

QNetworkAccessManager &NetworkCall::sharedSession()
{
    if (!g_sharedSession)
        g_sharedSession = new QNetworkAccessManager;
    return *g_sharedSession;
}

void NetworkCall::endSharedSession()
{
    delete std::exchange(g_sharedSession, nullptr);
}

QCoro::Task<NetworkCall::Reply> NetworkCall::send(QNetworkAccessManager *session, QNetworkRequest request, QByteArray method,
                                                  QByteArray body, std::chrono::milliseconds deadline, qint64 maxBytes)
{
    QNetworkAccessManager &manager = session ? *session : sharedSession();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(body.isEmpty() && method == "GET" ? manager.get(request)
                                                                                        : manager.sendCustomRequest(request, method, body));
    const Watch exchange = watch(reply.get(), deadline, maxBytes);

    if (!reply->isFinished())
        co_await reply.get();
    if (exchange.deadline)
        exchange.deadline->stop();

    Reply result;
    // Qt also flags 4xx and 5xx answers as errors: the status decides first.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (exchange.body->exceeded() && status.isValid()) {
        result.kind = Reply::Kind::http;
        result.status = status.toInt();
        result.body = exchange.body->take(reply.get());
        result.tooLarge = true;
        co_return result;
    }
    if (*exchange.timedOut) {
        result.timedOut = true;
        result.error = QStringLiteral("The request timed out after %1 s").arg(QString::number(double(deadline.count()) / 1000.0, 'g', 6));
        co_return result;
    }
    if (status.isValid()) {
        result.kind = Reply::Kind::http;
        result.status = status.toInt();
        result.body = exchange.body->take(reply.get());
        co_return result;
    }
    if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
        co_return result;
    }
    result.kind = Reply::Kind::notHTTP;
    co_return result;
}

} // namespace brisolt
