#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace brisolt {

// One HTTP exchange read into memory, with an optional deadline for the
// entire call. A transfer time-out only notices silence, so a peer that
// trickles bytes could otherwise hold a call open for ever.
class NetworkCall {
public:
    // The most of an answer that is read. Every peer of the program answers in
    // a few kilobytes (a classification, a model list, a balance); anything
    // longer is a faulty peer, and is not worth the memory or the time.
    static constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

    struct Reply {
        enum class Kind {
            http,      // an HTTP answer: status and body are set
            notHTTP,   // the exchange ended without an HTTP status
            transport, // no answer: connection failure, deadline passed, …
        };
        Kind kind = Kind::transport;
        int status = 0;
        QByteArray body;
        QString error; // transport: the cause in words
        bool timedOut = false;
        // http: the answer was longer than the limit. body holds its start;
        // the rest was never read.
        bool tooLarge = false;
    };

    // The program's network access manager for calls of the GUI thread, made
    // on first use; every call shares its connections.
    static QNetworkAccessManager &sharedSession();
    // The program's end, on the GUI thread: destroys that manager, and with it
    // its HTTP thread (joined, within Qt's own bound) and the replies still
    // out, whose callers are never resumed. A later call makes a new one.
    static void endSharedSession();

    // deadline zero or below: no limit. session null: the shared one.
    static QCoro::Task<Reply> send(QNetworkAccessManager *session, QNetworkRequest request, QByteArray method, QByteArray body,
                                   std::chrono::milliseconds deadline, qint64 maxBytes = kMaxReplyBytes);
};

// Reads a reply's body as it arrives, up to a limit. A reply that announces
// or brings more is aborted at once, so whatever a peer sends costs no more
// memory than the limit. Attach it right after the request is sent.
class BoundedBody {
public:
    static std::shared_ptr<BoundedBody> attach(QNetworkReply *reply, qint64 limit = NetworkCall::kMaxReplyBytes);

    // Once the reply has finished: what was read, never more than the limit.
    QByteArray take(QNetworkReply *reply);
    bool exceeded() const { return m_exceeded; }
    qint64 limit() const { return m_limit; }

private:
    explicit BoundedBody(qint64 limit)
        : m_limit(limit)
    {
    }
    void announced(QNetworkReply *reply);
    void read(QNetworkReply *reply);
    void exceed(QNetworkReply *reply);

    QByteArray m_body;
    qint64 m_limit;
    bool m_exceeded = false;
};

} // namespace brisolt
