/*
 * Talks to a model server over HTTP with JSON: /api/tags lists the models it has, /api/chat
 * returns one answer. fromDefaults() builds the client from user settings, and systemDefault()
 * keeps one built on first use. availableModel() and respond() pass a copy of the object to the
 * static coroutines listModels() and chat(), which hold their own fields across each await. Both
 * coroutines check isPermittedAddress() before any request and send through NetworkCall::send with
 * the matching timeout.
 */
#include "platform/LocalLanguageModel.h"

#include "platform/NetworkCall.h"
#include "platform/UserDefaults.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

namespace brisolt {

LocalLanguageModel::LocalLanguageModel(QUrl baseURL, QString modelName, QNetworkAccessManager *session,
                                       std::chrono::milliseconds availabilityTimeout, std::chrono::milliseconds responseTimeout)
    : m_baseURL(std::move(baseURL))
    , m_modelName(std::move(modelName))
    , m_session(session)
    , m_availabilityTimeout(availabilityTimeout)
    , m_responseTimeout(responseTimeout)
{
}

bool LocalLanguageModel::isPermittedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QString host = url.host().toLower();
    if (host == u"localhost")
        return true;
    // A host name that is not an address literal gives a null address, hence false.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

LocalLanguageModel &LocalLanguageModel::systemDefault()
{
    // Built once, on the first call, from the standard defaults; later changes to those settings
    // do not reach it.
    static LocalLanguageModel model = fromDefaults(UserDefaults::standard());
    return model;
}

LocalLanguageModel LocalLanguageModel::fromDefaults(const UserDefaults &defaults)
{
    QUrl url(QString::fromLatin1(kDefaultURL));
    // A configured URL replaces kDefaultURL only if it parses strictly, has a host and is http or
    // https; whether its host is permitted is checked at each request.
    if (const std::optional<QString> configured = defaults.string(QStringLiteral("brisolt.localModelURL"))) {
        const QUrl candidate(configured->trimmed(), QUrl::StrictMode);
        if (candidate.isValid() && !candidate.host().isEmpty() && (candidate.scheme() == u"http" || candidate.scheme() == u"https"))
            url = candidate;
    }
    // A missing or blank name leaves it empty, and listModels() then takes the first model listed.
    const QString name = defaults.string(QStringLiteral("brisolt.localModelName")).value_or(QString()).trimmed();
    return LocalLanguageModel(url, name);
}

// Trailing slashes of the base path are dropped, so a base path "/llm//" with "/api/tags" gives
// "/llm/api/tags"; query and fragment of the base stay.
QUrl LocalLanguageModel::endpoint(const QString &path) const
{
    QUrl url = m_baseURL;
    QString base = url.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

QCoro::Task<std::optional<QString>> LocalLanguageModel::availableModel() const
{
    // The copy carries the session pointer, so that manager has to outlive the task.
    return listModels(*this);
}

QCoro::Task<std::optional<QString>> LocalLanguageModel::listModels(LocalLanguageModel self)
{
    if (!isPermittedAddress(self.m_baseURL))
        co_return std::nullopt;
    QNetworkRequest request(self.endpoint(QStringLiteral("/api/tags")));
    // Redirects are followed only to the same scheme, host and port, so the address check still
    // holds for the server that answers.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QByteArray method("GET");
    const QByteArray noBody;
    const NetworkCall::Reply reply = co_await NetworkCall::send(self.m_session, request, method, noBody, self.m_availabilityTimeout);
    // A failed transport, a status other than 200 or an oversized reply all read as no model
    // available.
    if (reply.kind != NetworkCall::Reply::Kind::http || reply.status != 200 || reply.tooLarge)
        co_return std::nullopt;

    // Unparsable JSON gives an empty document, hence no models and nullopt.
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const QJsonArray models = document.object().value(QStringLiteral("models")).toArray();
    // The first match in the server's order wins. Example: a name "tiny" accepts "tiny" or
    // "tiny:latest", not "tiny:1b".
    for (const QJsonValue &entry : models) {
        const QString name = entry.toObject().value(QStringLiteral("name")).toString();
        if (name.isEmpty())
            continue;
        if (self.m_modelName.isEmpty())
            co_return name;
        // The server reports the tag it assumed ("name:latest") for a bare name.
        if (name == self.m_modelName || name == self.m_modelName + QStringLiteral(":latest"))
            co_return name;
    }
    co_return std::nullopt;
}

QCoro::Task<LocalLanguageModel::Response> LocalLanguageModel::respond(QString model, QString instructions, QString prompt,
                                                                      QJsonObject schema, bool includeSchemaInPrompt) const
{
    // Messages go in this order: the instructions, the schema as a second system message when
    // asked for, then the user's prompt.
    QJsonArray messages{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), instructions}}};
    if (includeSchemaInPrompt) {
        // What a platform model does when the schema goes into the prompt:
        // the model reads the shape it has to fill, besides being held to it.
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                    {QStringLiteral("content"),
                                     QStringLiteral("Respond with a JSON object that follows this schema:\n")
                                         + QString::fromUtf8(QJsonDocument(schema).toJson(QJsonDocument::Compact))}});
    }
    messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}});
    // The schema also goes as format, and stream false asks for one whole answer, which chat()
    // parses as a single JSON document.
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("format"), schema},
        {QStringLiteral("stream"), false},
    };
    return chat(*this, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::Task<LocalLanguageModel::Response> LocalLanguageModel::chat(LocalLanguageModel self, QByteArray body)
{
    Response response;
    // Refused before anything is sent, with the same failure kind as an unreachable server.
    if (!isPermittedAddress(self.m_baseURL)) {
        response.error = QStringLiteral("The model server's address is neither this machine nor https");
        response.failure = Response::Failure::unreachable;
        co_return response;
    }
    QNetworkRequest request(self.endpoint(QStringLiteral("/api/chat")));
    request.setRawHeader("content-type", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QByteArray method("POST");
    const std::chrono::milliseconds timeout = self.m_responseTimeout;
    const NetworkCall::Reply reply = co_await NetworkCall::send(self.m_session, request, method, body, timeout);

    using Failure = Response::Failure;
    // Transport errors and non-HTTP answers are both unreachable; only an HTTP answer goes on.
    switch (reply.kind) {
    case NetworkCall::Reply::Kind::transport:
        response.error = reply.error;
        response.failure = Failure::unreachable;
        co_return response;
    case NetworkCall::Reply::Kind::notHTTP:
        response.error = QStringLiteral("The model server sent no HTTP answer");
        response.failure = Failure::unreachable;
        co_return response;
    case NetworkCall::Reply::Kind::http: break;
    }
    // Status is checked before size, so an oversized error answer still reports its status.
    if (reply.status != 200) {
        response.error = QStringLiteral("The model server answered with status %1").arg(reply.status);
        response.failure = Failure::status;
        response.status = reply.status;
        co_return response;
    }
    if (reply.tooLarge) {
        response.error = QStringLiteral("The model server's answer is larger than %1 bytes").arg(NetworkCall::kMaxReplyBytes);
        response.failure = Failure::unreadable;
        co_return response;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
    const QJsonValue content = document.object().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    // A parse error or a message without string content both count as unreadable.
    if (parseError.error != QJsonParseError::NoError || !content.isString()) {
        response.error = QStringLiteral("The model server's answer holds no message");
        response.failure = Failure::unreadable;
        co_return response;
    }
    // The model's text, as UTF-8 bytes; error and failure keep their defaults.
    response.content = content.toString().toUtf8();
    co_return response;
}

} // namespace brisolt
