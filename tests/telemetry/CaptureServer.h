/*
 * Serves loopback HTTP on a port the OS picks, with one route per given path. Each handler appends
 * the request to the public requests list and replies "{}" with the next status taken from
 * statuses. Tests therefore queue statuses before the call and read requests after it.
 */
#pragma once

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QUrl>

namespace brisolt::test {

// A loopback HTTP peer that records every request on the given paths and
// answers with scripted status codes (200 once the script runs out).
class CaptureServer {
public:
    struct Request {
        QByteArray path;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers) {
                // Names match case-insensitively and the first matching header wins; a missing
                // header gives an empty array.
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            }
            return {};
        }
    };

    explicit CaptureServer(const QStringList &paths)
    {
        for (const QString &path : paths) {
            m_server.route(path, [this](const QHttpServerRequest &request) {
                requests.append({request.url().path().toUtf8(), request.body(), request.headers()});
                // With statuses {503}, the first hit gets 503 and every later one gets 200.
                const int status = statuses.isEmpty() ? 200 : statuses.takeFirst();
                return QHttpServerResponse(QByteArray("{}"), QHttpServerResponder::StatusCode(status));
            });
        }
        // Port 0 lets the OS choose; listen gives 0 on failure, which isListening reports.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    bool isListening() const { return m_port != 0; }

    QList<Request> requests;
    QList<int> statuses;

private:
    QHttpServer m_server;
    quint16 m_port = 0;
};

} // namespace brisolt::test
