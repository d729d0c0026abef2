/*
 * Exercises TaxonomyComposer against a loopback peer that acts as the Messages API or as a
 * relaying backend. The tests pin the system prompt and request body. They also check how
 * statuses, a missing key, an unreachable host and a signed-out backend become results, error
 * messages and analytics events, and how replies become text or capsule proposals. turn() appends
 * a user entry and blocks on send(), so history gains the user entry first and the assistant entry
 * only once a reply parses. Parsing tests call handleResponse directly, with no network.
 */
#include "analysis/TaxonomyComposer.h"

#include "MessagesApi.h"
#include "telemetry/AnalyticsEvent.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace brisolt;
using brisolt::test::LoopbackPeer;
namespace messages = brisolt::test::messages;
using Kind = TaxonomyComposer::ComposerError::Kind;

namespace {

// The descriptor has a default, so callers pass one only when a test reads it back, as
// proposalFields does.
QJsonObject group(const QString &name, const QJsonArray &items, const QString &descriptor = QStringLiteral("What fits."))
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("items"), items}, {QStringLiteral("descriptor"), descriptor}};
}

// Every capsule gets the same icon and rationale, which proposalFields checks on its third
// capsule; tests remove or overwrite fields to build broken ones.
QJsonObject capsule(const QString &name, const QJsonArray &groups)
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("icon"), QStringLiteral("books.vertical")},
                       {QStringLiteral("rationale"), QStringLiteral("By medium.")},
                       {QStringLiteral("groups"), groups}};
}

// The smallest well-formed tool input: one capsule "Reading" holding one group "Books" with one
// item, so proposals parsed from it number exactly 1.
QJsonObject validInput()
{
    return QJsonObject{
        {QStringLiteral("capsules"),
         QJsonArray{capsule(QStringLiteral("Reading"), QJsonArray{group(QStringLiteral("Books"), QJsonArray{QStringLiteral("Novels")})})}}};
}

// Uses key "sk-test", which directStatuses expects in the x-api-key header, and points the
// composer at the peer.
TaxonomyComposer directComposer(const LoopbackPeer &peer, std::optional<QString> context = std::nullopt)
{
    TaxonomyComposer composer(TaxonomyComposer::Transport::direct(QStringLiteral("sk-test")), std::move(context));
    composer.setMessagesBaseURL(peer.baseUrl());
    return composer;
}

// Finishes at once, whatever duration it is given; backendAt passes it to BackendClient so that no
// backend test sits through a real delay.
QCoro::Task<> noWait(std::chrono::milliseconds)
{
    co_return;
}

// A relay through a backend at this address; signedIn false means no auth header.
BackendClient backendAt(const QUrl &base, bool signedIn = true)
{
    // The auth callback returns no header when signed out, which backendRoad expects to fail as
    // auth_expired without any request being sent.
    return BackendClient(
        base,
        [signedIn]() -> std::optional<BackendClient::AuthHeader> {
            if (!signedIn)
                return std::nullopt;
            return BackendClient::AuthHeader{QStringLiteral("Authorization"), QStringLiteral("Bearer t")};
        },
        nullptr, &noWait);
}

// appendUser must come before send(). waitFor runs an event loop until the coroutine finishes, so
// the loopback peer can answer on this same thread.
TaxonomyComposer::Result turn(TaxonomyComposer &composer, const QString &text)
{
    composer.appendUser(text);
    return QCoro::waitFor(composer.send());
}

} // namespace

class TaxonomyComposerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void promptIsExact()
    {
        const QString &prompt = TaxonomyComposer::systemPrompt();
        // Both counts are pinned. Box-drawing characters and an ellipsis take several UTF-8 bytes
        // each, so the byte size exceeds the character count, and an edit to the text or those
        // characters shows up in one count or both.
        QCOMPARE(prompt.size(), 4907);
        QCOMPARE(prompt.toUtf8().size(), 5011);
        const QStringList lines = prompt.split(u'\n');
        QCOMPARE(lines.size(), 73);
        QVERIFY(lines.first().startsWith(QStringLiteral("You help a user shape their screenshot organization in Brisolt.")));
        QVERIFY(lines.at(51).startsWith(QStringLiteral("   └─ items: Industrial")));
        QVERIFY(lines.at(51).endsWith(QStringLiteral("Brutalist architecture …")));
        QCOMPARE(
            lines.at(56),
            QStringLiteral("│   └─ items: Brutalist architecture, Warehouse interiors, Street textures, Subway tile, Concrete bunker"));
        QCOMPARE(
            lines.last(),
            QStringLiteral(
                "Be warm and brief. No greetings, no preamble, no \"I hope this helps\". Talk like a thoughtful friend, not a chatbot."));
    }

    void systemTextAndBody_data()
    {
        QTest::addColumn<QVariant>("context");
        QTest::addColumn<QString>("expected");
        const QString prompt = TaxonomyComposer::systemPrompt();
        // Having no context and having an empty one both give the bare prompt.
        QTest::newRow("no category") << QVariant() << prompt;
        QTest::newRow("empty context") << QVariant(QString()) << prompt;
        // A context puts a header line, the sentence and a blank line ahead of the prompt.
        QTest::newRow("one sentence") << QVariant(QStringLiteral("They collect recipes."))
                                      << QStringLiteral("CONTEXT FOR THIS CONVERSATION:\nThey collect recipes.\n\n") + prompt;
    }
    void systemTextAndBody()
    {
        QFETCH(QVariant, context);
        QFETCH(QString, expected);
        // An invalid QVariant stands for no context at all, as distinct from an empty string.
        TaxonomyComposer composer(TaxonomyComposer::Transport::direct(QStringLiteral("k")),
                                  context.isValid() ? std::optional<QString>(context.toString()) : std::nullopt);
        composer.appendUser(QStringLiteral("hello"));
        const QJsonObject body = QJsonDocument::fromJson(composer.requestBody()).object();
        // QJsonObject keeps its keys sorted, so this alphabetical list pins the exact set of
        // top-level fields.
        QCOMPARE(body.keys(), (QStringList{"max_tokens", "messages", "model", "system", "tool_choice", "tools"}));
        QCOMPARE(body.value("system").toString(), expected);
        QCOMPARE(body.value("model").toString(), QStringLiteral("claude-haiku-4-5"));
        QCOMPARE(body.value("max_tokens").toInt(), 4096);
        QCOMPARE(body.value("tool_choice").toObject(), (QJsonObject{{"type", "auto"}}));
        QCOMPARE(body.value("tools").toArray(), QJsonArray{TaxonomyComposer::proposeCapsulesTool()});
        // The single user entry carries its content as a plain string, not as an array of blocks.
        QCOMPARE(body.value("messages").toArray(), (QJsonArray{QJsonObject{{"role", "user"}, {"content", "hello"}}}));
    }

    void toolSchema()
    {
        const QJsonObject tool = TaxonomyComposer::proposeCapsulesTool();
        QCOMPARE(tool.keys(), (QStringList{"description", "input_schema", "name"}));
        QCOMPARE(tool.value("name").toString(), QStringLiteral("propose_capsules"));
        const QJsonObject input = tool.value("input_schema").toObject();
        QCOMPARE(input.value("required").toArray(), QJsonArray{"capsules"});
        const QJsonObject list = input.value("properties").toObject().value("capsules").toObject();
        // At least one capsule must be proposed; replies() also expects an empty capsule list to
        // count as malformed.
        QCOMPARE(list.value("minItems").toInt(), 1);
        const QJsonObject capsule = list.value("items").toObject();
        QCOMPARE(capsule.value("required").toArray(), (QJsonArray{"name", "icon", "rationale", "groups"}));
        const QJsonObject group = capsule.value("properties").toObject().value("groups").toObject().value("items").toObject();
        QCOMPARE(group.value("required").toArray(), (QJsonArray{"name", "items", "descriptor"}));
        // Items are strings only; proposalFields shows that a group with a numeric item is
        // dropped.
        QCOMPARE(group.value("properties").toObject().value("items").toObject(),
                 (QJsonObject{{"type", "array"}, {"items", QJsonObject{{"type", "string"}}}}));
    }

    void directStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        // 200 and 299 are the accepted edges, and 199 and 300 are the rejected values just outside
        // them.
        QTest::newRow("200") << 200 << true;
        QTest::newRow("299") << 299 << true;
        QTest::newRow("199") << 199 << false;
        QTest::newRow("300") << 300 << false;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("529") << 529 << false;
    }
    void directStatuses()
    {
        QFETCH(int, status);
        QFETCH(bool, accepted);
        LoopbackPeer peer;
        messages::actAsMessagesApi(peer);
        // The reply text has surrounding spaces, which the accepted result must drop.
        peer.respondAnyPath(status, messages::reply(QJsonArray{messages::text(QStringLiteral(" Scope first? "))}));
        TaxonomyComposer composer = directComposer(peer);
        const TaxonomyComposer::Result result = turn(composer, QStringLiteral("Recipes"));

        QCOMPARE(peer.requests.size(), 1);
        const LoopbackPeer::Request &request = peer.requests.first();
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.path, QStringLiteral("/v1/messages"));
        QCOMPARE(request.header("x-api-key"), QByteArray("sk-test"));
        QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        // Without a context, the system field is exactly the bare prompt.
        QCOMPARE(request.json().value("system").toString(), TaxonomyComposer::systemPrompt());

        QCOMPARE(result.ok(), accepted);
        if (accepted) {
            QCOMPARE(result.reply().kind, TaxonomyComposer::Reply::Kind::text);
            QCOMPARE(result.reply().text, QStringLiteral("Scope first?"));
        } else {
            QVERIFY(result.composerError());
            QCOMPARE(result.composerError()->kind, Kind::http);
            QCOMPARE(result.composerError()->status, status);
            QCOMPARE(result.errorMessage(), QStringLiteral("Claude API returned %1. Try again?").arg(status));
            // A failed turn keeps the user's entry and nothing else.
            QCOMPARE(composer.messages().size(), 1);
        }
    }

    void transportChoice_data()
    {
        QTest::addColumn<bool>("useBackend");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("ownKey");
        QTest::addColumn<QString>("road");
        // The backend wins whenever it is enabled and the user is signed in; an own key is used
        // only otherwise, and with neither there is no transport.
        QTest::newRow("backend wins over an own key") << true << true << "sk"
                                                      << "backend";
        QTest::newRow("backend without own key") << true << true << ""
                                                 << "backend";
        QTest::newRow("backend on, signed out, own key") << true << false << "sk"
                                                         << "direct";
        QTest::newRow("backend off, signed in, own key") << false << true << "sk"
                                                         << "direct";
        QTest::newRow("backend on, signed out, no key") << true << false << ""
                                                        << "none";
        QTest::newRow("nothing") << false << false << ""
                                 << "none";
    }
    void transportChoice()
    {
        QFETCH(bool, useBackend);
        QFETCH(bool, signedIn);
        QFETCH(QString, ownKey);
        QFETCH(QString, road);
        const auto transport =
            TaxonomyComposer::resolveTransport(useBackend, signedIn, ownKey.isEmpty() ? std::nullopt : std::optional<QString>(ownKey),
                                               backendAt(QUrl(QStringLiteral("http://127.0.0.1:9"))));
        // "none" means resolveTransport returned nothing; only the choice, and the key for direct,
        // are checked, so the backend address here does not matter.
        const QString got = !transport ? "none" : transport->isDirect() ? "direct" : "backend";
        QCOMPARE(got, road);
        if (road == u"direct")
            QCOMPARE(transport->direct()->apiKey, ownKey);
    }

    void backendRoad_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("message"); // empty: a reply
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("category");
        // A row with an empty message expects a relayed reply. A non-empty body is the error body
        // the result must carry, and category is the property of the single failure event.
        QTest::newRow("relayed reply") << 200 << QByteArray() << true << ""
                                       << ""
                                       << "";
        // The Retry-After header is shown in seconds with one decimal: "12" becomes 12.0s, "1.5"
        // stays 1.5s, and a missing header shows as "?".
        QTest::newRow("rate limited 12 s") << 429 << QByteArray("12") << true << "Claude API returned 429. Try again?"
                                           << "rate limited (retry after 12.0s)"
                                           << "rate_limited";
        QTest::newRow("rate limited 1.5 s") << 429 << QByteArray("1.5") << true << "Claude API returned 429. Try again?"
                                            << "rate limited (retry after 1.5s)"
                                            << "rate_limited";
        QTest::newRow("rate limited, no delay") << 429 << QByteArray() << true << "Claude API returned 429. Try again?"
                                                << "rate limited (retry after ?)"
                                                << "rate_limited";
        // 402 and 401 get their own messages instead of the generic status text.
        QTest::newRow("out of credits") << 402 << QByteArray() << true << "Out of credits. Top up to keep using the composer."
                                        << ""
                                        << "insufficient_credits";
        QTest::newRow("session expired") << 401 << QByteArray() << true << "Sign in to use the AI composer."
                                         << ""
                                         << "auth_expired";
        // Signed out, the turn fails as an expired session even with a 200 ready, because no
        // request reaches the peer.
        QTest::newRow("not signed in") << 200 << QByteArray() << false << "Sign in to use the AI composer."
                                       << ""
                                       << "auth_expired";
        // Other client and server errors keep the generic message and the raw body and differ only
        // in category: 400 is parse_error and 503 is upstream_error.
        QTest::newRow("client error") << 400 << QByteArray() << true << "Claude API returned 400. Try again?"
                                      << "nope"
                                      << "parse_error";
        QTest::newRow("server error") << 503 << QByteArray() << true << "Claude API returned 503. Try again?"
                                      << "nope"
                                      << "upstream_error";
    }
    void backendRoad()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(bool, signedIn);
        QFETCH(QString, message);
        QFETCH(QString, body);
        QFETCH(QString, category);
        LoopbackPeer peer;
        messages::actAsMessagesApi(peer);
        // Only the 200 row gets a well-formed reply; every other status answers with the bare body
        // "nope".
        peer.respondAnyPath(status, status == 200 ? messages::reply({messages::text("Relayed.")}) : QByteArray("nope"));
        if (!retryAfter.isEmpty())
            peer.addHeader("Retry-After", retryAfter);
        QList<AnalyticsEvent> events;
        TaxonomyComposer composer(TaxonomyComposer::Transport::backend(backendAt(peer.baseUrl(), signedIn)));
        composer.setTracker([&](const AnalyticsEvent &e) { events.append(e); });

        composer.appendUser(QStringLiteral("hi"));
        // Captured before send() so the relayed body can be compared byte for byte.
        const QByteArray sentBody = composer.requestBody();
        const TaxonomyComposer::Result result = QCoro::waitFor(composer.send());

        if (message.isEmpty()) {
            QVERIFY2(result.ok(), qPrintable(result.errorMessage()));
            QCOMPARE(result.reply().text, QStringLiteral("Relayed."));
            QCOMPARE(peer.requests.size(), 1);
            // The backend receives, at its /route path, the same body the direct road would send.
            QCOMPARE(peer.requests.first().path, QStringLiteral("/route"));
            QCOMPARE(peer.requests.first().body, sentBody);
            const QByteArray key = peer.requests.first().header("idempotency-key");
            // The idempotency key must be an upper-case UUID.
            QCOMPARE(key, key.toUpper());
            QVERIFY(!QUuid::fromString(QString::fromLatin1(key)).isNull());
            QVERIFY(events.isEmpty());
            // Every turn has a key of its own.
            turn(composer, QStringLiteral("again"));
            QVERIFY(peer.requests.last().header("idempotency-key") != key);
            return;
        }
        QVERIFY(!result.ok());
        QCOMPARE(result.errorMessage(), message);
        if (!body.isEmpty())
            QCOMPARE(result.composerError()->body, body);
        // Signed out, nothing reaches the network.
        if (!signedIn)
            QVERIFY(peer.requests.isEmpty());
        // Each failure reports exactly one error.composer_failed event.
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().name(), QStringLiteral("error.composer_failed"));
        QCOMPARE(events.first().properties()->value("category").toString(), category);
    }

    void backendUnreachable()
    {
        const QUrl closed = test::closedPortURL();
        QList<AnalyticsEvent> events;
        TaxonomyComposer composer(TaxonomyComposer::Transport::backend(backendAt(closed)));
        composer.setTracker([&](const AnalyticsEvent &e) { events.append(e); });
        const TaxonomyComposer::Result result = turn(composer, QStringLiteral("hi"));
        // An unreachable backend is reported as an HTTP error with status 0 and category other,
        // unlike the direct road in networkFailureKeepsItsOwnWords.
        QCOMPARE(result.composerError()->kind, Kind::http);
        QCOMPARE(result.composerError()->status, 0);
        QCOMPARE(result.errorMessage(), QStringLiteral("Claude API returned 0. Try again?"));
        QCOMPARE(events.first().properties()->value("category").toString(), QStringLiteral("other"));
    }

    void missingKeySendsNothing()
    {
        LoopbackPeer peer;
        messages::actAsMessagesApi(peer);
        TaxonomyComposer composer(TaxonomyComposer::Transport::direct(QString()));
        composer.setMessagesBaseURL(peer.baseUrl());
        const TaxonomyComposer::Result result = turn(composer, QStringLiteral("hi"));
        QCOMPARE(result.composerError()->kind, Kind::missingAPIKey);
        QCOMPARE(result.errorMessage(), QStringLiteral("No Anthropic API key set. Add one in Settings → Integrations."));
        // Gives any stray request time to reach the peer before the test checks that none arrived.
        QTest::qWait(50);
        QVERIFY(peer.requests.isEmpty());
    }

    void networkFailureKeepsItsOwnWords()
    {
        const QUrl closed = test::closedPortURL();
        TaxonomyComposer composer(TaxonomyComposer::Transport::direct(QStringLiteral("k")));
        composer.setMessagesBaseURL(closed);
        const TaxonomyComposer::Result result = turn(composer, QStringLiteral("hi"));
        QVERIFY(!result.ok());
        // A direct network failure carries no ComposerError, only a non-empty message of its own.
        QVERIFY(!result.composerError());
        QVERIFY(!result.errorMessage().isEmpty());
    }

    // Two calls in one reply: the first is shown, and both are answered next
    // turn, or the Messages API would refuse every later turn.
    void everyToolCallIsAnswered()
    {
        LoopbackPeer peer;
        messages::actAsMessagesApi(peer);
        QJsonObject second = validInput();
        // Two scripted responses are used in order: first text with two tool calls, then plain
        // text.
        peer.scriptAnyPath({{200,
                             messages::reply(QJsonArray{messages::text(QStringLiteral("Here you go.")),
                                                        messages::toolUse(QStringLiteral("tu_1"), validInput()),
                                                        messages::toolUse(QStringLiteral("tu_2"), second)})},
                            {200, messages::reply(QJsonArray{messages::text(QStringLiteral("Glad it fits."))})}});
        TaxonomyComposer composer = directComposer(peer);

        const TaxonomyComposer::Result first = turn(composer, QStringLiteral("Go for it"));
        QVERIFY(first.ok());
        QCOMPARE(first.reply().kind, TaxonomyComposer::Reply::Kind::proposals);
        // validInput holds one capsule, so a size of 1 shows that only the first call's proposals
        // are shown; both calls together would give 2.
        QCOMPARE(first.reply().proposals.size(), 1);
        QCOMPARE(composer.pendingToolUseID(), std::optional<QString>(QStringLiteral("tu_1")));

        const TaxonomyComposer::Result next = turn(composer, QStringLiteral("Looks right"));
        QVERIFY2(next.ok(), qPrintable(next.errorMessage()));
        QCOMPARE(next.reply().text, QStringLiteral("Glad it fits."));
        // History holds the user entry (0), the assistant entry with both calls (1) and the
        // answering user entry (2), followed by the second reply.
        const QJsonArray answer = composer.messages().at(2).toObject().value("content").toArray();
        QCOMPARE(answer.size(), 2);
        // The first result carries the user's words as its content; this test checks only the id
        // of the second.
        QCOMPARE(answer.at(0).toObject(), (QJsonObject{{"type", "tool_result"}, {"tool_use_id", "tu_1"}, {"content", "Looks right"}}));
        QCOMPARE(answer.at(1).toObject().value("tool_use_id").toString(), QStringLiteral("tu_2"));
        QVERIFY(!composer.pendingToolUseID());

        // Back to plain entries once every call is answered.
        composer.appendUser(QStringLiteral("Thanks"));
        QCOMPARE(composer.messages().last().toObject(), (QJsonObject{{"role", "user"}, {"content", "Thanks"}}));
    }

    // A call without input shows the text, but still gets its result.
    void callWithoutInputReadsAsText()
    {
        TaxonomyComposer composer(TaxonomyComposer::Transport::direct(QStringLiteral("k")));
        composer.appendUser(QStringLiteral("hi"));
        // A tool_use block without an input field, followed by a text block.
        const QByteArray bytes =
            QJsonDocument(QJsonObject{{"content",
                                       QJsonArray{QJsonObject{{"type", "tool_use"}, {"id", "tu_9"}, {"name", "propose_capsules"}},
                                                  messages::text(QStringLiteral("Which scope?"))}}})
                .toJson();
        const TaxonomyComposer::Result result = composer.handleResponse(bytes);
        QCOMPARE(result.reply().text, QStringLiteral("Which scope?"));
        // With no input there is no proposal to wait on, so nothing is pending. The stored block
        // still gains an empty input object, and the call still needs a result.
        QVERIFY(!composer.pendingToolUseID());
        QCOMPARE(composer.messages().last().toObject().value("content").toArray().first().toObject(),
                 (QJsonObject{{"type", "tool_use"}, {"id", "tu_9"}, {"name", "propose_capsules"}, {"input", QJsonObject()}}));

        composer.appendUser(QStringLiteral("Work only"));
        const QJsonArray answer = composer.messages().last().toObject().value("content").toArray();
        QCOMPARE(answer.size(), 2);
        QCOMPARE(answer.at(0).toObject().value("tool_use_id").toString(), QStringLiteral("tu_9"));
        // With nothing pending, the user's words go into a text block after the tool_result,
        // rather than inside it as in everyToolCallIsAnswered.
        QCOMPARE(answer.at(1).toObject(), (QJsonObject{{"type", "text"}, {"text", "Work only"}}));
        QVERIFY(messages::unansweredToolUse(composer.messages()).isEmpty());
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("outcome"); // "text:…", "proposals:<names>", or an error kind
        // historyGrowth is how many entries handleResponse adds after the user's one.
        QTest::addColumn<int>("historyGrowth");

        const QJsonObject v = validInput();
        // When a reply holds a tool call, its text is not shown, though history keeps it.
        QTest::newRow("text then tool use gives proposals only")
            << messages::reply({messages::text("Done."), messages::toolUse("t", v)}) << "proposals:Reading" << 1;
        // Text blocks are joined by a blank line.
        QTest::newRow("two text blocks") << messages::reply({messages::text("One."), messages::text("Two.")}) << "text:One.\n\nTwo." << 1;
        // Whitespace-only text counts as empty, yet the reply is still stored in history.
        QTest::newRow("blank text") << messages::reply({messages::text(" \n\t ")}) << "emptyResponse" << 1;
        QTest::newRow("empty content") << messages::reply({}) << "emptyResponse" << 1;
        // Rows with growth 0 fail before the reply is stored: not JSON, no content, a block
        // without a type, a non-string text, or usage lacking output_tokens.
        QTest::newRow("not json") << QByteArray("<html>") << "malformedResponse" << 0;
        QTest::newRow("content missing") << QByteArray(R"({"model":"m"})") << "malformedResponse" << 0;
        QTest::newRow("block without type") << QByteArray(R"({"content":[{"text":"a"}]})") << "malformedResponse" << 0;
        QTest::newRow("numeric text") << QByteArray(R"({"content":[{"type":"text","text":3}]})") << "malformedResponse" << 0;
        QTest::newRow("usage lacking a count") << QByteArray(R"({"content":[{"type":"text","text":"a"}],"usage":{"input_tokens":3}})")
                                               << "malformedResponse" << 0;
        // Rows with growth 1 are stored as the assistant entry even though their proposals fail.
        QTest::newRow("capsules holding a string") << messages::reply(
            {messages::toolUse("t", QJsonObject{{"capsules", QJsonArray{v.value("capsules").toArray().first(), "Reading"}}})})
                                                   << "malformedResponse" << 1;
        QTest::newRow("capsules not a list") << messages::reply({messages::toolUse("t", QJsonObject{{"capsules", "Reading"}})})
                                             << "malformedResponse" << 1;
        QTest::newRow("empty capsule list") << messages::reply({messages::toolUse("t", QJsonObject{{"capsules", QJsonArray()}})})
                                            << "malformedResponse" << 1;

        QJsonObject noRationale = capsule("Loose", QJsonArray{group("G", QJsonArray{"a"})});
        noRationale.remove("rationale");
        // A capsule without a rationale is dropped and the valid one kept; when none remains, the
        // reply is malformed.
        QTest::newRow("capsule without rationale is dropped") << messages::reply(
            {messages::toolUse("t", QJsonObject{{"capsules", QJsonArray{noRationale, v.value("capsules").toArray().first()}}})})
                                                              << "proposals:Reading" << 1;
        QTest::newRow("only invalid capsules") << messages::reply(
            {messages::toolUse("t", QJsonObject{{"capsules", QJsonArray{noRationale}}})})
                                               << "malformedResponse" << 1;
    }
    void replies()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, outcome);
        QFETCH(int, historyGrowth);
        TaxonomyComposer composer(TaxonomyComposer::Transport::direct(QStringLiteral("k")));
        composer.appendUser(QStringLiteral("hi"));
        const TaxonomyComposer::Result result = composer.handleResponse(bytes);
        // One entry for the user plus the row's growth.
        QCOMPARE(composer.messages().size(), 1 + historyGrowth);
        if (outcome.startsWith(QStringLiteral("text:"))) {
            QCOMPARE(result.reply().kind, TaxonomyComposer::Reply::Kind::text);
            // mid(5) drops the "text:" prefix.
            QCOMPARE(result.reply().text, outcome.mid(5));
        } else if (outcome.startsWith(QStringLiteral("proposals:"))) {
            QCOMPARE(result.reply().kind, TaxonomyComposer::Reply::Kind::proposals);
            QStringList names;
            for (const auto &c : result.reply().proposals)
                names.append(c.name);
            // mid(10) drops "proposals:", leaving the capsule names comma-joined in reply order.
            QCOMPARE(names.join(u','), outcome.mid(10));
            // The history keeps every block of the reply, text included.
            QCOMPARE(composer.messages().last().toObject().value("content").toArray(),
                     QJsonDocument::fromJson(bytes).object().value("content").toArray());
        } else {
            QVERIFY(result.composerError());
            // The names follow the order of Kind's enumerators, so indexing by the kind yields its
            // name; a new or reordered kind needs this list changed too.
            const QString kinds[] = {"http",         "missingAPIKey", "unauthenticated", "insufficientCredits", "malformedResponse",
                                     "emptyResponse"};
            QCOMPARE(kinds[int(result.composerError()->kind)], outcome);
        }
    }

    void proposalFields()
    {
        QJsonObject numericIcon = capsule("Numbers", QJsonArray{group("Bad", QJsonArray{"a", 2}), group("Empty", QJsonArray())});
        // The icon is replaced by a number, which the parse treats like a missing icon.
        numericIcon.insert("icon", 7);
        QJsonObject noIcon = capsule("Plain", QJsonArray{group("G", QJsonArray{"x"}, "Things.")});
        noIcon.remove("icon");
        const QJsonObject input{{"capsules", QJsonArray{numericIcon, noIcon, validInput().value("capsules").toArray().first()}}};

        // Parses a tool input directly, outside any reply or composer.
        const auto first = TaxonomyComposer::parseProposals(input);
        QVERIFY(first);
        QCOMPARE(first->size(), 3);
        // The group whose items hold a number is dropped; an empty one stays.
        QCOMPARE(first->at(0).groups.size(), 1);
        QCOMPARE(first->at(0).groups.first().name, QStringLiteral("Empty"));
        QVERIFY(first->at(0).groups.first().items.isEmpty());
        QVERIFY(!first->at(0).icon);
        QVERIFY(!first->at(1).icon);
        QCOMPARE(first->at(1).groups.first(), (TaxonomyComposer::ProposedGroup{"G", {"x"}, "Things."}));
        QCOMPARE(first->at(2).icon, std::optional<QString>(QStringLiteral("books.vertical")));
        QCOMPARE(first->at(2).rationale, QStringLiteral("By medium."));

        const auto again = TaxonomyComposer::parseProposals(input);
        // Each parse assigns fresh ids, so parsing the same input twice gives different ids.
        QVERIFY(again->at(0).id != first->at(0).id);
    }

    void usage()
    {
        TaxonomyComposer composer(TaxonomyComposer::Transport::direct(QStringLiteral("k")));
        // When the reply has no model field, usage records the model the request named, the one
        // systemTextAndBody pins.
        composer.handleResponse(R"({"content":[{"type":"text","text":"a"}],"usage":{"input_tokens":120,"output_tokens":30}})");
        QCOMPARE(composer.lastUsage(), (std::optional<TaxonomyComposer::Usage>({120, 30, "claude-haiku-4-5"})));
        composer.handleResponse(
            R"({"content":[{"type":"text","text":"a"}],"model":"claude-x","usage":{"input_tokens":5,"output_tokens":6}})");
        // A model field in the reply takes precedence.
        QCOMPARE(composer.lastUsage(), (std::optional<TaxonomyComposer::Usage>({5, 6, "claude-x"})));
        composer.setLastUsage(std::nullopt);
        // After clearing, a reply without usage leaves none recorded.
        composer.handleResponse(R"({"content":[{"type":"text","text":"a"}]})");
        QVERIFY(!composer.lastUsage());
    }
};

// A QCoreApplication suffices here: the tests need an event loop but no GUI.
QTEST_GUILESS_MAIN(TaxonomyComposerTest)
#include "tst_TaxonomyComposer.moc"
