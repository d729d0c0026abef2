#pragma once

#include "platform/NetworkCall.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace brisolt {

class UserDefaults;

// The model provider's Messages API as this program reaches it: where it is,
// the headers every call carries and a POST that ends at a fixed deadline.
// The screenshot classifier and the capsule composer both call through here,
// so a changed address or version header reaches both.
//
// A small value: copy it freely. Tests build one over a loopback peer.
class MessagesAPI {
public:
    static constexpr const char *kVersion = "2023-06-01";
    // The limit of a whole call, from sending to the last byte of the answer.
    static constexpr std::chrono::milliseconds kDeadline{60'000};

    using Reply = NetworkCall::Reply;

    // session: null means the process-wide network access manager.
    explicit MessagesAPI(QUrl baseURL, std::chrono::milliseconds deadline = kDeadline, QNetworkAccessManager *session = nullptr);

    // The program's API, at the address resolved once on first use.
    static const MessagesAPI &standard();
    // The address fixed at build time; builds with developer switches let the
    // defaults key "brisolt.messagesAPIBaseURL" point a running program at a
    // local peer instead.
    static QUrl configuredBaseURL(const UserDefaults &defaults);

    QUrl baseURL() const { return m_baseURL; }
    std::chrono::milliseconds deadline() const { return m_deadline; }
    // "/v1/messages" under the base URL.
    QUrl messagesURL() const;
    // A POST request to messagesURL() with the key, version and content-type headers.
    QNetworkRequest messagesRequest(const QString &apiKey) const;

    // Sends once and waits for the whole answer or the deadline, whichever
    // comes first; never retries.
    QCoro::Task<Reply> post(QNetworkRequest request, QByteArray body) const;

private:
    QUrl m_baseURL;
    std::chrono::milliseconds m_deadline;
    QNetworkAccessManager *m_session;
};

} // namespace brisolt
