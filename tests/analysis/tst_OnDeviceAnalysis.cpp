/*
 * Tests the on-device analysis route. Analysis turns a capsule's taxonomy into system instructions
 * and turns OCR text, scene labels and a filename into a user prompt. analyzeOnDevice then asks a
 * LocalLanguageModel server for a model list at /api/tags and sends the messages to /api/chat.
 * Each test scripts a LoopbackPeer with canned replies, runs the coroutine to completion, and
 * checks the Analyzed result or its failure, the requests the peer recorded, the elapsed time and
 * what RecordingLogSink captured. The helpers in the anonymous namespace build the capsules and
 * the reply bodies that several tests share.
 */
#include "LoopbackPeer.h"
#include "RecordingLogSink.h"

#include "analysis/Analysis.h"
#include "platform/LocalLanguageModel.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// Gives every capsule a fresh random id and sets only its name and taxonomy groups, moving the
// groups in.
Capsule capsule(const QString &name, QList<CapsuleGroup> groups)
{
    Capsule c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.taxonomy.groups = std::move(groups);
    return c;
}

// One group with two items and one with none, so the instructions must render both a filled and an
// empty item list. Because ids change on every call, comparing against instructions(travel())
// elsewhere relies on the text depending only on names and items.
Capsule travel()
{
    return capsule(
        QStringLiteral("Travel"),
        {CapsuleGroup{QUuid::createUuid(), QStringLiteral("Flights"), {QStringLiteral("Boarding pass"), QStringLiteral("Itinerary")}},
         CapsuleGroup{QUuid::createUuid(), QStringLiteral("Ideas"), {}}});
}

// Produces a compact body such as {"models":[{"name":"a","model":"a"}]}. An empty list gives
// {"models":[]}, which the server-without-models case uses.
QByteArray modelList(QStringList names)
{
    QJsonArray models;
    for (const QString &n : names)
        models.append(QJsonObject{{QStringLiteral("name"), n}, {QStringLiteral("model"), n}});
    return QJsonDocument(QJsonObject{{QStringLiteral("models"), models}}).toJson(QJsonDocument::Compact);
}

// The analysis JSON is placed as a string inside the assistant message's content, so the route
// must parse it a second time after reading the envelope. The model is fixed and done is true.
QByteArray chatAnswer(const QByteArray &content)
{
    return QJsonDocument(QJsonObject{
                             {QStringLiteral("model"), QStringLiteral("llama3.2:latest")},
                             {QStringLiteral("message"),
                              QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                          {QStringLiteral("content"), QString::fromUtf8(content)}}},
                             {QStringLiteral("done"), true},
                         })
        .toJson(QJsonDocument::Compact);
}

// QCoro::waitFor blocks on the coroutine while running an event loop, so the peer's sockets can
// progress. Every test uses the same OCR text, label, filename and travel capsule, and
// validReplyYieldsTheAnalysis rebuilds the expected messages from these same values.
Analyzed<Analysis> runOnDevice(LocalLanguageModel model)
{
    return QCoro::waitFor(Analysis::analyzeOnDevice(QStringLiteral("Gate 12 Boarding 09:40"), {QStringLiteral("document")},
                                                    QStringLiteral("pass.png"), travel(), model));
}

} // namespace

