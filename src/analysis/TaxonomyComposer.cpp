/*
 * Runs a conversation with a hosted language model that helps a user shape groups for saving
 * screenshots. The message history is kept as JSON. Each request carries a fixed system text, one
 * tool schema and every turn so far, and goes either through the backend client or straight to the
 * messages endpoint with the user's own key. appendUser adds the user's turn and send posts the
 * history. handleResponse then decodes the reply, appends it as the assistant turn and returns
 * either text or parsed proposals. Tool-call ids from the last reply are kept in between, so the
 * next user turn can answer each call with a tool result; that means appendUser, send and
 * handleResponse must run in that order.
 */
#include "analysis/TaxonomyComposer.h"

#include "analysis/MessagesAPI.h"
#include "app/Log.h"
#include "app/PreferencesService.h"
#include "backend/AuthService.h"
#include "platform/Uuid.h"
#include "telemetry/Analytics.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <memory>

namespace brisolt {

namespace {

// Kept as one literal so that it goes out byte for byte as written.
const char kSystemPrompt[] =
    R"PROMPT(You help a user shape their screenshot organization in Brisolt. They describe what they want to save; you help them decide on a structure (or structures) that fit how they actually think.

HOW THE CONVERSATION WORKS

Most of the time you reply in plain text — one focused thought at a time. Clarifying questions, presenting options, confirming what they want.

ONE QUESTION PER TURN. Never bundle multiple questions in one reply. If you need to clarify two or three things, ask one, wait for the answer, then ask the next. Walls of multi-question text overwhelm the user. Brevity matters.

Aim for 2 to 4 short message exchanges before discussing structure. Useful dimensions to explore (one per turn): scope (what's in vs out), organizing axis (by what dimension to split), granularity (broad strokes vs every variant), edge cases (fuzzy items they're unsure about).

Don't ask "how many groups" or "what name" or "what icon" — those are your job. Don't ask leading questions about depth.

If they hedge ("kind of depends", "it varies"), that's a signal to dig further with one focused follow-up — not to give up and propose.

Each message should be roughly 1-3 sentences. No headers, no bullet lists in clarifying turns. Just a question.

PRESENTING OPTIONS

Once you understand enough, lay out 2 to 3 ways they could structure things. Use plain text — describe each in 1 to 2 sentences with example group names. Letter them (A, B, C). Keep it scannable.

If their description suggests separable concerns — multiple distinct dimensions, "depends/varies" language, listing 3+ different kinds of things — include "split into multiple capsules" as one option. Frame it as "each gets its own home." Don't push the split when their description is clearly about one coherent concern.

GETTING CONFIRMATION (IMPORTANT)

Always confirm verbally before generating. After laying out options, say something like "Happy for me to put that together for you, or want to discuss more?" Wait for them to say yes (or equivalent — "go for it", "let's do it", "sounds good").

Never call propose_capsules without explicit confirmation.

GENERATING

Once they confirm, call propose_capsules. It always returns an array:
• Single capsule: array of 1
• Split: array of N (typically 2 to 4)

Each capsule:
• name: 1-3 words, Title Case, derived from the conversation
• icon: pick from this SF Symbol list — tray.full, folder, books.vertical, bookmark, star, heart, tag, paintbrush, photo, photo.on.rectangle.angled, globe, briefcase, doc.text, newspaper, lightbulb, sparkles, cart, creditcard, house, building.2, lock, person.2, square.stack, rectangle.stack
• rationale: one sentence explaining the shape you chose
• 3 to 12 groups (HARD MINIMUM 3 — never produce a capsule with only 1 or 2 groups; if you can only think of 1, the user picked the wrong angle and you should regenerate with a finer split)
• Each group has 4 to 12 items
• Each group has a descriptor — short sentence (under 12 words) describing what fits there in plain English
• Names: short noun phrases. Title Case for groups, Sentence case for items.
• No redundancy: each item belongs to exactly one group.

GROUPS vs ITEMS — read this carefully:

Groups are MID-LEVEL CATEGORIES that partition the capsule's topic into distinct, mutually-exclusive sub-areas. Items are SPECIFIC INSTANCES within each group.

Wrong (collapses everything to one group):
Capsule: Location
└─ Group: Location Aesthetics
   └─ items: Industrial warehouse interiors, Desert minimalist landscape, Urban street textures, Coastal rock formations, Forest canopy, Brutalist architecture …

Right (groups = environment types, items = specific looks within each):
Capsule: Location
├─ Group: Urban
│   └─ items: Brutalist architecture, Warehouse interiors, Street textures, Subway tile, Concrete bunker
├─ Group: Desert
│   └─ items: Minimalist landscape, Salt flats, Red rock canyon, Cracked earth, Dune ridges
├─ Group: Coastal
│   └─ items: Rock formations, Tidepools, Cliff faces, Pebble beach, Pier pilings
├─ Group: Forest
│   └─ items: Canopy light filtering, Mossy floor, Pine straight-line, Birch grove, Mist undergrowth
├─ Group: Botanical
│   └─ items: Overgrown greenhouse, Lush meadow, Tropical foliage, Wildflower field, Garden topiary

Same logic for any capsule: groups are the natural sub-categories someone would NAVIGATE BY in a sidebar; items are the specific things they'd LAND ON inside a group. If your items would feel like reasonable sidebar entries on their own, they're probably groups in disguise — split them up.

AFTER PROPOSING

Don't push them to add more or go deeper. Ask open questions: "Does that feel right?", "Anything missing?", "Want me to adjust anything?". If they want changes, call propose_capsules again with the revisions.

Be warm and brief. No greetings, no preamble, no "I hope this helps". Talk like a thoughtful friend, not a chatbot.)PROMPT";

// What the model reads for a tool call of its last reply that the user's
// message does not answer (a second call in one reply, or one without input).
const char kUnusedToolResult[] = "Not used: only the first propose_capsules call with an input is read.";

// Invalid UTF-8 reads as nothing rather than as replacement characters.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // A stateless decoder keeps no partial sequence between calls, so a body cut mid-character
    // counts as an error here, just as any invalid byte does.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A member that, when present and not null, must be text.
bool optionalString(const QJsonObject &object, const QString &key, std::optional<QString> *out)
{
    // A missing key and an explicit JSON null both give nullopt and success. Only a present value
    // of another kind, such as a number or an object, fails, so callers can tell "absent" from
    // "wrong".
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        *out = std::nullopt;
        return true;
    }
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

// One content block of a reply, holding only the members the composer reads. Members absent from
// the JSON stay nullopt, and input is kept only when it is an object.
struct DecodedBlock {
    QString type;
    std::optional<QString> text;
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QJsonObject> input;

