#pragma once

#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

namespace brisolt::test {

// A stand-in for an HTTP peer (our backend, the Messages API, a local model
// server) on 127.0.0.1: each path answers from a script of responses, one per
// request, and repeats its last one when the script runs out; unscripted paths
// answer 404.
class LoopbackPeer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Request {
        QString method;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const
        {
            for (const auto &[key, value] : headers)
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            return {};
        }
        bool hasHeader(const QByteArray &name) const
        {
            for (const auto &[key, value] : headers)
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        }
    };

    LoopbackPeer()
    {
        m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            Request seen{methodName(request.method()), request.url().path(), request.headers(), request.body()};
            requests.append(seen);
            QList<Response> &queue = m_script[seen.path];
            Response response = queue.isEmpty() ? Response{404, {}, {}} : queue.first();
            if (queue.size() > 1)
                queue.removeFirst();
            responder.writeStatusLine(QHttpServerResponder::StatusCode(response.status));
            for (const auto &[name, value] : response.headers)
                responder.writeHeader(name, value);
            responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
            responder.writeBody(response.body);
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    quint16 port() const { return m_port; }

    // Answers for one path, in order.
    void script(const QString &path, QList<Response> responses) { m_script[path] = std::move(responses); }
    void respond(const QString &path, int status, QByteArray body = {}, QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        m_script[path] = {Response{status, std::move(body), std::move(headers)}};
    }

    QList<Request> requestsTo(const QString &path) const
    {
        QList<Request> out;
        for (const Request &r : requests)
            if (r.path == path)
                out.append(r);
        return out;
    }

    QList<Request> requests;

private:
    static QString methodName(QHttpServerRequest::Method method)
    {
        switch (method) {
        case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
        case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
        case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
        case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
        default: return QStringLiteral("OTHER");
        }
    }

    QHttpServer m_server;
    quint16 m_port = 0;
    QHash<QString, QList<Response>> m_script;
};

} // namespace brisolt::test
