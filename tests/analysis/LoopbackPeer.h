#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace brisolt::test {

// An HTTP peer on 127.0.0.1 that answers each path from a script and keeps
// every request it saw.
class LoopbackPeer {
public:
    // Headers keep arrival order, original case and duplicates.
    struct Request {
        QByteArray method;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // Returns the first match, ignoring case. A missing header and an empty value both give an
        // empty array.
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &[key, value] : headers) {
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            }
            return {};
        }
        // Counts repeats, e.g. two "Accept" lines give 2.
        int headerCount(const QByteArray &name) const
        {
            int n = 0;
            for (const auto &[key, value] : headers)
                n += key.compare(name, Qt::CaseInsensitive) == 0;
            return n;
        }
    };
    struct Response {
        int status = 200;
        QByteArray body;
        // The JSON content type is a default; a Response that lists its own headers replaces it
        // entirely.
        QList<QPair<QByteArray, QByteArray>> headers = {{"content-type", "application/json"}};
    };
    using Handler = std::function<Response(const Request &)>;

    // Port 0 lets the OS pick a free port. listen() returns the port, or 0 on failure, which
    // isListening() checks.
    LoopbackPeer() { m_port = m_server.listen(QHostAddress::LocalHost, 0); }

    bool isListening() const { return m_port != 0; }
    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

    void on(const QString &path, Handler handler)
    {
        m_server.route(path, [this, handler](const QHttpServerRequest &request) {
            Request seen{methodName(request.method()), request.url().path(), request.headers(), request.body()};
            // The request is recorded before the handler runs, so a handler reading requests()
            // already sees its own request.
            m_requests.append(seen);
            const Response r = handler(seen);
            // The status int is cast straight through, so any scripted number is sent.
            QHttpServerResponse response(r.body, static_cast<QHttpServerResponse::StatusCode>(r.status));
            for (const auto &[name, value] : r.headers)
                response.setHeader(name, value);
            return response;
        });
    }
    void on(const QString &path, Response fixed)
    {
        // Every request to this path receives a copy of the same response.
        on(path, [fixed](const Request &) { return fixed; });
    }

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requests(const QString &path) const
    {
        QList<Request> matching;
        for (const Request &r : m_requests) {
            // Matches the exact path only; the query string is not part of url().path().
            if (r.path == path)
                matching.append(r);
        }
        return matching;
    }

private:
    static QByteArray methodName(QHttpServerRequest::Method method)
    {
        switch (method) {
        case QHttpServerRequest::Method::Get: return "GET";
        case QHttpServerRequest::Method::Post: return "POST";
        case QHttpServerRequest::Method::Put: return "PUT";
        case QHttpServerRequest::Method::Delete: return "DELETE";
        // Methods not listed are recorded as "OTHER".
        default: return "OTHER";
        }
    }

    QHttpServer m_server;
    quint16 m_port = 0;
    QList<Request> m_requests;
};

// A peer that accepts connections and then answers too slowly: nothing at all,
// or a started answer trickled out a byte at a time so that the line is never
// silent for long.
class SlowPeer {
public:
    enum class Mode { silent, trickle };

    explicit SlowPeer(Mode mode) : m_mode(mode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // Takes every pending connection, since one signal may stand for several.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // In silent mode the socket stays open and nothing is ever written to it.
                if (m_mode == Mode::silent)
                    continue;
                // The announced 100000 bytes arrive at one space every 50 ms, i.e. 20 bytes per
                // second, about 5000 s in all.
                socket->write("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 100000\r\n\r\n");
                // Parenting the timer to the socket deletes it together with the socket.
                auto *timer = new QTimer(socket);
                QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
                timer->start(50);
            }
        });
    }
    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    Mode m_mode;
    QTcpServer m_server;
};

// A port on 127.0.0.1 that nothing listens on.
inline QUrl closedPortURL()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    // Closing releases the port, so the URL points at a port that nothing listens on.
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

} // namespace brisolt::test