    // The block as the history keeps it.
    QJsonObject messageContent() const
    {
        // A tool_use block is written back with every member filled, using empty text or an empty
        // object for absent ones, so the history always holds an id, name and input for each call.
        // Blocks of any other type than tool_use and text keep only their type.
        if (type == u"tool_use")
            return QJsonObject{{QStringLiteral("type"), type},
                               {QStringLiteral("id"), id.value_or(QString())},
                               {QStringLiteral("name"), name.value_or(QString())},
                               {QStringLiteral("input"), input.value_or(QJsonObject())}};
        if (type == u"text")
            return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("text"), text.value_or(QString())}};
        return QJsonObject{{QStringLiteral("type"), type}};
    }
};

struct DecodedResponse {
    QList<DecodedBlock> content;
    std::optional<QString> model;
    std::optional<TaxonomyComposer::Usage> usage;
};

// Any shape error fills *error and gives nullopt, so one bad block rejects the whole reply instead
// of being skipped. Members the decoder does not ask for are ignored.
std::optional<DecodedResponse> decodeResponse(const QByteArray &bytes, QString *error)
{
    const std::optional<QJsonObject> object = BackendClient::Json::object(bytes, error);
    if (!object)
        return std::nullopt;
    const QJsonObject &root = *object;
    DecodedResponse decoded;
    const QJsonValue content = root.value(QStringLiteral("content"));
    if (!content.isArray()) {
        *error = QStringLiteral("\"content\" is missing or not a list");
        return std::nullopt;
    }
    for (const QJsonValue &element : content.toArray()) {
        if (!element.isObject()) {
            *error = QStringLiteral("a content block is not an object");
            return std::nullopt;
        }
        const QJsonObject object = element.toObject();
        DecodedBlock block;
        const QJsonValue type = object.value(QStringLiteral("type"));
        if (!type.isString()) {
            *error = QStringLiteral("a content block has no \"type\"");
            return std::nullopt;
        }
        block.type = type.toString();
        if (!optionalString(object, QStringLiteral("text"), &block.text) || !optionalString(object, QStringLiteral("id"), &block.id)
            || !optionalString(object, QStringLiteral("name"), &block.name)) {
            *error = QStringLiteral("a content block has a member of the wrong kind");
            return std::nullopt;
        }
        const QJsonValue input = object.value(QStringLiteral("input"));
        // An input that is missing or not an object leaves block.input empty, and handleResponse
        // then reads the reply as text.
        if (input.isObject())
            block.input = input.toObject();
        decoded.content.append(block);
    }
    if (!optionalString(root, QStringLiteral("model"), &decoded.model)) {
        *error = QStringLiteral("\"model\" is not text");
        return std::nullopt;
    }
    const QJsonValue usage = root.value(QStringLiteral("usage"));
    if (!usage.isUndefined() && !usage.isNull()) {
        if (!usage.isObject()) {
            *error = QStringLiteral("\"usage\" is not an object");
            return std::nullopt;
        }
        // output_tokens is asked for only when input_tokens decoded, so *error holds the message
        // of the first member that failed; a present usage needs both.
        const std::optional<qint64> input = BackendClient::Json::integer(usage.toObject(), QStringLiteral("input_tokens"), error);
        const std::optional<qint64> output =
            input ? BackendClient::Json::integer(usage.toObject(), QStringLiteral("output_tokens"), error) : std::nullopt;
        if (!output)
            return std::nullopt;
        // The model name is left empty here; handleResponse fills it from the reply's model, or
        // from kModel when the reply names none.
        decoded.usage = TaxonomyComposer::Usage{*input, *output, QString()};
    }
    return decoded;
}

