#pragma once

#include "backend/BackendClient.h"
#include "telemetry/AnalyticsEvent.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace brisolt {

// One conversation in which the language model helps the user shape new
// capsules. Each turn sends the whole history, the composer's system text and
// the one tool "propose_capsules"; the answer is either text for the chat or
// capsules the model proposes.
//
// Lives on the GUI thread. A turn suspends inside send(): whoever starts it
// keeps the engine alive until the task ends (the composer sheet holds it in a
// shared pointer that the turn copies).
class TaxonomyComposer {
public:
    static constexpr const char *kModel = "claude-haiku-4-5";
    static constexpr int kMaxTokens = 4096;
    // The direct road's limit for one whole call.
    static constexpr int kDirectTimeoutMs = 30'000;

    // The road every turn of one engine takes, fixed when it is made.
    struct Transport {
        struct Direct {
            QString apiKey;
        };
        // Relayed by our backend, which charges the account's credits.
        struct Backend {
            BackendClient client;
        };
        std::variant<Direct, Backend> road;

        static Transport direct(QString apiKey) { return Transport{Direct{std::move(apiKey)}}; }
        static Transport backend(BackendClient client) { return Transport{Backend{std::move(client)}}; }
        bool isDirect() const { return std::holds_alternative<Direct>(road); }
        const Direct *direct() const { return std::get_if<Direct>(&road); }
        const Backend *backend() const { return std::get_if<Backend>(&road); }
    };

    struct Usage {
        qint64 inputTokens = 0;
        qint64 outputTokens = 0;
        QString model;
        friend bool operator==(const Usage &, const Usage &) = default;
    };

    struct ComposerError {
        enum class Kind { http, missingAPIKey, unauthenticated, insufficientCredits, malformedResponse, emptyResponse };
        Kind kind = Kind::malformedResponse;
        qint64 status = 0; // http
        QString body;      // http: kept for the log, never shown

        static ComposerError http(qint64 status, QString body) { return {Kind::http, status, std::move(body)}; }
        static ComposerError of(Kind kind) { return {kind, 0, {}}; }
        QString errorDescription() const;
        friend bool operator==(const ComposerError &, const ComposerError &) = default;
    };

    struct ProposedGroup {
        QString name;
        QStringList items;
        QString descriptor;
        friend bool operator==(const ProposedGroup &, const ProposedGroup &) = default;
    };

    struct ProposedCapsule {
        QUuid id;
        QString name;
        std::optional<QString> icon;
        QString rationale;
        QList<ProposedGroup> groups; // never empty
        friend bool operator==(const ProposedCapsule &, const ProposedCapsule &) = default;
    };

    // Either the model's text or the capsules it proposed, never both.
    struct Reply {
        enum class Kind { text, proposals };
        Kind kind = Kind::text;
        QString text;
        QList<ProposedCapsule> proposals;

        static Reply ofText(QString text) { return {Kind::text, std::move(text), {}}; }
        static Reply ofProposals(QList<ProposedCapsule> capsules) { return {Kind::proposals, {}, std::move(capsules)}; }
    };

    // What a turn ends with: a reply, one of our own errors, or a failure of
    // the network below HTTP, which carries the network's own words.
    class Result {
    public:
        struct SessionError {
            QString description;
        };

        // Only for the coroutine machinery, which needs a value to assign into.
        Result()
            : m_value(ComposerError{})
        {
        }
        Result(Reply reply)
            : m_value(std::move(reply))
        {
        }
        Result(ComposerError error)
            : m_value(std::move(error))
        {
        }
        Result(SessionError error)
            : m_value(std::move(error))
        {
        }

        bool ok() const { return std::holds_alternative<Reply>(m_value); }
        const Reply &reply() const { return std::get<Reply>(m_value); }
        const ComposerError *composerError() const { return std::get_if<ComposerError>(&m_value); }
        // The text the user sees for a failure.
        QString errorMessage() const;

    private:
        std::variant<Reply, ComposerError, SessionError> m_value;
    };

    explicit TaxonomyComposer(Transport transport, std::optional<QString> categoryContext = std::nullopt);

    // The road the settings and the account allow right now, if any: the
    // backend when its switch is on and the user is signed in, else the user's
    // own key.
    static std::optional<Transport> resolveTransport();
    static std::optional<Transport> resolveTransport(bool useBackend, bool isSignedIn, const std::optional<QString> &ownKey,
                                                     const BackendClient &client);
    // The user's own Messages API key, if one is set.
    static std::optional<QString> ownAPIKey();

    // Where failures of the backend road are reported; analytics by default.
    using Tracker = std::function<void(const AnalyticsEvent &)>;
    void setTracker(Tracker tracker) { m_track = std::move(tracker); }
    // The composer's reading of a failed relay, and the category it reports.
    static ComposerError translate(const BackendClient::BackendError &error, RoutingErrorCategory *category);

    void appendUser(const QString &text);
    QCoro::Task<Result> send();

    const Transport &transport() const { return m_transport; }
    const std::optional<QString> &categoryContext() const { return m_categoryContext; }
    const QJsonArray &messages() const { return m_messages; }
    const std::optional<QString> &pendingToolUseID() const { return m_pendingToolUseID; }
    const std::optional<Usage> &lastUsage() const { return m_lastUsage; }
    void setLastUsage(std::optional<Usage> usage) { m_lastUsage = std::move(usage); }

    // Points the direct road somewhere other than the configured Messages API
    // (a peer on this machine).
    void setMessagesBaseURL(QUrl baseURL) { m_messagesBaseURL = std::move(baseURL); }

    static const QString &systemPrompt();
    static const QJsonObject &proposeCapsulesTool();
    // The prompt, preceded by the starter category's context when there is one.
    static QString systemText(const std::optional<QString> &categoryContext);
    QByteArray requestBody() const;

    // Reads one reply of the Messages API into the history and a Reply.
    Result handleResponse(const QByteArray &bytes);
    // Nothing when the tool input holds no valid capsule.
    static std::optional<QList<ProposedCapsule>> parseProposals(const QJsonObject &input);
    static std::optional<ProposedCapsule> parseCapsule(const QJsonObject &capsule);
    static std::optional<ProposedGroup> parseGroup(const QJsonObject &group);

private:
    QCoro::Task<Result> sendDirect(QByteArray body, QString apiKey);
    QCoro::Task<Result> sendViaBackend(QByteArray body, BackendClient client);

    Transport m_transport;
    std::optional<QString> m_categoryContext;
    QJsonArray m_messages;
    std::optional<QString> m_pendingToolUseID;
    // Every tool call of the last reply still waiting for its result: the
    // Messages API refuses a conversation in which one goes unanswered.
    QStringList m_unansweredToolUseIDs;
    std::optional<Usage> m_lastUsage;
    QUrl m_messagesBaseURL;
    Tracker m_track;
};

} // namespace brisolt
