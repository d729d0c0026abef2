#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace brisolt::test {

// A stand-in for an HTTP peer (our backend, the Messages API, a local model
// server, the analytics and crash-report collectors) on 127.0.0.1. Each path
// answers from a script of responses, one per request, and repeats its last
// one when the script runs out. It writes its own status lines, so odd
// statuses (199, 529) reach the client exactly as scripted, and it can answer
// badly on purpose: late, never, or without end.
class LoopbackPeer {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    struct Response {
        int status = 200;
        QByteArray body;
        Headers headers;
    };
    struct Request {
        QString method;
        QString path;
        Headers headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const { return headerAt(name).value_or(QByteArray()); }
        bool hasHeader(const QByteArray &name) const { return headerAt(name).has_value(); }
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }

    private:
        std::optional<QByteArray> headerAt(const QByteArray &name) const
        {
            for (const auto &[key, value] : headers)
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            return std::nullopt;
        }
    };
    // How a path without a script answers: 404, or badly. `silent` says
    // nothing at all; `trickle` starts an answer and sends a byte now and then,
    // so the line is never quiet for long; `flood` sends an answer of
    // unannounced length that never ends.
    enum class Unscripted { notFound, silent, trickle, flood };

    LoopbackPeer()
    {
        m_port = m_server.listen(QHostAddress::LocalHost, 0) ? m_server.serverPort() : 0;
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readFrom(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    quint16 port() const { return m_port; }
    bool isListening() const { return m_port != 0; }

    // Answers for one path, in order.
    void script(const QString &path, QList<Response> responses) { m_script[path] = std::move(responses); }
    void respond(const QString &path, int status, QByteArray body = {}, Headers headers = {})
    {
        m_script[path] = {Response{status, std::move(body), std::move(headers)}};
    }
    // Answers, in order, for every path that has no script of its own.
    void scriptAnyPath(QList<Response> responses) { m_anyPath = std::move(responses); }
    void respondAnyPath(int status, QByteArray body = {}, Headers headers = {})
    {
        m_anyPath = {Response{status, std::move(body), std::move(headers)}};
    }
    void answerUnscripted(Unscripted how) { m_unscripted = how; }
    // A header sent with every answer.
    void addHeader(QByteArray name, QByteArray value) { m_headers.append({std::move(name), std::move(value)}); }
    // Answers this in place of the scripted answer (which is used up all the
    // same) whenever it returns one, as a peer that refuses some requests.
    void refuseWith(std::function<std::optional<Response>(const Request &)> refusal) { m_refusal = std::move(refusal); }

    // Holds every answer back until release().
    void setHolding(bool hold) { m_holding = hold; }
    void release()
    {
        m_holding = false;
        const auto held = std::exchange(m_held, {});
        for (const auto &[socket, request] : held) {
            if (socket)
                answer(socket, request);
        }
    }
    int heldCount() const { return int(m_held.size()); }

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
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = QString::fromLatin1(first.value(0));
        request.path = QUrl(QString::fromUtf8(first.value(1))).path();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        const qsizetype length = request.header("content-length").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        requests.append(request);
        if (m_holding)
            m_held.append({QPointer<QTcpSocket>(socket), request});
        else
            answer(socket, request);
    }

    void answer(QTcpSocket *socket, const Request &request)
    {
        QList<Response> &queue = m_script.contains(request.path) ? m_script[request.path] : m_anyPath;
        if (queue.isEmpty() && m_unscripted != Unscripted::notFound) {
            answerBadly(socket);
            return;
        }
        Response response = queue.isEmpty() ? Response{404, {}, {}} : queue.first();
        if (queue.size() > 1)
            queue.removeFirst();
        if (m_refusal)
            response = m_refusal(request).value_or(std::move(response));
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
        for (const auto &[name, value] : m_headers + response.headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + response.body);
        socket->disconnectFromHost();
    }

    void answerBadly(QTcpSocket *socket)
    {
        switch (m_unscripted) {
        case Unscripted::notFound:
        case Unscripted::silent: return;
        case Unscripted::trickle: {
            socket->write("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 100000\r\n\r\n");
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            timer->start(50);
            return;
        }
        case Unscripted::flood: {
            socket->write("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nconnection: close\r\n\r\n{\"content\":\"");
            const QByteArray chunk(64 * 1024, 'x');
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
                if (socket->bytesToWrite() < chunk.size())
                    socket->write(chunk);
            });
            socket->write(chunk);
            return;
        }
        }
    }

    QTcpServer m_server;
    quint16 m_port = 0;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QString, QList<Response>> m_script;
    QList<Response> m_anyPath;
    Unscripted m_unscripted = Unscripted::notFound;
    Headers m_headers;
    std::function<std::optional<Response>(const Request &)> m_refusal;
    bool m_holding = false;
    QList<std::pair<QPointer<QTcpSocket>, Request>> m_held;
};

// A port on 127.0.0.1 that nothing listens on.
inline QUrl closedPortURL()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

} // namespace brisolt::test