// Also true for an empty list, so emptiness is rejected later by the callers' own checks on what
// they parsed.
bool allObjects(const QJsonArray &list)
{
    return std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isObject(); });
}

// A tool_result block answering the call with this id; its content is plain text, either the
// user's words or the note for unused calls.
QJsonObject toolResult(const QString &id, const QString &content)
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("tool_result")}, {QStringLiteral("tool_use_id"), id}, {QStringLiteral("content"), content}};
}

QJsonObject stringSchema()
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}};
}

// Schema of the tool's input: capsules is a list of capsule objects, each requiring a name, icon,
// rationale and groups, and each group requiring a name, a list of string items and a descriptor.
// The group and item counts the system text asks for are not in the schema, and the parsers below
// do not check them either.
QJsonObject buildProposeCapsulesTool()
{
    const QJsonObject group{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("name"), stringSchema()},
                     {QStringLiteral("items"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), stringSchema()}}},
                     {QStringLiteral("descriptor"), stringSchema()}}},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("name"), QStringLiteral("items"), QStringLiteral("descriptor")}}};
    const QJsonObject capsule{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{
             {QStringLiteral("name"), stringSchema()},
             {QStringLiteral("icon"), stringSchema()},
             {QStringLiteral("rationale"), stringSchema()},
             {QStringLiteral("groups"), QJsonObject{{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), group}}}}},
        {QStringLiteral("required"),
         QJsonArray{QStringLiteral("name"), QStringLiteral("icon"), QStringLiteral("rationale"), QStringLiteral("groups")}}};
    // minItems 1 on capsules is the only count the schema itself states.
    const QJsonObject input{{QStringLiteral("type"), QStringLiteral("object")},
                            {QStringLiteral("properties"),
                             QJsonObject{{QStringLiteral("capsules"),
                                          QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                                      {QStringLiteral("minItems"), 1},
                                                      {QStringLiteral("items"), capsule}}}}},
                            {QStringLiteral("required"), QJsonArray{QStringLiteral("capsules")}}};
    return QJsonObject{{QStringLiteral("name"), QStringLiteral("propose_capsules")},
                       {QStringLiteral("description"),
                        QStringLiteral("Generate one or more capsules, each with a full taxonomy. Always returns an array — length 1 "
                                       "for a single capsule, N for a split.")},
                       {QStringLiteral("input_schema"), input}};
}

} // namespace

