/*
 * Builds the Messages API address and the headers every call carries, and posts a body through
 * NetworkCall with the instance's deadline. standard() fixes the base URL once per process from
 * configuredBaseURL(), messagesRequest() targets messagesURL(), and post() sends whatever request
 * and body it is handed.
 */
#include "analysis/MessagesAPI.h"

#include "platform/UserDefaults.h"

#ifndef BRISOLT_MESSAGES_API_BASE_URL
#define BRISOLT_MESSAGES_API_BASE_URL "https://api.anthropic.com"
#endif

namespace brisolt {

MessagesAPI::MessagesAPI(QUrl baseURL, std::chrono::milliseconds deadline, QNetworkAccessManager *session)
    : m_baseURL(std::move(baseURL))
    , m_deadline(deadline)
    , m_session(session)
{
}

const MessagesAPI &MessagesAPI::standard()
{
    // A function-local static: the defaults are read on the first call only, so a later change to
    // the override key is not seen until the program restarts.
    static const MessagesAPI api(configuredBaseURL(UserDefaults::standard()));
    return api;
}

QUrl MessagesAPI::configuredBaseURL(const UserDefaults &defaults)
{
#ifdef BRISOLT_DEVELOPER_SWITCHES
    if (const std::optional<QString> override = defaults.string(QStringLiteral("brisolt.messagesAPIBaseURL"))) {
        const QUrl url(override->trimmed(), QUrl::StrictMode);
        // An override that is malformed, has no host or uses another scheme is ignored, and the
        // build-time address is used.
        if (url.isValid() && !url.host().isEmpty() && (url.scheme() == u"https" || url.scheme() == u"http"))
            return url;
    }
#else
    Q_UNUSED(defaults);
#endif
    return QUrl(QStringLiteral(BRISOLT_MESSAGES_API_BASE_URL));
}

QUrl MessagesAPI::messagesURL() const
{
    QUrl url = m_baseURL;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/messages"));
    return url;
}

QNetworkRequest MessagesAPI::messagesRequest(const QString &apiKey) const
{
    QNetworkRequest request(messagesURL());
    request.setRawHeader("x-api-key", apiKey.toUtf8());
    request.setRawHeader("anthropic-version", kVersion);
    request.setRawHeader("content-type", "application/json");
    // The key travels in a header: never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Each answer comes from the network, never from a cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

QCoro::Task<MessagesAPI::Reply> MessagesAPI::post(QNetworkRequest request, QByteArray body) const
{
    return NetworkCall::send(m_session, std::move(request), "POST", std::move(body), m_deadline);
}

} // namespace brisolt
