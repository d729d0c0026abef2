/*
 * Provides a hand-written HTTP server that plays the Messages API for tests. Bytes from each
 * socket collect in a per-socket buffer until the headers and the announced body are complete. The
 * request is then recorded in `requests` and either answered at once or, while holding, parked
 * until release(). Each answer takes the next response from the script, unless the conversation
 * has an unanswered tool call, in which case the answer is 400. Each answer closes the connection,
 * so every connection carries exactly one request.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <utility>

namespace brisolt::test {

// A Messages API on 127.0.0.1 that writes its own status lines, so that odd
// statuses (199, 529) reach the client exactly as scripted. Like the real one,
// it refuses with 400 a conversation in which a tool call of the model goes
// unanswered by the next user turn.
class MessagesPeer {
public:
    // Header names are lowercased and stored in a hash, so a repeated header keeps only its last
    // value.
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        // A body that is not a JSON object yields an empty object.
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };
    struct Response {
        int status = 200;
        QByteArray body;
    };
    using Handler = std::function<Response(const Request &)>;

    MessagesPeer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Sockets are deleted after the client disconnects, which turns held QPointers to
                // null.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readFrom(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    // Each request is answered by the next scripted response; the last one repeats.
    void script(QList<Response> responses) { m_script = std::move(responses); }
    // Replaces the whole script with a single response that repeats for every request.
    void respond(int status, QByteArray body) { m_script = {Response{status, std::move(body)}}; }
    // Extra headers accumulate and are added to every later answer; nothing removes them.
    void setExtraHeader(QByteArray name, QByteArray value) { m_extraHeaders.append({std::move(name), std::move(value)}); }
    // Holds every answer back until release().
    void setHolding(bool hold) { m_holding = hold; }
    void release()
    {
        m_holding = false;
        // m_held is emptied before answering, and holding is already off. Held requests take
        // script responses in the order they arrived; sockets that are already gone are skipped.
        const auto held = std::exchange(m_held, {});
        for (const auto &[socket, request] : held) {
            if (socket)
                answer(socket, request);
        }
    }
    int heldCount() const { return int(m_held.size()); }

    QList<Request> requests;

    // A reply of the model holding the given content blocks.
    static QByteArray reply(const QJsonArray &content, const QJsonObject &extra = {})
    {
        // "content" is inserted after the extra fields, so it overrides any "content" given in
        // `extra`.
        QJsonObject object = extra;
        object.insert(QStringLiteral("content"), content);
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    static QJsonObject text(const QString &text)
    {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
    }
    static QJsonObject toolUse(const QString &id, const QJsonObject &input)
    {
        // The tool name is always propose_capsules.
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("name"), QStringLiteral("propose_capsules")},
                           {QStringLiteral("input"), input}};
    }

    // The unanswered tool call of a conversation, or nothing when each is answered.
    static QString unansweredToolUse(const QJsonArray &messages)
    {
        // Only the message right after each assistant turn is checked for answers.
        // [assistant{tool_use a}, user{tool_result a}] gives empty; without that result it gives
        // "a". Only the first unanswered id is returned.
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const QJsonObject message = messages.at(i).toObject();
            if (message.value(QStringLiteral("role")).toString() != u"assistant")
                continue;
            QStringList answered;
            if (i + 1 < messages.size()) {
                // The role of the following message is not checked; only its tool_result blocks
                // count.
                for (const QJsonValue &block : messages.at(i + 1).toObject().value(QStringLiteral("content")).toArray()) {
                    if (block.toObject().value(QStringLiteral("type")).toString() == u"tool_result")
                        answered.append(block.toObject().value(QStringLiteral("tool_use_id")).toString());
                }
            } else {
                continue; // the model's own last turn needs no answer yet
            }
            for (const QJsonValue &block : message.value(QStringLiteral("content")).toArray()) {
                const QJsonObject b = block.toObject();
                if (b.value(QStringLiteral("type")).toString() == u"tool_use"
                    && !answered.contains(b.value(QStringLiteral("id")).toString()))
                    return b.value(QStringLiteral("id")).toString();
            }
        }
        return {};
    }

private:
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // Nothing is parsed until the blank line that ends the headers has arrived.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        // The headers are split on LF and each line is trimmed, which removes the CR.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing Content-Length counts as 0. With headers ending at 120 and a length of 50, the
        // buffer must hold 174 bytes.
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        // Requests are recorded on arrival, whether they are answered now or held.
        requests.append(request);
        if (m_holding)
            m_held.append({QPointer<QTcpSocket>(socket), request});
        else
            answer(socket, request);
    }

    void answer(QTcpSocket *socket, const Request &request)
    {
        // An empty script answers 404 with an empty body. The last scripted response is never
        // removed, so it repeats.
        Response response = m_script.isEmpty() ? Response{404, {}} : m_script.first();
        if (m_script.size() > 1)
            m_script.removeFirst();
        // The tool-call check overrides the scripted response, but that response is still consumed
        // from the script.
        const QString unanswered = unansweredToolUse(request.json().value(QStringLiteral("messages")).toArray());
        if (!unanswered.isEmpty())
            response = Response{400, R"({"type":"error","error":{"type":"invalid_request_error","message":"tool_use ids were found without tool_result blocks"}})"};
        // The status is written as given, with the reason phrase always "Scripted", so even
        // unusual codes reach the client unchanged.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
        head += "Content-Type: application/json\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        for (const auto &[name, value] : m_extraHeaders)
            head += name + ": " + value + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + response.body);
        // disconnectFromHost() waits until pending data is written, then closes.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Response> m_script;
    QList<std::pair<QByteArray, QByteArray>> m_extraHeaders;
    bool m_holding = false;
    QList<std::pair<QPointer<QTcpSocket>, Request>> m_held;
};

} // namespace brisolt::test