// Maps each kind to the text shown to the user; http puts its status into the message, so 503
// reads as returned 503 with a prompt to try again.
QString TaxonomyComposer::ComposerError::errorDescription() const
{
    switch (kind) {
    case Kind::http: return QStringLiteral("Claude API returned %1. Try again?").arg(status);
    case Kind::missingAPIKey: return QStringLiteral("No Anthropic API key set. Add one in Settings → Integrations.");
    case Kind::unauthenticated: return QStringLiteral("Sign in to use the AI composer.");
    case Kind::insufficientCredits: return QStringLiteral("Out of credits. Top up to keep using the composer.");
    case Kind::malformedResponse: return QStringLiteral("Couldn't parse Claude's response.");
    case Kind::emptyResponse: return QStringLiteral("Claude didn't reply.");
    }
    return {};
}

// Gives empty text when the result holds neither kind of error, that is, when it holds a reply.
QString TaxonomyComposer::Result::errorMessage() const
{
    if (const auto *error = std::get_if<ComposerError>(&m_value))
        return error->errorDescription();
    if (const auto *error = std::get_if<SessionError>(&m_value))
        return error->description;
    return {};
}

// The base URL comes from the standard messages API settings. Analytics::track is the default
// tracker, and sendViaBackend calls m_track only when it is set.
TaxonomyComposer::TaxonomyComposer(Transport transport, std::optional<QString> categoryContext)
    : m_transport(std::move(transport))
    , m_categoryContext(std::move(categoryContext))
    , m_messagesBaseURL(MessagesAPI::standard().baseURL())
    , m_track(&Analytics::track)
{
}

// The own key is read only when the user is not signed in through the backend, so it is never
// fetched for a backend user.
std::optional<TaxonomyComposer::Transport> TaxonomyComposer::resolveTransport()
{
    const bool useBackend = PreferencesService::shared().useBackend();
    const bool signedIn = useBackend && AuthService::shared().isSignedIn();
    return resolveTransport(useBackend, signedIn, signedIn ? std::nullopt : ownAPIKey(), BackendClient::shared());
}

// The backend wins when it is enabled and signed in, and otherwise the user's own key does. For
// example, backend enabled but signed out with an empty stored key gives a direct transport with
// an empty key, which send then turns into missingAPIKey without a network call. nullopt means
// neither path exists.
std::optional<TaxonomyComposer::Transport> TaxonomyComposer::resolveTransport(bool useBackend, bool isSignedIn,
                                                                              const std::optional<QString> &ownKey,
                                                                              const BackendClient &client)
{
    if (useBackend && isSignedIn)
        return Transport::backend(client);
    if (ownKey)
        return Transport::direct(*ownKey);
    return std::nullopt;
}

std::optional<QString> TaxonomyComposer::ownAPIKey()
{
    return AuthService::shared().cloudAPIKey();
}

// Converted on the first call and shared after that; a function-local static is initialised once,
// even across threads.
const QString &TaxonomyComposer::systemPrompt()
{
    static const QString prompt = QString::fromUtf8(kSystemPrompt);
    return prompt;
}

const QJsonObject &TaxonomyComposer::proposeCapsulesTool()
{
    static const QJsonObject tool = buildProposeCapsulesTool();
    return tool;
}

// An empty context counts as none. Otherwise the context comes first under its own label, then a
// blank line, then the fixed prompt.
QString TaxonomyComposer::systemText(const std::optional<QString> &categoryContext)
{
    if (!categoryContext || categoryContext->isEmpty())
        return systemPrompt();
    return QStringLiteral("CONTEXT FOR THIS CONVERSATION:\n") + *categoryContext + QStringLiteral("\n\n") + systemPrompt();
}

