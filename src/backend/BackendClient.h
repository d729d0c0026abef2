#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QNetworkRequest;

namespace brisolt {

class UserDefaults;

// The one HTTP client of our backend: relayed model calls, the credits balance
// and checkout pages. A small value: copies are independent and hold no state
// between calls.
class BackendClient {
public:
    struct AuthHeader {
        QString name;
        QString value;
        friend bool operator==(const AuthHeader &, const AuthHeader &) = default;
    };
    // Nothing means the user is not signed in. Called on the GUI thread.
    using AuthProvider = std::function<std::optional<AuthHeader>()>;
    // Waits between attempts. Tests swap it so that retries cost no time.
    using Sleeper = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    struct BackendError {
        enum class Kind {
            rateLimited,
            clientError,
            serverError,
            transport,
            decoding,
            unauthenticated,
            authExpired,
            insufficientCredits,
        };

        Kind kind = Kind::transport;
        std::optional<double> retryAfter; // rateLimited
        qint64 status = 0;                // clientError, serverError
        QString body;                     // clientError, serverError
        QString underlying;               // transport, decoding: the cause in words

        static BackendError rateLimited(std::optional<double> retryAfter);
        static BackendError clientError(qint64 status, QString body);
        static BackendError serverError(qint64 status, QString body);
        static BackendError transport(QString underlying);
        static BackendError decoding(QString underlying);
        static BackendError unauthenticated();
        static BackendError authExpired();
        static BackendError insufficientCredits();

        // The text shown to the user.
        QString errorDescription() const;
        // The same text with the response body kept out of the log.
        QString logDescription() const;
        // Server failures and failures in transit may pass; the rest will not.
        bool isRetryable() const { return kind == Kind::serverError || kind == Kind::transport; }

        friend bool operator==(const BackendError &, const BackendError &) = default;
    };

    // Either the call's value or the error it ended with; backend calls never throw.
    template<class T>
    class Result {
    public:
        Result()
            : m_value(BackendError{})
        {
        }
        Result(T value)
            : m_value(std::move(value))
        {
        }
        Result(BackendError error)
            : m_value(std::move(error))
        {
        }
        bool ok() const { return m_value.index() == 0; }
        const T &value() const { return std::get<0>(m_value); }
        T &value() { return std::get<0>(m_value); }
        const BackendError &error() const { return std::get<1>(m_value); }

    private:
        std::variant<T, BackendError> m_value;
    };

    struct CheckoutSession {
        QString url; // not parsed yet: the caller decides what it accepts
        QString sessionId;
        static std::optional<CheckoutSession> fromJson(const QByteArray &json, QString *error);
        friend bool operator==(const CheckoutSession &, const CheckoutSession &) = default;
    };

    // Strict readers for response records: a missing key or a value of the
    // wrong type is an error, keys nobody asked for are ignored.
    struct Json {
        static std::optional<QJsonObject> object(const QByteArray &json, QString *error);
        static std::optional<QString> string(const QJsonObject &object, const QString &key, QString *error);
        static std::optional<qint64> integer(const QJsonObject &object, const QString &key, QString *error);
    };

    static constexpr int kMaxAttempts = 3;

    // session: null means the process-wide network access manager.
    BackendClient(QUrl baseURL, AuthProvider authProvider, QNetworkAccessManager *session = nullptr, Sleeper sleep = {});

    static const BackendClient &shared();
    // The signed-in user's header, read from the account session.
    static AuthProvider defaultAuthProvider();
    // The address fixed at build time; builds with developer switches let the
    // defaults key "brisolt.backendBaseURL" point a running program elsewhere.
    static QUrl configuredBaseURL(const UserDefaults &defaults);

    QUrl baseURL() const { return m_baseURL; }

    QCoro::Task<Result<CheckoutSession>> createCheckoutSession() const;
    QCoro::Task<Result<QByteArray>> route(QByteArray body, QString idempotencyKey) const;

    // T provides static std::optional<T> fromJson(const QByteArray &, QString *error).
    template<class T>
    QCoro::Task<Result<T>> get(QString path) const
    {
        return performDecoded<T>(*this, getCall(std::move(path)));
    }

    // One attempt: the body of a 2xx response, or the error its status means.
    QCoro::Task<Result<QByteArray>> send(QNetworkRequest request, QByteArray method, QByteArray body) const;
    QCoro::Task<Result<QByteArray>> withRetry(int maxAttempts, std::function<QCoro::Task<Result<QByteArray>>()> operation) const;

    // The whole text as a C-locale decimal number, or nothing: no blanks
    // around it, nothing after it, and nothing that is not finite.
    static std::optional<double> parseDecimal(const QString &text);

private:
    struct Call {
        QByteArray method;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headersBeforeAuth;
        QList<QPair<QByteArray, QByteArray>> headersAfterAuth;
        QByteArray body;
        std::chrono::milliseconds timeout;
    };

    static Call getCall(QString path);
    static Call checkoutCall();
    static Call routeCall(QByteArray body, QString idempotencyKey);
    static QCoro::Task<Result<QByteArray>> perform(BackendClient self, Call call);
    static QCoro::Task<Result<QByteArray>> sendOnce(BackendClient self, QNetworkRequest request, QByteArray method, QByteArray body);
    static QCoro::Task<Result<QByteArray>> retrying(Sleeper sleep, int maxAttempts,
                                                    std::function<QCoro::Task<Result<QByteArray>>()> operation);

    // Decoding follows the retries, so a body that does not decode is never retried.
    template<class T>
    static QCoro::Task<Result<T>> performDecoded(BackendClient self, Call call)
    {
        Result<QByteArray> bytes = co_await perform(self, call);
        if (!bytes.ok())
            co_return bytes.error();
        QString error;
        std::optional<T> decoded = T::fromJson(bytes.value(), &error);
        if (!decoded)
            co_return BackendError::decoding(error);
        co_return std::move(*decoded);
    }

    QUrl m_baseURL;
    AuthProvider m_authProvider;
    QNetworkAccessManager *m_session;
    Sleeper m_sleep;
};

} // namespace brisolt
