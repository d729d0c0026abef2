#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>

class QNetworkAccessManager;

namespace brisolt {

// One HTTP exchange read whole into memory, with an optional deadline for the
// entire call. A transfer time-out only notices silence, so a peer that
// trickles bytes could otherwise hold a call open for ever.
class NetworkCall {
public:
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
    };

    // The process-wide network access manager, kept for the life of the process.
    static QNetworkAccessManager &sharedSession();

    // deadline zero or below: no limit. session null: the shared one.
    static QCoro::Task<Reply> send(QNetworkAccessManager *session, QNetworkRequest request, QByteArray method,
                                   QByteArray body, std::chrono::milliseconds deadline);
};

} // namespace brisolt