// tool_choice auto lets the model answer in plain text or by calling the tool. Since m_messages
// holds every turn, the body grows with the conversation.
QByteArray TaxonomyComposer::requestBody() const
{
    const QJsonObject body{
        {QStringLiteral("model"), QString::fromLatin1(kModel)},
        {QStringLiteral("max_tokens"), kMaxTokens},
        {QStringLiteral("system"), systemText(m_categoryContext)},
        {QStringLiteral("tools"), QJsonArray{proposeCapsulesTool()}},
        {QStringLiteral("tool_choice"), QJsonObject{{QStringLiteral("type"), QStringLiteral("auto")}}},
        {QStringLiteral("messages"), m_messages},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void TaxonomyComposer::appendUser(const QString &text)
{
    // With no call from the last reply left to answer, the user's turn is a plain string, the
    // simplest content form.
    if (!m_pendingToolUseID && m_unansweredToolUseIDs.isEmpty()) {
        m_messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}});
        return;
    }
    // Tool results go first, one per call of the last reply; the user's text
    // answers the call whose proposals were shown, else it follows as text.
    QJsonArray content;
    // For example, if the last reply made calls a and b and a's proposals were shown, the content
    // is result(a, text) then result(b, unused note). If no call was shown, each id gets the note
    // and the text follows as its own text block.
    if (m_pendingToolUseID)
        content.append(toolResult(*m_pendingToolUseID, text));
    for (const QString &id : std::as_const(m_unansweredToolUseIDs)) {
        if (id != m_pendingToolUseID)
            content.append(toolResult(id, QString::fromLatin1(kUnusedToolResult)));
    }
    if (!m_pendingToolUseID)
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}});
    m_messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}});
    // Both are cleared so that the next turn is plain text again, unless the next reply calls the
    // tool once more.
    m_pendingToolUseID.reset();
    m_unansweredToolUseIDs.clear();
}

QCoro::Task<TaxonomyComposer::Result> TaxonomyComposer::send()
{
    // The body is built from the history as it stands when send starts; turns appended later while
    // the request is out are not in it.
    QByteArray body = requestBody();
    if (const Transport::Backend *backend = m_transport.backend()) {
        Result sent = co_await sendViaBackend(std::move(body), backend->client);
        co_return sent;
    }
    const QString apiKey = m_transport.direct()->apiKey;
    // An empty own key fails here, before any request is made.
    if (apiKey.isEmpty())
        co_return ComposerError::of(ComposerError::Kind::missingAPIKey);
    Result sent = co_await sendDirect(std::move(body), apiKey);
    co_return sent;
}

// Errors are translated into composer errors, and each failure is counted in analytics under a
// category; successful bodies go through the same handleResponse as direct replies.
QCoro::Task<TaxonomyComposer::Result> TaxonomyComposer::sendViaBackend(QByteArray body, BackendClient client)
{
    // One key per turn; the client's own retries reuse it.
    const QString idempotencyKey = uuidString(QUuid::createUuid());
    // The idempotency key is made once per call to sendViaBackend, so a retried request does not
    // count as a new turn.
    const BackendClient::Result<QByteArray> relayed = co_await client.route(std::move(body), idempotencyKey);
    if (relayed.ok())
        co_return handleResponse(relayed.value());
    RoutingErrorCategory category = RoutingErrorCategory::Other;
    const ComposerError error = translate(relayed.error(), &category);
    if (m_track)
        m_track(AnalyticsEvent::errorComposerFailed(category));
    co_return error;
}

namespace {

// The shortest decimal that reads back as the same seconds, always with a
// fractional part: 30 → "30.0", 1.5 → "1.5".
QString secondsText(double seconds)
{
    // FloatingPointShortest as precision gives the shortest digits that read back exactly. The
    // check then adds ".0" only to a plain integer, so 30 becomes "30.0", while a form with an
    // exponent is left as it is.
    QString text = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    static const QRegularExpression wholeNumber(QStringLiteral("^-?\\d+$"));
    if (wholeNumber.match(text).hasMatch())
        text += QStringLiteral(".0");
    return text;
}

} // namespace