class TestOnDeviceAnalysis : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each group renders as "  - Name: [item, item]\n", an itemless group as "[]", and a capsule
    // with no groups leaves a single newline.
    void instructions_data()
    {
        QTest::addColumn<Capsule>("capsule");
        QTest::addColumn<QString>("taxonomyLines");
        QTest::newRow("groups, one without items")
            << travel() << QStringLiteral("  - Flights: [Boarding pass, Itinerary]\n  - Ideas: []\n");
        QTest::newRow("no groups") << capsule(QStringLiteral("Travel"), {}) << QStringLiteral("\n");
    }
    void instructions()
    {
        QFETCH(Capsule, capsule);
        QFETCH(QString, taxonomyLines);
        const QString expected =
            QStringLiteral("You are organising a screenshot for the user's \"Travel\" capsule.\n\n"
                           "Inputs (text-only \u2014 you cannot see the image):\n"
                           "  - filename\n"
                           "  - scene categories (raw labels from image analysis)\n"
                           "  - ocr text (words on the screen)\n\n"
                           "Output four fields:\n\n"
                           "1. description \u2014 one sentence under 20 words describing the TYPE OF SCREEN, not the subject.\n\n"
                           "2. groupName \u2014 pick ONE group from the capsule's taxonomy:\n")
            + taxonomyLines
            + QStringLiteral("   If nothing fits, return an empty string.\n\n"
                             "3. itemName \u2014 pick ONE item from the chosen group's list above. Use the EXACT item text. "
                             "If nothing fits at the item level, return an empty string.\n\n"
                             "4. tags \u2014 2 to 3 short lowercase tags for retrieval specifics.\n\n"
                             "Reason about what kind of screen this is, not the literal OCR keywords.");
        QCOMPARE(Analysis::instructions(capsule), expected);
    }

    void instructionsInsertAQuotedNameUnchanged()
    {
        // Inner quotes in the capsule name come through as written, with no escaping.
        QVERIFY(Analysis::instructions(capsule(QStringLiteral("My \"best\" shots"), {}))
                    .startsWith(u"You are organising a screenshot for the user's \"My \"best\" shots\" capsule.\n"));
    }

    void prompt_data()
    {
        QTest::addColumn<QString>("ocr");
        QTest::addColumn<QStringList>("scenes");
        QTest::addColumn<QString>("expected");
        // The OCR is trimmed only at its ends, so the inner newline survives, and labels are
        // joined with ", ".
        QTest::newRow("labels and text") << QStringLiteral("  Gate 12\nBoarding  \n")
                                         << QStringList{QStringLiteral("document"), QStringLiteral("text")}
                                         << QStringLiteral(
                                                "filename: f.png\nscene categories: document, text\nocr text:\nGate 12\nBoarding");
        // Whitespace-only OCR counts as no text, and an empty label list prints "(none)".
        QTest::newRow("no labels, no text") << QStringLiteral(" \n\t \n") << QStringList{}
                                            << QStringLiteral("filename: f.png\nscene categories: (none)\nocr text:\n(no text detected)");
        // A family emoji is one character of seven code points.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        // The cut counts user-perceived characters, not UTF-16 units: each family emoji is 11
        // units (four surrogate pairs plus three joiners), so 401 emoji must come back as exactly
        // 400 whole ones. The leading newlines are trimmed before counting.
        QTest::newRow("cut at 400 characters after trimming")
            << QStringLiteral("\n\n\n") + family.repeated(401) << QStringList{}
            << QStringLiteral("filename: f.png\nscene categories: (none)\nocr text:\n") + family.repeated(400);
        // The boundary case: after the trailing spaces are trimmed, exactly 400 characters remain
        // and nothing is cut.
        QTest::newRow("400 characters pass whole")
            << QString(400, u'x') + QStringLiteral("   ") << QStringList{}
            << QStringLiteral("filename: f.png\nscene categories: (none)\nocr text:\n") + QString(400, u'x');
    }
    void prompt()
    {
        QFETCH(QString, ocr);
        QFETCH(QStringList, scenes);
        QFETCH(QString, expected);
        QCOMPARE(Analysis::prompt(ocr, scenes, QStringLiteral("f.png")), expected);
    }

    // kind chooses how the model is missing: 0 is a closed port, 1 is a peer that never replies, 2
    // is an empty model list, and 3 is a list lacking the named model.
    void unavailableModelYieldsNothingQuietly_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("no server") << 0;
        QTest::newRow("server that never answers") << 1;
        QTest::newRow("server without models") << 2;
        QTest::newRow("named model not installed") << 3;
    }
    void unavailableModelYieldsNothingQuietly()
    {
        QFETCH(int, kind);
        LoopbackPeer peer;
        // Kind 0 keeps this address, so the connection is refused outright.
        QUrl base = closedPortURL();
        QString name;
        if (kind == 1) {
            peer.answerUnscripted(LoopbackPeer::Unscripted::silent);
            base = peer.baseUrl();
        } else if (kind >= 2) {
            peer.respond(QStringLiteral("/api/tags"), 200,
                         modelList(kind == 2 ? QStringList{} : QStringList{QStringLiteral("llama3.2:latest")}));
            peer.respond(QStringLiteral("/api/chat"), 200, chatAnswer("{}"));
            base = peer.baseUrl();
            // Only kinds 2 and 3 name a model; kinds 0 and 1 pass an empty name.
            name = QStringLiteral("mistral");
        }
        RecordingLogSink log;
        QElapsedTimer elapsed;
        elapsed.start();
        const Analyzed<Analysis> result = runOnDevice(LocalLanguageModel(base, name));
        QVERIFY(!result);
        // Every kind collapses into the same noModel failure.
        QCOMPARE(result.failure(), AnalysisFailure::of(AnalysisFailure::Kind::noModel));
        // The availability check gives up after a second; allow for a slow machine.
        QVERIFY2(elapsed.elapsed() < 4'000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed.elapsed())));
        // Quiet means no log entry at all, unlike the held-answer and malformed cases, which each
        // log one entry.
        QVERIFY(log.entries().isEmpty());
        QVERIFY(peer.requestsTo(QStringLiteral("/api/chat")).isEmpty());
    }

    void validReplyYieldsTheAnalysis()
    {
        LoopbackPeer peer;
        // Two models are listed and none is named; the body check below requires llama3.2:latest,
        // the first listed.
        peer.respond(QStringLiteral("/api/tags"), 200, modelList({QStringLiteral("llama3.2:latest"), QStringLiteral("qwen2.5:7b")}));
        peer.respond(QStringLiteral("/api/chat"), 200,
                     chatAnswer(R"({"description":"An airline boarding pass.","groupName":"Hotels",)"
                                R"("itemName":"","tags":["boarding","Gate 12"],"extra":1})"));
        RecordingLogSink log;
        const Analyzed<Analysis> analysis = runOnDevice(LocalLanguageModel(peer.baseUrl()));
        QVERIFY(analysis);
        // Returned as the model wrote it: the group is not checked here.
        QCOMPARE(*analysis,
                 (Analysis{QStringLiteral("An airline boarding pass."),
                           QStringLiteral("Hotels"),
                           QString(),
                           {QStringLiteral("boarding"), QStringLiteral("Gate 12")}}));
        QVERIFY(log.entries().isEmpty());

        const QList<LoopbackPeer::Request> chats = peer.requestsTo(QStringLiteral("/api/chat"));
        QCOMPARE(chats.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(chats.first().body).object();
        QCOMPARE(body[u"model"].toString(), u"llama3.2:latest");
        // toBool defaults to true here, so a missing stream key fails; only an explicit false
        // passes.
        QCOMPARE(body[u"stream"].toBool(true), false);
        // The format key must carry the generation schema object unchanged.
        QCOMPARE(body[u"format"].toObject(), Analysis::generationSchema());
        QVERIFY(!body.contains(u"options")); // the server's own sampling defaults
        const QJsonArray messages = body[u"messages"].toArray();
        // Only the first and last messages are checked: system instructions first, user prompt
        // last.
        QCOMPARE(messages.first()[u"role"].toString(), u"system");
        QCOMPARE(messages.first()[u"content"].toString(), Analysis::instructions(travel()));
        QCOMPARE(messages.last()[u"role"].toString(), u"user");
        QCOMPARE(messages.last()[u"content"].toString(),
                 Analysis::prompt(QStringLiteral("Gate 12 Boarding 09:40"), {QStringLiteral("document")}, QStringLiteral("pass.png")));
    }

    // A server that lists its models and then holds the answer (or trickles
    // it) must not hold the route: after the limit there is no answer.
    void heldAnswerEndsAtTheLimit_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("silent") << int(LoopbackPeer::Unscripted::silent);
        QTest::newRow("trickle") << int(LoopbackPeer::Unscripted::trickle);
    }
    void heldAnswerEndsAtTheLimit()
    {
        QFETCH(int, mode);
        LoopbackPeer peer;
        // The data column holds an int, so it is cast back to the enum.
        peer.answerUnscripted(LoopbackPeer::Unscripted(mode));
        // /api/tags is scripted normally, so the availability check passes and only the chat call
        // is held by the unscripted mode.
        peer.respond(QStringLiteral("/api/tags"), 200, modelList({QStringLiteral("llama3.2:latest")}),
                     {{"content-type", "application/json"}});
        RecordingLogSink log;
        QElapsedTimer elapsed;
        elapsed.start();
        // The availability timeout stays at its default, while the fifth argument shortens the
        // answer limit to 600 ms, well inside the 5-second bound checked below.
        const LocalLanguageModel model(peer.baseUrl(), {}, nullptr, LocalLanguageModel::kAvailabilityTimeout,
                                       std::chrono::milliseconds(600));
        const Analyzed<Analysis> result = runOnDevice(model);
        QVERIFY(!result);
        // Unlike a missing model, a held answer counts as unreachable and is logged once, with the
        // filename redacted as <private>.
        QCOMPARE(result.failure(), AnalysisFailure::of(AnalysisFailure::Kind::unreachable));
        QVERIFY2(elapsed.elapsed() < 5'000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed.elapsed())));
        QCOMPARE(log.entries().size(), 1);
        QVERIFY(log.entries().first().message.startsWith(u"on-device analyser error filename=<private> err="));
    }

    // Recognised text may only leave over loopback or encrypted.
    void addressMustBeThisMachineOrHttps_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("permitted");
        QTest::newRow("loopback v4") << QStringLiteral("http://127.0.0.1:11434") << true;
        // The whole 127/8 range counts as loopback, "localhost" matches regardless of case but not
        // as a prefix of a longer name, https is allowed anywhere, and ftp is refused even on
        // loopback.
        QTest::newRow("loopback 127/8") << QStringLiteral("http://127.0.0.2:11434") << true;
        QTest::newRow("loopback v6") << QStringLiteral("http://[::1]:11434") << true;
        QTest::newRow("localhost") << QStringLiteral("http://LocalHost:11434") << true;
        QTest::newRow("https elsewhere") << QStringLiteral("https://models.example.org") << true;
        QTest::newRow("http on the network") << QStringLiteral("http://192.168.1.20:11434") << false;
        QTest::newRow("http by name") << QStringLiteral("http://gpu-box.lan:11434") << false;
        QTest::newRow("localhost lookalike") << QStringLiteral("http://localhost.example.org") << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1") << false;
    }
    void addressMustBeThisMachineOrHttps()
    {
        QFETCH(QString, url);
        QFETCH(bool, permitted);
        QCOMPARE(LocalLanguageModel::isPermittedAddress(QUrl(url)), permitted);
    }

    void refusedAddressIsNeverContacted()
    {
        // The peer listens on loopback, but is addressed through a name that
        // is not this machine's: nothing may reach it and the refusal is logged.
        LoopbackPeer peer;
        peer.respond(QStringLiteral("/api/tags"), 200, modelList({QStringLiteral("llama3.2:latest")}));
        RecordingLogSink log;
        QUrl remote = peer.baseUrl();
        // Swapping only the host keeps the peer's port, but the new address is not this machine,
        // so even /api/tags must not be requested.
        remote.setHost(QStringLiteral("192.0.2.1"));
        const Analyzed<Analysis> result = runOnDevice(LocalLanguageModel(remote));
        QVERIFY(!result);
        // A refused address reports noModel, like a missing model, but leaves exactly one log
        // entry with the url redacted.
        QCOMPARE(result.failure(), AnalysisFailure::of(AnalysisFailure::Kind::noModel));
        QVERIFY(peer.requests.isEmpty());
        QCOMPARE(log.entries().size(), 1);
        QVERIFY(log.entries().first().message.startsWith(u"on-device analyser refused url=<private>"));
    }

    void malformedReplyYieldsNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");
        // Failure codes are compared as strings: "unreadable-answer" for bad content and
        // "status:N" for HTTP errors.
        QTest::newRow("content without tags") << 200 << chatAnswer(R"({"description":"d","groupName":"g","itemName":""})")
                                              << "unreadable-answer";
        QTest::newRow("tags not a list") << 200 << chatAnswer(R"({"description":"d","groupName":"g","itemName":"","tags":"a"})")
                                         << "unreadable-answer";
        QTest::newRow("content not JSON") << 200 << chatAnswer("Sure! Here is the analysis.") << "unreadable-answer";
        // The envelope itself lacks a message, not just the content inside it.
        QTest::newRow("no message") << 200 << QByteArray(R"({"done":true})") << "unreadable-answer";
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"model failed to load"})") << "status:500";
        // An empty body with an error status still reports the status code.
        QTest::newRow("503") << 503 << QByteArray() << "status:503";
        // A description of 10 MB: the answer is refused whole, never stored.
        QTest::newRow("10 MB answer") << 200
                                      << chatAnswer(R"({"description":")" + QByteArray(10 * 1024 * 1024, 'a')
                                                    + R"(","groupName":"","itemName":"","tags":[]})")
                                      << "unreadable-answer";
    }
    void malformedReplyYieldsNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        LoopbackPeer peer;
        peer.respond(QStringLiteral("/api/tags"), 200, modelList({QStringLiteral("llama3.2:latest")}));
        peer.respond(QStringLiteral("/api/chat"), status, answer);
        RecordingLogSink log;
        const Analyzed<Analysis> result = runOnDevice(LocalLanguageModel(peer.baseUrl()));
        QVERIFY(!result);
        QCOMPARE(result.failure().code(), failure);
        const QList<RecordingLogSink::Entry> entries = log.entries();
        QCOMPARE(entries.size(), 1);
        // Each failure must be logged once, under this category, at critical level.
        QCOMPARE(entries.first().category, u"org.brisolt.Brisolt.semantic");
        QCOMPARE(entries.first().type, QtCriticalMsg);
        QVERIFY(entries.first().message.startsWith(u"on-device analyser error filename=<private> err="));
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestOnDeviceAnalysis)
#include "tst_OnDeviceAnalysis.moc"
