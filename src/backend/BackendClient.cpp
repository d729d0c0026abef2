/*
 * Sends the backend's HTTP calls and turns every answer into a Result, never an exception. Each
 * public call builds a Call, and perform then turns it into a request: it asks the auth provider
 * for a header, joins the base address and path, and sets the headers in order. Next, retrying
 * repeats sendOnce with doubling waits while the error is retryable. sendOnce follows only
 * same-origin redirects, reads the body through BoundedBody and maps the HTTP status to an error
 * kind. The client is passed by value into the static coroutines, so a call keeps its own copy of
 * address, provider, network pointer and sleeper while it is suspended.
 */
#include "BackendClient.h"

#include "AuthService.h"
#include "app/Log.h"
#include "platform/NetworkCall.h"
#include "platform/UserDefaults.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <cmath>
#include <memory>

#ifndef BRISOLT_BACKEND_BASE_URL
// With an empty address, perform fails every call with the transport error "no backend address is
// configured", before anything is sent.
#define BRISOLT_BACKEND_BASE_URL ""
#endif

namespace brisolt {

using BackendError = BackendClient::BackendError;

// retryAfter is in seconds; sendOnce leaves it empty when the header is absent or is not a plain
// decimal.
BackendError BackendError::rateLimited(std::optional<double> retryAfter)
{
    BackendError e;
    e.kind = Kind::rateLimited;
    e.retryAfter = retryAfter;
    return e;
}

BackendError BackendError::clientError(qint64 status, QString body)
{
    BackendError e;
    e.kind = Kind::clientError;
    e.status = status;
    e.body = std::move(body);
    return e;
}

BackendError BackendError::serverError(qint64 status, QString body)
{
    // Built through clientError so status and body are filled the same way; only the kind differs.
    BackendError e = clientError(status, std::move(body));
    e.kind = Kind::serverError;
    return e;
}

BackendError BackendError::transport(QString underlying)
{
    BackendError e;
    e.kind = Kind::transport;
    e.underlying = std::move(underlying);
    return e;
}

BackendError BackendError::decoding(QString underlying)
{
    BackendError e;
    e.kind = Kind::decoding;
    e.underlying = std::move(underlying);
    return e;
}

BackendError BackendError::unauthenticated()
{
    BackendError e;
    e.kind = Kind::unauthenticated;
    return e;
}

BackendError BackendError::authExpired()
{
    BackendError e;
    e.kind = Kind::authExpired;
    return e;
}

BackendError BackendError::insufficientCredits()
{
    BackendError e;
    e.kind = Kind::insufficientCredits;
    return e;
}

// The shortest text that reads back as the same number, whole numbers with ".0".
static QString secondsText(double value)
{
    // Examples: 2 gives "2", then "2.0"; 1.5 stays "1.5"; 1e+20 is left alone because it holds an
    // 'e'.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// The body comes in separately so logDescription can pass it wrapped in Log::priv, while
// errorDescription shows it as received.
static QString describe(const BackendError &e, const QString &body)
{
    using Kind = BackendError::Kind;
    switch (e.kind) {
    case Kind::rateLimited:
        return e.retryAfter ? QStringLiteral("Rate limited; retry after %1s").arg(secondsText(*e.retryAfter))
                            : QStringLiteral("Rate limited");
    case Kind::clientError:
    case Kind::serverError: return QStringLiteral("HTTP %1: %2").arg(e.status).arg(body);
    case Kind::transport: return QStringLiteral("Network error: ") + e.underlying;
    case Kind::decoding: return QStringLiteral("Decoding error: ") + e.underlying;
    case Kind::unauthenticated: return QStringLiteral("Not signed in");
    case Kind::authExpired: return QStringLiteral("Session expired — please sign in again");
    case Kind::insufficientCredits: return QStringLiteral("Out of credits");
    }
    // Reached only for a kind value outside the enum.
    return {};
}

QString BackendError::errorDescription() const
{
    return describe(*this, body);
}

QString BackendError::logDescription() const
{
    return describe(*this, Log::priv(body));
}

std::optional<double> BackendClient::parseDecimal(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    // QByteArray's conversion is the C locale's whatever the user's locale is.
    const double value = text.toLatin1().toDouble(&ok);
    // A text the conversion reads as infinity or NaN passes ok but is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// error is written without a null check, so callers must pass a valid pointer.
std::optional<QJsonObject> BackendClient::Json::object(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("the response is not JSON (%1)").arg(parseError.errorString());
        return std::nullopt;
    }
    // Valid JSON that is not an object, such as "[]" or "42", ends here.
    if (!document.isObject()) {
        *error = QStringLiteral("the response is not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

std::optional<QString> BackendClient::Json::string(const QJsonObject &object, const QString &key, QString *error)
{
    const QJsonValue value = object.value(key);
    // A key present with JSON null is not missing; it fails the text check below instead.
    if (value.isUndefined()) {
        *error = QStringLiteral("the key \"%1\" is missing").arg(key);
        return std::nullopt;
    }
    if (!value.isString()) {
        *error = QStringLiteral("the value of \"%1\" is not text").arg(key);
        return std::nullopt;
    }
    return value.toString();
}

std::optional<qint64> BackendClient::Json::integer(const QJsonObject &object, const QString &key, QString *error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) {
        *error = QStringLiteral("the key \"%1\" is missing").arg(key);
        return std::nullopt;
    }
    // Non-numbers give NaN, but the isDouble test refuses them first. Examples: 3.5 fails because
    // trunc gives 3, 1e19 fails as it is at least 2^63, and 42 passes.
    const double number = value.toDouble(std::nan(""));
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!value.isDouble() || std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
        *error = QStringLiteral("the value of \"%1\" is not a whole number").arg(key);
        return std::nullopt;
    }
    return qint64(number);
}

// Fields are checked in order, so the first failure's message is the one reported: a bad url hides
// a bad sessionId.
std::optional<BackendClient::CheckoutSession> BackendClient::CheckoutSession::fromJson(const QByteArray &json, QString *error)
{
    const std::optional<QJsonObject> object = Json::object(json, error);
    if (!object)
        return std::nullopt;
    const std::optional<QString> url = Json::string(*object, QStringLiteral("url"), error);
    if (!url)
        return std::nullopt;
    const std::optional<QString> sessionId = Json::string(*object, QStringLiteral("sessionId"), error);
    if (!sessionId)
        return std::nullopt;
    return CheckoutSession{*url, *sessionId};
}

// The default Sleeper, used when the constructor gets an empty one.
static QCoro::Task<> sleepFor(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
}

// A null session is stored as is; sendOnce picks the shared network manager at each send.
BackendClient::BackendClient(QUrl baseURL, AuthProvider authProvider, QNetworkAccessManager *session, Sleeper sleep)
    : m_baseURL(std::move(baseURL))
    , m_authProvider(std::move(authProvider))
    , m_session(session)
    , m_sleep(sleep ? std::move(sleep) : Sleeper(sleepFor))
{
}

// Built on the first call only, so the defaults are read once; a later change to the override key
// does not reach this instance.
const BackendClient &BackendClient::shared()
{
    static const BackendClient client(configuredBaseURL(UserDefaults::standard()), defaultAuthProvider());
    return client;
}

BackendClient::AuthProvider BackendClient::defaultAuthProvider()
{
    // The header is fetched at each call, so a sign-in or sign-out after construction is seen by
    // the next request.
    return [] { return AuthService::shared().authHeader(); };
}

QUrl BackendClient::configuredBaseURL(const UserDefaults &defaults)
{
#ifdef BRISOLT_DEVELOPER_SWITCHES
    // An absent or empty override falls back to the build-time address.
    if (const std::optional<QString> overridden = defaults.string(QStringLiteral("brisolt.backendBaseURL"));
        overridden && !overridden->isEmpty())
        return QUrl(*overridden);
#else
    Q_UNUSED(defaults);
#endif
    return QUrl(QStringLiteral(BRISOLT_BACKEND_BASE_URL));
}

QCoro::Task<BackendClient::Result<BackendClient::CheckoutSession>> BackendClient::createCheckoutSession() const
{
    return performDecoded<CheckoutSession>(*this, checkoutCall());
}

QCoro::Task<BackendClient::Result<QByteArray>> BackendClient::route(QByteArray body, QString idempotencyKey) const
{
    return perform(*this, routeCall(std::move(body), std::move(idempotencyKey)));
}

// Headers in the order the backend documents them; the auth pair goes between the two lists.
BackendClient::Call BackendClient::getCall(QString path)
{
    // A GET has no body and no headers after auth; 30 s transfer timeout.
    return Call{"GET", std::move(path), {{"accept", "application/json"}}, {}, {}, std::chrono::seconds(30)};
}

BackendClient::Call BackendClient::checkoutCall()
{
    return Call{"POST",
                QStringLiteral("checkout/session"),
                {{"accept", "application/json"}, {"content-type", "application/json"}},
                {},
                QByteArrayLiteral("{}"),
                std::chrono::seconds(30)};
}

BackendClient::Call BackendClient::routeCall(QByteArray body, QString idempotencyKey)
{
    // The idempotency key is the only header placed after the auth header; route allows 60 s.
    return Call{
        "POST",          QStringLiteral("route"), {{"content-type", "application/json"}}, {{"idempotency-key", idempotencyKey.toUtf8()}},
        std::move(body), std::chrono::seconds(60)};
}

QCoro::Task<BackendClient::Result<QByteArray>> BackendClient::perform(BackendClient self, Call call)
{
    // A client without a provider counts as signed out; nothing is sent and the error is not
    // retryable.
    const std::optional<AuthHeader> auth = self.m_authProvider ? self.m_authProvider() : std::nullopt;
    if (!auth)
        co_return BackendError::unauthenticated();

    QUrl url = self.m_baseURL;
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        co_return BackendError::transport(QStringLiteral("no backend address is configured"));
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + call.path);

    QNetworkRequest request(url);
    for (const auto &[name, value] : call.headersBeforeAuth)
        request.setRawHeader(name, value);
    request.setRawHeader(auth->name.toUtf8(), auth->value.toUtf8());
    for (const auto &[name, value] : call.headersAfterAuth)
        request.setRawHeader(name, value);
    // The timeout is passed in milliseconds, e.g. 30000 for a checkout call.
    request.setTransferTimeout(int(call.timeout.count()));

    // The same request, headers and idempotency key on every attempt.
    const std::function<QCoro::Task<Result<QByteArray>>()> attempt = [self, request, call]() {
        return sendOnce(self, request, call.method, call.body);
    };
    Result<QByteArray> result = co_await retrying(self.m_sleep, kMaxAttempts, attempt);
    co_return result;
}

QCoro::Task<BackendClient::Result<QByteArray>> BackendClient::send(QNetworkRequest request, QByteArray method, QByteArray body) const
{
    return sendOnce(*this, std::move(request), std::move(method), std::move(body));
}

static bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // Every scheme other than https is given port 80 when none is written.
    const auto defaultPort = [](const QUrl &u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QCoro::Task<BackendClient::Result<QByteArray>> BackendClient::sendOnce(BackendClient self, QNetworkRequest request, QByteArray method,
                                                                       QByteArray body)
{
    // The auth header must not travel to anyone else, so only redirects that
    // stay on the backend's own origin are followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkAccessManager &network = self.m_session ? *self.m_session : NetworkCall::sharedSession();
    QNetworkReply *raw = method == "GET" ? network.get(request) : network.sendCustomRequest(request, method, body);
    // The deleter defers deletion, so the reply is released when the coroutine ends, on every
    // early return included.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    const std::shared_ptr<BoundedBody> bounded = BoundedBody::attach(raw);
    const QUrl origin = request.url();
    // The reply itself is the context object, so this handler goes away with it. Under
    // UserVerifiedRedirectPolicy the redirect waits until redirectAllowed is emitted or the reply
    // is aborted.
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, origin](const QUrl &target) {
        if (sameOrigin(origin, target)) {
            Q_EMIT raw->redirectAllowed();
        } else {
            Log::error(Log::backend(), QStringLiteral("redirect refused to=%1").arg(Log::priv(target.toString())));
            raw->abort();
        }
    });

    // Awaited only while still running; a reply that has already finished is read at once.
    if (!raw->isFinished())
        co_await raw;

    // Qt also flags 4xx and 5xx as network errors, so the status decides first.
    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer arrived, as with a refused connection or an aborted redirect;
    // the reply's own error text is used when it has one.
    if (!statusAttribute.isValid()) {
        if (raw->error() != QNetworkReply::NoError)
            co_return BackendError::transport(raw->errorString());
        co_return BackendError::transport(QStringLiteral("no HTTP response"));
    }
    const qint64 status = statusAttribute.toLongLong();
    QByteArray data = bounded->take(raw);
    // The size limit counts only for 2xx answers; error bodies are used as taken, however large.
    if (status >= 200 && status <= 299) {
        if (bounded->exceeded())
            co_return BackendError::decoding(QStringLiteral("the answer is larger than %1 bytes").arg(bounded->limit()));
        co_return data;
    }
    // Example: "retry-after: 5" gives 5.0; a header holding a date is not a plain decimal and
    // gives no value.
    if (status == 429) {
        const QByteArray header = raw->rawHeader("retry-after");
        co_return BackendError::rateLimited(raw->hasRawHeader("retry-after") ? parseDecimal(QString::fromLatin1(header)) : std::nullopt);
    }
    // 402 and 401 have their own kinds, neither of them retryable.
    if (status == 402)
        co_return BackendError::insufficientCredits();
    if (status == 401)
        co_return BackendError::authExpired();

    // A body that is not valid UTF-8 is replaced by a fixed placeholder instead of being shown
    // garbled.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        text = QStringLiteral("<no body>");
    // Any status outside 2xx and 4xx, such as 304 or 503, falls through to serverError and so is
    // retryable.
    if (status >= 400 && status <= 499)
        co_return BackendError::clientError(status, text);
    co_return BackendError::serverError(status, text);
}

QCoro::Task<BackendClient::Result<QByteArray>> BackendClient::withRetry(int maxAttempts,
                                                                        std::function<QCoro::Task<Result<QByteArray>>()> operation) const
{
    return retrying(m_sleep, maxAttempts, std::move(operation));
}

QCoro::Task<BackendClient::Result<QByteArray>> BackendClient::retrying(Sleeper sleep, int maxAttempts,
                                                                       std::function<QCoro::Task<Result<QByteArray>>()> operation)
{
    for (int attempt = 1;; ++attempt) {
        Result<QByteArray> result = co_await operation();
        // maxAttempts counts every try, the first included; a value below 2 means a single try.
        if (result.ok() || attempt >= maxAttempts || !result.error().isRetryable())
            co_return result;
        // The wait doubles per failure: 1 s after the first attempt and 2 s after the second. With
        // kMaxAttempts of 3 that is at most 3 s of waiting. The log numbers each retry against
        // maxAttempts - 1, e.g. "1/2".
        const double delaySeconds = std::pow(2.0, attempt - 1);
        Log::error(Log::backend(),
                   QStringLiteral("retry attempt=%1/%2 delay_s=%3 err=%4")
                       .arg(attempt)
                       .arg(maxAttempts - 1)
                       .arg(delaySeconds, 0, 'f', 6)
                       .arg(result.error().logDescription()));
        // The seconds are converted to whole milliseconds for the Sleeper, e.g. 2.0 becomes 2000
        // ms.
        const std::chrono::milliseconds delay(qint64(delaySeconds * 1000));
        co_await sleep(delay);
    }
}

} // namespace brisolt