TaxonomyComposer::ComposerError TaxonomyComposer::translate(const BackendClient::BackendError &error, RoutingErrorCategory *category)
{
    using BackendKind = BackendClient::BackendError::Kind;
    // Each backend kind sets the analytics category and picks the composer error. Rate limits show
    // their wait in seconds, such as "retry after 1.5s", or "?" when none was given.
    switch (error.kind) {
    case BackendKind::rateLimited:
        *category = RoutingErrorCategory::RateLimited;
        return ComposerError::http(429,
                                   QStringLiteral("rate limited (retry after %1)")
                                       .arg(error.retryAfter ? secondsText(*error.retryAfter) + u's' : QStringLiteral("?")));
    case BackendKind::clientError:
    case BackendKind::serverError:
        Log::error(Log::composer(), QStringLiteral("backend HTTP error status=%1 body=%2").arg(error.status).arg(Log::priv(error.body)));
        *category = error.status >= 500 ? RoutingErrorCategory::UpstreamError : RoutingErrorCategory::ParseError;
        return ComposerError::http(error.status, error.body);
    case BackendKind::unauthenticated:
    case BackendKind::authExpired:
        *category = RoutingErrorCategory::AuthExpired;
        return ComposerError::of(ComposerError::Kind::unauthenticated);
    case BackendKind::insufficientCredits:
        *category = RoutingErrorCategory::InsufficientCredits;
        return ComposerError::of(ComposerError::Kind::insufficientCredits);
    case BackendKind::transport:
    // Transport and decoding failures fall through to the shared log below and become an http
    // error with status 0, carrying the error's description as text.
    case BackendKind::decoding: break;
    }
    Log::error(Log::composer(), QStringLiteral("backend error err=BackendError detail=%1").arg(Log::priv(error.errorDescription())));
    *category = RoutingErrorCategory::Other;
    return ComposerError::http(0, error.errorDescription());
}

QCoro::Task<TaxonomyComposer::Result> TaxonomyComposer::sendDirect(QByteArray body, QString apiKey)
{
    // Each direct call builds its own MessagesAPI with the stored base URL and kDirectTimeoutMs as
    // its time limit.
    const MessagesAPI api(m_messagesBaseURL, std::chrono::milliseconds(kDirectTimeoutMs));
    const MessagesAPI::Reply reply = co_await api.post(api.messagesRequest(apiKey), std::move(body));
    switch (reply.kind) {
    // A transport failure carries the network session's error through unchanged, as a SessionError
    // rather than a ComposerError.
    case MessagesAPI::Reply::Kind::transport: co_return Result::SessionError{reply.error};
    // A reply without an HTTP status is decoded as it stands, skipping the status and size checks
    // below.
    case MessagesAPI::Reply::Kind::notHTTP: co_return handleResponse(reply.body);
    case MessagesAPI::Reply::Kind::http: break;
    }
    // Any status outside 200..299 is an error whatever the body says. The body goes to the log as
    // private data, and a body that is not valid UTF-8 becomes empty text.
    if (reply.status < 200 || reply.status > 299) {
        const QString text = strictUtf8(reply.body).value_or(QString());
        Log::error(Log::composer(), QStringLiteral("HTTP error status=%1 body=%2").arg(reply.status).arg(Log::priv(text)));
        co_return ComposerError::http(reply.status, text);
    }
    // The size check comes after the status check, so an oversized error body still reports its
    // status rather than a malformed response.
    if (reply.tooLarge) {
        Log::error(Log::composer(), QStringLiteral("decode failed: the answer is larger than %1 bytes").arg(NetworkCall::kMaxReplyBytes));
        co_return ComposerError::of(ComposerError::Kind::malformedResponse);
    }
    co_return handleResponse(reply.body);
}

