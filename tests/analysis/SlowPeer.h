#pragma once

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace brisolt::test {

// A peer that accepts connections and then answers badly: nothing at all, a
// started answer trickled out a byte at a time so that the line is never
// silent for long, or an answer of unannounced length that never ends.
class SlowPeer {
public:
    enum class Mode { silent, trickle, flood };

    explicit SlowPeer(Mode mode) : m_mode(mode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                if (m_quick.isEmpty()) {
                    beSlow(socket);
                    continue;
                }
                // Wait for the request line to see whether this path answers at once.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (socket->property("seen").toBool() || !socket->canReadLine())
                        return;
                    socket->setProperty("seen", true);
                    const QList<QByteArray> requestLine = socket->readLine().split(' ');
                    const QByteArray path = requestLine.value(1);
                    if (!m_quick.contains(path)) {
                        beSlow(socket);
                        return;
                    }
                    const QByteArray body = m_quick.value(path);
                    socket->write("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nconnection: close\r\ncontent-length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    // This path answers 200 with the body at once; every other path is slow.
    void answerAtOnce(const QByteArray &path, const QByteArray &body) { m_quick.insert(path, body); }

private:
    void beSlow(QTcpSocket *socket)
    {
        if (m_mode == Mode::silent)
            return;
        if (m_mode == Mode::flood) {
            socket->write("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nconnection: close\r\n\r\n{\"content\":\"");
            const QByteArray chunk(64 * 1024, 'x');
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
                if (socket->bytesToWrite() < chunk.size())
                    socket->write(chunk);
            });
            socket->write(chunk);
            return;
        }
        socket->write("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 100000\r\n\r\n");
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(50);
    }

    Mode m_mode;
    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_quick;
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
