#include "platform/NetworkCall.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace brisolt {

namespace {

struct DeleteLater {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

} // namespace

QNetworkAccessManager &NetworkCall::sharedSession()
{
    static QNetworkAccessManager *session = new QNetworkAccessManager;
    return *session;
}

QCoro::Task<NetworkCall::Reply> NetworkCall::send(QNetworkAccessManager *session, QNetworkRequest request,
                                                  QByteArray method, QByteArray body,
                                                  std::chrono::milliseconds deadline)
{
    QNetworkAccessManager &manager = session ? *session : sharedSession();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        body.isEmpty() && method == "GET" ? manager.get(request) : manager.sendCustomRequest(request, method, body));

    auto timedOut = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QPointer<QNetworkReply> guarded(reply.get());
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [guarded, timedOut] {
        *timedOut = true;
        // Aborting finishes the reply, which resumes the waiting coroutine;
        // let that happen outside the timer's own signal.
        QMetaObject::invokeMethod(guarded, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    if (deadline.count() > 0)
        timer.start(deadline);

    if (!reply->isFinished())
        co_await reply.get();
    timer.stop();

    Reply result;
    if (*timedOut) {
        result.timedOut = true;
        result.error = QStringLiteral("The request timed out after %1 s")
                           .arg(QString::number(double(deadline.count()) / 1000.0, 'g', 6));
        co_return result;
    }
    // Qt also flags 4xx and 5xx answers as errors: the status decides first.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        result.kind = Reply::Kind::http;
        result.status = status.toInt();
        result.body = reply->readAll();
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