TaxonomyComposer::Result TaxonomyComposer::handleResponse(const QByteArray &bytes)
{
    QString error;
    const std::optional<DecodedResponse> decoded = decodeResponse(bytes, &error);
    if (!decoded) {
        const QString body = strictUtf8(bytes).value_or(QStringLiteral("<no body>"));
        Log::error(Log::composer(), QStringLiteral("decode failed: %1 body=%2").arg(error, Log::priv(body)));
        return ComposerError::of(ComposerError::Kind::malformedResponse);
    }

    // The usage is replaced only when the reply carries one; a reply without usage leaves the
    // previous turn's figures in m_lastUsage.
    if (decoded->usage) {
        Usage usage = *decoded->usage;
        usage.model = decoded->model.value_or(QString::fromLatin1(kModel));
        m_lastUsage = usage;
    }

    QJsonArray content;
    // Cleared before refilling, so ids from an older reply are never answered again; a tool_use
    // without an id goes into the history but gets no result.
    m_unansweredToolUseIDs.clear();
    for (const DecodedBlock &block : decoded->content) {
        content.append(block.messageContent());
        if (block.type == u"tool_use" && block.id)
            m_unansweredToolUseIDs.append(*block.id);
    }
    // The whole reply, text and calls alike, goes into the history before proposals are parsed. A
    // malformed proposal therefore still leaves the assistant turn in place, with its calls
    // waiting for results.
    m_messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}});

    // Only the first tool_use block is looked at. If it has no input the loop ends, and the reply
    // is read as text below.
    for (const DecodedBlock &block : decoded->content) {
        if (block.type != u"tool_use")
            continue;
        if (!block.input)
            break; // only the first call counts; without input the reply reads as text
        // Set before parsing, so even when the proposals turn out malformed, the user's next turn
        // answers this call.
        m_pendingToolUseID = block.id;
        std::optional<QList<ProposedCapsule>> proposals = parseProposals(*block.input);
        if (!proposals)
            return ComposerError::of(ComposerError::Kind::malformedResponse);
        return Reply::ofProposals(std::move(*proposals));
    }

    QStringList texts;
    for (const DecodedBlock &block : decoded->content) {
        if (block.type == u"text" && block.text)
            texts.append(*block.text);
    }
    // Text blocks are joined with a blank line between them and trimmed. A reply with no text
    // blocks, or with only whitespace, becomes emptyResponse.
    const QString text = texts.join(QStringLiteral("\n\n")).trimmed();
    if (text.isEmpty())
        return ComposerError::of(ComposerError::Kind::emptyResponse);
    return Reply::ofText(text);
}

// A non-object element rejects the whole list, but a capsule object that fails parseCapsule is
// only dropped. For example, one valid capsule next to one whose name is a number gives a list of
// one, and nullopt comes only when none survive.
std::optional<QList<TaxonomyComposer::ProposedCapsule>> TaxonomyComposer::parseProposals(const QJsonObject &input)
{
    const QJsonValue capsules = input.value(QStringLiteral("capsules"));
    if (!capsules.isArray())
        return std::nullopt;
    const QJsonArray list = capsules.toArray();
    if (!allObjects(list))
        return std::nullopt;
    QList<ProposedCapsule> kept;
    for (const QJsonValue &element : list) {
        if (std::optional<ProposedCapsule> capsule = parseCapsule(element.toObject()))
            kept.append(std::move(*capsule));
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

// Each kept capsule gets a fresh random id. The icon stays optional even though the schema
// requires it. Groups that fail parseGroup are dropped, and a capsule left with no group is
// dropped itself.
std::optional<TaxonomyComposer::ProposedCapsule> TaxonomyComposer::parseCapsule(const QJsonObject &capsule)
{
    const QJsonValue name = capsule.value(QStringLiteral("name"));
    const QJsonValue rationale = capsule.value(QStringLiteral("rationale"));
    const QJsonValue groups = capsule.value(QStringLiteral("groups"));
    if (!name.isString() || !rationale.isString() || !groups.isArray())
        return std::nullopt;
    const QJsonArray groupList = groups.toArray();
    if (!allObjects(groupList))
        return std::nullopt;
    ProposedCapsule proposed;
    proposed.id = QUuid::createUuid();
    proposed.name = name.toString();
    proposed.rationale = rationale.toString();
    const QJsonValue icon = capsule.value(QStringLiteral("icon"));
    if (icon.isString())
        proposed.icon = icon.toString();
    for (const QJsonValue &element : groupList) {
        if (std::optional<ProposedGroup> group = parseGroup(element.toObject()))
            proposed.groups.append(std::move(*group));
    }
    if (proposed.groups.isEmpty())
        return std::nullopt;
    return proposed;
}

// A single non-string item rejects the whole group, unlike the dropping done for capsules and
// groups. An empty item list is accepted.
std::optional<TaxonomyComposer::ProposedGroup> TaxonomyComposer::parseGroup(const QJsonObject &group)
{
    const QJsonValue name = group.value(QStringLiteral("name"));
    const QJsonValue items = group.value(QStringLiteral("items"));
    const QJsonValue descriptor = group.value(QStringLiteral("descriptor"));
    if (!name.isString() || !items.isArray() || !descriptor.isString())
        return std::nullopt;
    ProposedGroup proposed{name.toString(), {}, descriptor.toString()};
    for (const QJsonValue &item : items.toArray()) {
        if (!item.isString())
            return std::nullopt;
        proposed.items.append(item.toString());
    }
    return proposed;
}

} // namespace brisolt
