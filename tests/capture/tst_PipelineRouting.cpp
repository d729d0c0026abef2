/*
 * Qt Test cases for how CapturePipeline routes a screenshot into a capsule, recovers routes left
 * in flight, files rows by hand and normalises tags. Each test builds a Fixture whose RouteSteps
 * lambdas read the fixture's fields at call time, so a test changes a road, a key, an OCR reading
 * or which capsules exist by setting a field, even while a route is running. ScriptedAnalyzer
 * suspends for 20 ms and runs its `during` hook at that moment. Tests use that window to delete
 * rows or capsules, break writes or read the database mid-route. Results are checked on the
 * in-memory Screenshot and, through storedValue, on the stored row itself.
 */
#include "capture/CapturePipeline.h"

#include "EventTurns.h"
#include "LoopbackPeer.h"
#include "MessagesApi.h"
#include "PipelineFixture.h"
#include "RecordingLogSink.h"
#include "analysis/CloudAnalyzerImpl.h"
#include "app/UsageLog.h"
#include "platform/Uuid.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

using namespace brisolt;
using test::StoreFixture;

namespace {

// Suspends the calling coroutine for `ms` milliseconds while the event loop keeps running other
// queued work. The timer lives in the coroutine frame, so it survives the suspension.
QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// A remote road with a scripted answer. While it "works" the GUI thread is
// free, as with a real request; `during` runs at that moment.
class ScriptedAnalyzer : public VisionAnalyzer {
public:
    // Shared between the fixture's analyzer and every copy the road factories make from it, so
    // calls on any copy show up in `f.analyzer.calls`.
    struct Calls {
        QStringList keys;
        QStringList log; // "start:<file>", "end:<file>"
    };
    // When set, every analysis returns this answer and `failure` is never used.
    std::optional<CloudVisionAnalyzer::Result> answer;
    AnalysisFailure failure = AnalysisFailure::of(AnalysisFailure::Kind::unreachable); // without an answer
    // Runs once per analysis, after the pause and before the result is returned, while the
    // pipeline is suspended waiting for the road.
    std::function<void()> during;
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();

    // Copies every member into locals before the first suspension, so after resuming it reads no
    // member, even if this analyzer instance has been dropped by then. Each call adds its key
    // (empty when none) and a start and an end entry to the shared log. It then returns the
    // scripted answer, or the failure if there is none.
    QCoro::Task<Analyzed<CloudVisionAnalyzer::Result>> analyze(QUrl imageURL, QString filename, Capsule,
                                                               std::optional<QString> key) const override
    {
        auto calls = this->calls;
        auto answer = this->answer;
        auto failure = this->failure;
        auto during = this->during;
        calls->keys << key.value_or(QString());
        calls->log << "start:" + filename;
        co_await pause(20);
        // Runs between the "start" and "end" entries, so a hook that deletes or breaks something
        // lands in the middle of the route.
        if (during)
            during();
        calls->log << "end:" + filename;
        if (answer)
            co_return *answer;
        co_return failure;
    }
};

// The usage figures of 120 input and 30 output tokens are what answerIsMergedWithHeuristicTags
// expects to find in the UsageLog row.
CloudVisionAnalyzer::Result remoteAnswer(const QString &group, const QString &item, const QStringList &tags)
{
    return {Analysis{QStringLiteral("A billing dashboard."), group, item, tags}, {120, 30, QStringLiteral("claude-haiku-4-5")}};
}

// Each call makes fresh capsule and group ids, so two calls give different capsules with the same
// name and taxonomy. "Billing" holds two items and "Design" holds none, which the taxonomy tests
// rely on.
Capsule workCapsule()
{
    Capsule c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Work");
    c.taxonomy.groups = {
        CapsuleGroup{QUuid::createUuid(), QStringLiteral("Billing"), {QStringLiteral("Invoices"), QStringLiteral("Receipts")}},
        CapsuleGroup{QUuid::createUuid(), QStringLiteral("Design"), {}}};
    return c;
}

// The model's answer as the Messages API sends it: once parsed, every text of
// it lives on the heap, as in the program.
QByteArray messagesAnswer(const QString &description, const QString &group, const QString &item)
{
    // The tool input carries the fields the classification reads: summary, group_name, item_name
    // and two fixed tags.
    const QJsonObject input{{QStringLiteral("summary"), description},
                            {QStringLiteral("group_name"), group},
                            {QStringLiteral("item_name"), item},
                            {QStringLiteral("tags"), QJsonArray{QStringLiteral("invoice"), QStringLiteral("billing")}}};
    const QJsonObject call{{QStringLiteral("type"), QStringLiteral("tool_use")},
                           {QStringLiteral("name"), QStringLiteral("record_classification")},
                           {QStringLiteral("input"), input}};
    // Wraps the tool call in a reply reporting 900 input and 40 output tokens.
    return test::messages::reply(
        QJsonArray{call},
        QJsonObject{{QStringLiteral("model"), QStringLiteral("claude-haiku-4-5")},
                    {QStringLiteral("usage"), QJsonObject{{QStringLiteral("input_tokens"), 900}, {QStringLiteral("output_tokens"), 40}}}});
}

// What the fixture's describe step gives for "a.png".
const QString composed = QStringLiteral("Screenshot \"a\". Composed.");

// Stands for the secret store still loading; open() is its answer.
class AccountGate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Completes when the gate opens; at once when there is none.
QCoro::Task<> passGate(AccountGate *gate)
{
    // With a null gate the coroutine finishes at once; otherwise it resumes only when open() emits
    // `opened`.
    if (gate)
        co_await qCoro(gate, &AccountGate::opened);
}

// Every step lambda captures `this` and reads these fields each time it is called, not when the
// pipeline is built. A test can therefore change `remote`, `liveCapsules` or `ocr` between routes
// or from inside an analysis.
struct Fixture : StoreFixture {
    // Null means the account is already known; when set, each route waits at accountKnown until
    // the gate is opened.
    AccountGate *accountGate = nullptr; // the stored account, still loading
    ScriptedAnalyzer analyzer;          // the remote road, when chosen
    std::optional<QUrl> messagesAPI;    // a real Messages-API road to this peer instead
    bool remote = true;                 // an API key is stored
    bool useBackend = false;
    bool signedIn = false;
    QStringList roadsMade; // "backend", "cloud:<key>"
    int onDeviceCalls = 0;
    std::optional<Analysis> onDeviceAnswer;
    // Held through a shared pointer so the embed lambda can capture it by value and still write
    // into the list the test reads.
    std::shared_ptr<QStringList> embedded = std::make_shared<QStringList>();
    QString ocr = QStringLiteral("Dashboard settings");
    bool unreadable = false; // the picture cannot be decoded
    // When set, the OCR reading reports that the text was cut short.
    std::optional<OCRService::Cut> ocrCut;
    // capsuleExists returns true for any id when this list is empty; otherwise it returns true
    // only for the listed ids.
    QList<QUuid> liveCapsules; // empty: every capsule exists
    // Declared after every field its steps read, so those fields are already initialised when the
    // pipeline is built from steps().
    CapturePipeline pipeline{context(), reporter, steps()};

    RouteSteps steps()
    {
        RouteSteps s;
        // Each route awaits this gate before choosing a road. routeWaitsForTheStoredAccount relies
        // on the key being read only afterwards.
        s.accountKnown = [this] { return passGate(accountGate); };
        s.useBackend = [this] { return useBackend; };
        s.isSignedIn = [this] { return signedIn; };
        // Gives the fixed key "sk-test" when `remote` is true and no key otherwise, so roadsMade
        // entries read "cloud:sk-test".
        s.cloudAPIKey = [this]() -> std::optional<QString> { return remote ? std::optional<QString>("sk-test") : std::nullopt; };
        s.backendAnalyzer = [this]() -> std::unique_ptr<VisionAnalyzer> {
            roadsMade << "backend";
            // A copy of the fixture's analyzer: it keeps the answer, failure and hook set so far
            // and shares their call log.
            return std::make_unique<ScriptedAnalyzer>(analyzer);
        };
        s.cloudAnalyzer = [this](const QString &key) -> std::unique_ptr<VisionAnalyzer> {
            roadsMade << "cloud:" + key;
            // When a peer URL is set, a real cloud analyzer talks HTTP to that peer instead of the
            // scripted one.
            if (messagesAPI)
                return std::make_unique<CloudAnalyzerImpl>(key, MessagesAPI(*messagesAPI));
            return std::make_unique<ScriptedAnalyzer>(analyzer);
        };
        s.capsuleExists = [this](const QUuid &id) { return liveCapsules.isEmpty() || liveCapsules.contains(id); };
        // Returns the fixture's text, whether the picture could be decoded, and the optional cut.
        s.recognizeText = [this](QString) -> QCoro::Task<OCRService::Reading> { co_return OCRService::Reading{ocr, unreadable, ocrCut}; };
        s.classifyScenes = [](QString) -> QCoro::Task<QList<SceneClassifier::Classification>> { co_return {}; };
        s.analyzeOnDevice = [this](QString, QStringList, QString, Capsule) -> QCoro::Task<Analyzed<Analysis>> {
            ++onDeviceCalls;
            if (onDeviceAnswer)
                co_return *onDeviceAnswer;
            // Without an on-device answer the road fails with noModel, which is stored as
            // "no-model".
            co_return AnalysisFailure::of(AnalysisFailure::Kind::noModel);
        };
        // Opens as the program's own does, with the file's name, which tells it from a model's.
        s.describe = [](QString path, QList<SceneClassifier::Classification>, QString) {
            // For a path ending in "a.png", completeBaseName gives "a", so the result equals
            // `composed`.
            return QStringLiteral("Screenshot \"%1\". Composed.").arg(QFileInfo(path).completeBaseName());
        };
        auto embedded = this->embedded;
        // Records description, OCR text and comma-joined tags as one "|"-separated entry. It
        // always returns the vector {1.0, 0.5}, which answerIsMergedWithHeuristicTags expects to
        // see stored.
        s.embed = [embedded](QString description, QString ocrText, QStringList autoTags) {
            // only the route under test embeds, one at a time
            *embedded << QStringList{description, ocrText, autoTags.join(u',')}.join(u'|');
            return EmbeddingVector{1.0f, 0.5f};
        };
        return s;
    }

    // Reads one column of the row straight from the database, bypassing the in-memory Screenshot,
    // so a test can tell what was saved from what is only in memory. It returns an invalid
    // QVariant when no row matches and a null one when the column is NULL.
    QVariant storedValue(Screenshot *shot, const QString &column)
    {
        QSqlQuery q(store.database());
        // The column name is double-quoted and pasted into the SQL text, so it must be one of the
        // schema's own column names. Only the id is bound as a parameter.
        q.prepare(QStringLiteral("SELECT \"%1\" FROM %2 WHERE id = ?").arg(column, Screenshot::entitySchema().readFrom()));
        q.addBindValue(uuidString(shot->id()));
        q.exec();
        return q.next() ? q.value(0) : QVariant();
    }

    // Runs the event loop until the route coroutine finishes, so timers, network replies and
    // `during` hooks all run inside this call.
    void route(Screenshot *shot, const Capsule &capsule) { QCoro::waitFor(pipeline.route(shot, capsule)); }
};

} // namespace

class TestPipelineRouting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Turns on the pipeline's debug category before each test, so debug-level lines reach the
    // RecordingLogSink and log.contains can find them.
    void init() { QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.private.debug=true")); }

    // The hook reads the stored row during the analysis. That proves the idempotency key and the
    // target capsule were saved before the road was asked, and that the key stored matches the one
    // sent.
    void keyAndTargetAreSavedBeforeTheAnalysis()
    {
        Fixture f;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        shot->setManualTags({"mine"});
        shot->setFolderID(QUuid::createUuid());
        QVERIFY(f.context().save());
        const Capsule capsule = workCapsule();
        f.analyzer.answer = remoteAnswer("Billing", "Invoices", {"bill"});
        QVariant keyDuring, targetDuring;
        f.analyzer.during = [&] {
            keyDuring = f.storedValue(shot, "routingIdempotencyKey");
            targetDuring = f.storedValue(shot, "routingTargetCapsuleID");
        };

        f.route(shot, capsule);

        const QString key = keyDuring.toString();
        // 36 is the length of a UUID written with hyphens and without braces, and the toUpper
        // comparison shows it is stored in upper case.
        QCOMPARE(key.size(), 36);
        QCOMPARE(key, key.toUpper());
        QCOMPARE(f.analyzer.calls->keys, QStringList{key});
        QCOMPARE(targetDuring.toString(), uuidString(capsule.id));
        // After success the key stays on the row, while the target is cleared and the attempt
        // count is back to 0. The shot lands in the capsule, leaves its folder and keeps its
        // manual tags.
        QCOMPARE(shot->routingIdempotencyKey(), std::optional<QString>(key));
        QVERIFY(!shot->routingTargetCapsuleID());
        QCOMPARE(shot->routingAttempts(), 0);
        QCOMPARE(shot->capsuleID(), std::optional<QUuid>(capsule.id));
        QVERIFY(!shot->folderID());
        QCOMPARE(shot->manualTags(), QStringList{"mine"});
        QVERIFY(!f.context().hasChanges());

        // Any later route of the row, to whatever capsule, sends the same key.
        f.route(shot, workCapsule());
        // The second route goes to a different capsule, yet sends the key already stored instead
        // of making a new one.
        QCOMPARE(f.analyzer.calls->keys, (QStringList{key, key}));
    }

    // The road depends on the stored session and key: a route started while
    // the secret store is still answering waits for it, without holding up
    // anything else, and a row deleted meanwhile is left alone.
    void routeWaitsForTheStoredAccount_data()
    {
        QTest::addColumn<bool>("deletedWhileWaiting");
        QTest::newRow("row kept") << false;
        QTest::newRow("row deleted") << true;
    }

    // `remote` starts false and turns true just before the gate opens. A road of "cloud:sk-test"
    // therefore proves the key was read after the account loaded, not when the route started.
    void routeWaitsForTheStoredAccount()
    {
        QFETCH(bool, deletedWhileWaiting);
        Fixture f;
        AccountGate gate;
        f.accountGate = &gate;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        const QUuid id = shot->id();
        f.analyzer.answer = remoteAnswer("Billing", "Invoices", {});
        f.remote = false; // no key known yet

        QCoro::Task<> routing = f.pipeline.route(shot, workCapsule());
        // Drains the queued work: the route is still waiting at the gate and has built no road.
        QVERIFY(test::queuedWorkDone());
        QVERIFY(!routing.isReady());
        QVERIFY(f.roadsMade.isEmpty());
        if (deletedWhileWaiting) {
            // The row is deleted and saved while the route waits. After the gate opens the route
            // must notice this and build no road.
            f.context().remove(shot);
            QVERIFY(f.context().save());
        }
        f.remote = true; // the store has answered with the key
        gate.open();
        QCoro::waitFor(std::move(routing));

        if (deletedWhileWaiting) {
            QVERIFY(f.roadsMade.isEmpty());
            QVERIFY(!f.context().find<Screenshot>(id));
        } else {
            QCOMPARE(f.roadsMade, QStringList{"cloud:sk-test"});
            QCOMPARE(f.context().find<Screenshot>(id)->groupName(), std::optional<QString>("Billing"));
        }
    }

    // A row whose key was stored as an empty string still gets a fresh UUID sent, not the empty
    // value.
    void emptyKeyIsReplaced()
    {
        Fixture f;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        shot->setRoutingIdempotencyKey(QString());
        QVERIFY(f.context().save());
        f.route(shot, workCapsule());
        QCOMPARE(f.analyzer.calls->keys.size(), 1);
        QCOMPARE(f.analyzer.calls->keys[0].size(), 36);
        QVERIFY(parseUuid(f.analyzer.calls->keys[0]).has_value());
    }

    void answerIsMergedWithHeuristicTags()
    {
        Fixture f;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        const Capsule capsule = workCapsule();
        // The model's tags "UI ", "ui" and "Dashboard" are trimmed, lowercased and merged with the
        // "dashboard" and "settings" tags that the fixture's OCR text yields, as the no-answer
        // test shows. Duplicates collapse, and sorting gives {"dashboard", "settings", "ui"}.
        f.analyzer.answer = remoteAnswer("billing", "invoices", {"UI ", "ui", "Dashboard"});
        test::RecordingLogSink log;

        f.route(shot, capsule);

        QCOMPARE(shot->autoTags(), (QStringList{"dashboard", "settings", "ui"}));
        // The model wrote "billing" and "invoices", but the stored names take the capsule's own
        // spelling.
        QCOMPARE(shot->groupName(), std::optional<QString>("Billing"));
        QCOMPARE(shot->itemName(), std::optional<QString>("Invoices"));
        QCOMPARE(shot->aiDescription(), QStringLiteral("A billing dashboard."));
        QCOMPARE(shot->ocrText(), QStringLiteral("Dashboard settings"));
        QCOMPARE(*f.embedded, QStringList{"A billing dashboard.|Dashboard settings|dashboard,settings,ui"});
        QCOMPARE(shot->embeddingData(), embeddingData({1.0f, 0.5f}));
        QCOMPARE(f.roadsMade, QStringList{"cloud:sk-test"});
        QCOMPARE(f.onDeviceCalls, 0);

        QCOMPARE(f.reporter.eventNames(), QStringList{"shot.routed"});
        const QJsonObject routed = f.reporter.lastProperties("shot.routed");
        QCOMPARE(routed.value("destination").toString(), QStringLiteral("capsule"));
        QCOMPARE(routed.value("is_ai_routing").toBool(), true);
        QCOMPARE(routed.value("path").toString(), QStringLiteral("hud"));
        QCOMPARE(routed.value("target_id").toString(), uuidString(capsule.id));
        // The routed event carries no route timing in this path.
        QVERIFY(!routed.contains("time_to_route_ms"));
        QVERIFY(log.contains("routed shot=" + uuidString(shot->id()) + " capsule=" + uuidString(capsule.id)
                             + " name=a.png capsule_name=Work group=Billing item=Invoices"));

        // One UsageLog row of kind "routing" is written for the remote call, tied to the shot and
        // holding the answer's token counts.
        const auto usage = f.context().fetch<UsageLog>().value_or(QList<UsageLog *>());
        QCOMPARE(usage.size(), 1);
        QCOMPARE(usage[0]->kind(), QStringLiteral("routing"));
        QCOMPARE(usage[0]->inputTokens(), 120);
        QCOMPARE(usage[0]->outputTokens(), 30);
        QCOMPARE(usage[0]->screenshotID(), std::optional<QUuid>(shot->id()));
        QCOMPARE(f.storedRows("UsageLog"), 1);
    }

    void groupAndItemFollowTheTaxonomy_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QVariant>("storedGroup");
        QTest::addColumn<QVariant>("storedItem");
        QTest::addColumn<bool>("errorLogged");
        // The model's lowercase names are matched to the taxonomy without regard to case, and the
        // taxonomy's spelling is stored.
        QTest::newRow("letter case of the model") << "billing"
                                                  << "receipts" << QVariant("Billing") << QVariant("Receipts") << false;
        // A group missing from the taxonomy is logged as an error, and its item is dropped even
        // though "Invoices" exists under Billing.
        QTest::newRow("unknown group drops its item") << "Shipping"
                                                      << "Invoices" << QVariant() << QVariant() << true;
        // An empty group is not an error, so nothing is logged as unknown.
        QTest::newRow("no group") << ""
                                  << "" << QVariant() << QVariant() << false;
        // "Design" has no items, so the group is kept and the item is dropped without an error.
        QTest::newRow("known group, unknown item") << "Design"
                                                   << "Logos" << QVariant("Design") << QVariant() << false;
    }

    void groupAndItemFollowTheTaxonomy()
    {
        QFETCH(QString, group);
        QFETCH(QString, item);
        QFETCH(QVariant, storedGroup);
        QFETCH(QVariant, storedItem);
        QFETCH(bool, errorLogged);
        Fixture f;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        const Capsule capsule = workCapsule();
        f.analyzer.answer = remoteAnswer(group, item, {"x"});
        test::RecordingLogSink log;

        f.route(shot, capsule);

        const auto asVariant = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); };
        QCOMPARE(asVariant(shot->groupName()), storedGroup);
        QCOMPARE(asVariant(shot->itemName()), storedItem);
        QCOMPARE(shot->capsuleID(), std::optional<QUuid>(capsule.id));
        QCOMPARE(log.contains("LLM returned unknown group capsule=" + uuidString(capsule.id) + " llm_group=" + group
                              + " capsule_name=Work filename=a.png"),
                 errorLogged);
        // Whenever no group is stored, the route's log line shows both names as "?".
        if (!storedGroup.isValid())
            QVERIFY(log.contains("group=? item=?"));
    }

    void noAnswerGivesComposedDescriptionAndAsksNoOtherRoad_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::newRow("remote road failed") << true;
        QTest::newRow("on-device model unavailable") << false;
    }

    void noAnswerGivesComposedDescriptionAndAsksNoOtherRoad()
    {
        QFETCH(bool, remote);
        Fixture f;
        f.remote = remote;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        f.analyzer.answer = std::nullopt;
        f.onDeviceAnswer = std::nullopt;

        f.route(shot, workCapsule());

        // Only one road is tried: with a key the remote road fails and the on-device model is
        // never asked; without a key only the on-device step runs.
        QCOMPARE(f.onDeviceCalls, remote ? 0 : 1);
        QCOMPARE(f.analyzer.calls->keys.size(), remote ? 1 : 0);
        QCOMPARE(shot->aiDescription(), composed);
        QCOMPARE(shot->autoTags(), (QStringList{"dashboard", "settings"}));
        QVERIFY(!shot->groupName() && !shot->itemName());
        QVERIFY(!shot->routingTargetCapsuleID());
        QCOMPARE(f.storedRows("UsageLog"), 0);
        QCOMPARE(f.reporter.eventNames(), QStringList{"shot.routed"});
        // "unreachable" comes from ScriptedAnalyzer's default failure, and "no-model" from the
        // fixture's on-device step with no answer.
        QCOMPARE(f.storedValue(shot, "analysisFailure").toString(), remote ? QStringLiteral("unreachable") : QStringLiteral("no-model"));
    }

    // Filed all the same, but the row keeps why the model gave no answer, so
    // the card and the detail sheet can say it; an answer, or filing the
    // shot by hand, clears it.
    void failedRoadIsKeptWithTheRow_data()
    {
        QTest::addColumn<int>("road");
        QTest::addColumn<QString>("failure");
        // Each row gives the road to take and the failure code the row should store.
        QTest::newRow("the model answers 503") << 0 << "status:503";
        QTest::newRow("connection refused") << 1 << "unreachable";
        QTest::newRow("no key and no local model") << 2 << "no-model";
    }
    void failedRoadIsKeptWithTheRow()
    {
        QFETCH(int, road);
        QFETCH(QString, failure);
        Fixture f;
        test::LoopbackPeer peer;
        test::messages::actAsMessagesApi(peer);
        // Every request to the peer gets a 503 overloaded error until the response is changed
        // later in the test.
        peer.respondAnyPath(503, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
        // Road 1 points at a port nothing listens on. Road 2 has no key, so the peer is never
        // contacted and the on-device step fails.
        f.messagesAPI = road == 1 ? test::closedPortURL() : peer.baseUrl();
        f.remote = road != 2;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        const Capsule capsule = workCapsule();
        test::RecordingLogSink log;

        f.route(shot, capsule);

        QCOMPARE(shot->capsuleID(), std::optional<QUuid>(capsule.id));
        QVERIFY(!shot->groupName() && !shot->itemName());
        QCOMPARE(shot->aiDescription(), composed);
        QCOMPARE(f.storedValue(shot, "analysisFailure").toString(), failure);
        QCOMPARE(f.reporter.eventNames(), QStringList{"shot.routed"});
        QVERIFY(log.contains("routed without analysis shot=" + uuidString(shot->id()) + " reason=" + failure));
        // Failing again, it still has no analysis of its own to keep; nor
        // after a move, which forgets why it was not classified.
        f.route(shot, capsule);
        // A second failure with no earlier analysis stores the plain code again, without the
        // "kept:" prefix.
        QCOMPARE(f.storedValue(shot, "analysisFailure").toString(), failure);
        // Moving the shot out by hand clears the stored failure.
        f.pipeline.move(shot, std::optional<Folder>());
        QVERIFY(f.storedValue(shot, "analysisFailure").isNull());
        f.route(shot, capsule);
        QCOMPARE(f.storedValue(shot, "analysisFailure").toString(), failure);
        // None of these failures counts as a failed re-analysis, because the row never had an
        // analysis of its own.
        QVERIFY(!log.contains("re-analysis failed"));

        // Now the peer answers; a successful route stores the group and clears the failure.
        peer.respondAnyPath(200, messagesAnswer(QStringLiteral("An invoice."), "Billing", "Invoices"));
        f.messagesAPI = peer.baseUrl();
        f.remote = true;
        f.route(shot, capsule);
        QCOMPARE(shot->groupName(), std::optional<QString>("Billing"));
        QVERIFY(f.storedValue(shot, "analysisFailure").isNull());

        f.remote = false;
        f.route(shot, capsule);
        // With an earlier analysis on the row, a failing route keeps it and stores the code behind
        // "kept:".
        QCOMPARE(f.storedValue(shot, "analysisFailure").toString(), QStringLiteral("kept:no-model"));
        f.pipeline.move(shot, std::optional<Folder>());
        QVERIFY(f.storedValue(shot, "analysisFailure").isNull());
    }

    // A picture that cannot be decoded is filed with the fallback, saying so,
    // on every road: no model is asked to guess from its file name.
    void unreadablePictureIsFiledSayingSo_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::newRow("remote road") << true;
        QTest::newRow("on-device road") << false;
    }
    void unreadablePictureIsFiledSayingSo()
    {
        QFETCH(bool, remote);
        Fixture f;
        f.remote = remote;
        f.analyzer.answer = remoteAnswer("Billing", "Invoices", {"bill"});
        f.onDeviceAnswer = Analysis{QStringLiteral("An invoice."), QStringLiteral("Billing"), QStringLiteral("Invoices"), {}};
        f.ocr.clear();
        // The OCR step reports the picture as undecodable, with no text.
        f.unreadable = true;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        const Capsule capsule = workCapsule();

        f.route(shot, capsule);

        // Neither road is started: the scripted log is empty and the on-device count stays 0.
        QCOMPARE(f.analyzer.calls->log, QStringList());
        QCOMPARE(f.onDeviceCalls, 0);
        QCOMPARE(shot->capsuleID(), std::optional<QUuid>(capsule.id));
        QVERIFY(!shot->groupName() && !shot->itemName());
        QCOMPARE(shot->aiDescription(), composed);
        QCOMPARE(f.storedValue(shot, "analysisFailure").toString(), QStringLiteral("unreadable-image"));
    }

    // Only a first analysis files with the fallback: a re-analysis that fails
    // keeps what the row had (the model's earlier work and an item set by
    // hand) and only records why it failed.
    void failedReanalysisKeepsEarlierWork_data()
    {
        QTest::addColumn<int>("target"); // 0 the same capsule, 1 one with the group, 2 one without
        QTest::addColumn<QVariant>("group");
        QTest::addColumn<QVariant>("item");
        // Target 0 re-classifies into the same capsule, and the hand-set item "Receipts" survives
        // the failure.
        QTest::newRow("re-classify") << 0 << QVariant("Billing") << QVariant("Receipts");
        // Target 1 has the same group and item spelled in lower case; the kept names take the
        // target capsule's spelling.
        QTest::newRow("move into a capsule spelling the group otherwise") << 1 << QVariant("billing") << QVariant("receipts");
        // Target 2 has only "Travel", so the kept group and item no longer fit and both are
        // cleared.
        QTest::newRow("move into a capsule without the group") << 2 << QVariant() << QVariant();
    }
    void failedReanalysisKeepsEarlierWork()
    {
        QFETCH(int, target);
        QFETCH(QVariant, group);
        QFETCH(QVariant, item);
        Fixture f;
        test::LoopbackPeer peer;
        test::messages::actAsMessagesApi(peer);
        peer.respondAnyPath(200, messagesAnswer(QStringLiteral("An invoice."), "Billing", "Invoices"));
        f.messagesAPI = peer.baseUrl();
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        const Capsule work = workCapsule();
        f.route(shot, work);
        QCOMPARE(shot->itemName(), std::optional<QString>("Invoices"));
        // Changed by hand and saved, so the failed re-analysis must keep this value, not the
        // model's "Invoices".
        shot->setItemName(QStringLiteral("Receipts")); // by hand
        QVERIFY(f.context().save());
        const QStringList tags = shot->autoTags();
        const QByteArray embedding = shot->embeddingData();
        QVERIFY(!tags.isEmpty() && !embedding.isEmpty());

        Capsule other;
        other.id = QUuid::createUuid();
        other.name = QStringLiteral("Other");
        other.taxonomy.groups = {target == 1 ? CapsuleGroup{QUuid::createUuid(), QStringLiteral("billing"), {QStringLiteral("receipts")}}
                                             : CapsuleGroup{QUuid::createUuid(), QStringLiteral("Travel"), {}}};
        // From here on every request gets a 500 internal error.
        peer.respondAnyPath(500, R"({"type":"error","error":{"type":"api_error","message":"Internal server error"}})");
        test::RecordingLogSink log;
        const Capsule to = target == 0 ? work : other;
        f.route(shot, to);

        // Exactly one request per route: the first route and the failing re-route. The 500 is not
        // retried here.
        QCOMPARE(peer.requests.size(), 2);
        // Stored, not only in memory.
        QCOMPARE(f.storedValue(shot, "aiDescription").toString(), QStringLiteral("An invoice."));
        // For target 2 the stored NULL and the expected null both read as empty text, so these two
        // checks pass. The in-memory checks below are the ones that tell NULL apart.
        QCOMPARE(f.storedValue(shot, "groupName").toString(), group.toString());
        QCOMPARE(f.storedValue(shot, "itemName").toString(), item.toString());
        QCOMPARE(shot->groupName(), group.isNull() ? std::nullopt : std::optional(group.toString()));
        QCOMPARE(shot->itemName(), item.isNull() ? std::nullopt : std::optional(item.toString()));
        QCOMPARE(shot->autoTags(), tags);
        QCOMPARE(shot->embeddingData(), embedding);
        QCOMPARE(shot->capsuleID(), std::optional<QUuid>(to.id));
        QVERIFY(!shot->routingTargetCapsuleID());
        // The failure is recorded with the "kept:" prefix and the HTTP status.
        QCOMPARE(f.storedValue(shot, "analysisFailure").toString(), QStringLiteral("kept:status:500"));
        QVERIFY(log.contains("re-analysis failed, earlier analysis kept shot=" + uuidString(shot->id())));
    }

    // A model that answers at length cannot fill the library; the text of a
    // dense full-page capture is kept whole, so its last word is searchable.
    void modelTextsAreBoundedRecognisedTextIsNot()
    {
        Fixture f;
        // 150,000 characters followed by one word. The whole reading must be stored, so the last
        // word is still there.
        f.ocr = QString(150'000, u'o') + QStringLiteral(" zanzibar");
        QStringList tags;
        // Zero-padding to four digits makes text order match numeric order, from "tag0000" to
        // "tag4999".
        for (int i = 0; i < 5000; ++i)
            tags << QStringLiteral("tag%1").arg(i, 4, 10, QLatin1Char('0'));
        f.analyzer.answer = CloudVisionAnalyzer::Result{Analysis{QString(10'000, u'd'), "Billing", "", tags}, {1, 1, "m"}};
        Screenshot *shot = f.addShot(f.writePng("a.png"));

        f.route(shot, workCapsule());

        // A 10,000-character description is cut to exactly maxDescriptionCharacters characters.
        QCOMPARE(f.storedValue(shot, "aiDescription").toString(), QString(CapturePipeline::maxDescriptionCharacters, u'd'));
        QCOMPARE(f.storedValue(shot, "ocrText").toString(), f.ocr);
        QCOMPARE(shot->autoTags().size(), CapturePipeline::maxModelTags);
        QCOMPARE(shot->autoTags().first(), QStringLiteral("tag0000"));
        // Together with the size check, the first and last tags show that the kept tags are
        // tag0000 through tag0019.
        QCOMPARE(shot->autoTags().last(), QStringLiteral("tag0019"));
    }

    // Text cut short at the time limit is stored with how much of the page it
    // is, and a later reading of the whole page says it is whole.
    void aCutReadingIsStoredAsCut()
    {
        Fixture f;
        f.ocr = QStringLiteral("Opening balance");
        // The cut is stored as a code, and fromCode must turn it back into an equal value.
        f.ocrCut = OCRService::Cut{std::chrono::milliseconds(25000), 16, {1, 2, 4}};
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        f.route(shot, workCapsule());
        QCOMPARE(f.storedValue(shot, "ocrText").toString(), f.ocr);
        QCOMPARE(OCRService::Cut::fromCode(f.storedValue(shot, "ocrCut").toString()), f.ocrCut);

        f.ocr = QStringLiteral("Opening balance\nClosing balance");
        // A later reading without a cut replaces the text and sets the stored cut to NULL.
        f.ocrCut.reset();
        f.route(shot, workCapsule());
        QCOMPARE(f.storedValue(shot, "ocrText").toString(), f.ocr);
        QVERIFY(f.storedValue(shot, "ocrCut").isNull());
    }

    void onDeviceAnswerWritesNoUsage()
    {
        Fixture f;
        f.remote = false;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        f.onDeviceAnswer = Analysis{QStringLiteral("A form."), QStringLiteral("Design"), QString(), {"Form"}};
        f.route(shot, workCapsule());
        QCOMPARE(shot->aiDescription(), QStringLiteral("A form."));
        QCOMPARE(shot->groupName(), std::optional<QString>("Design"));
        // The on-device tag "Form" is lowercased and merged with the OCR tags. No UsageLog row is
        // written for this road.
        QCOMPARE(shot->autoTags(), (QStringList{"dashboard", "form", "settings"}));
        QCOMPARE(f.storedRows("UsageLog"), 0);
    }

    void roadChoice_data()
    {
        QTest::addColumn<bool>("useBackend");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("apiKey");
        QTest::addColumn<QStringList>("roads");
        QTest::addColumn<bool>("fallbackLogged");
        // Backend with a session builds only the backend road.
        QTest::newRow("backend, signed in") << true << true << true << QStringList{"backend"} << false;
        // Backend chosen but no session: the pipeline logs the fallback and uses the stored key.
        QTest::newRow("backend, signed out, key") << true << false << true << QStringList{"cloud:sk-test"} << true;
        // Backend chosen with neither a session nor a key: it logs the fallback and builds no
        // road.
        QTest::newRow("backend, signed out, no key") << true << false << false << QStringList{} << true;
        // Without the backend, signing in does not matter and the key decides.
        QTest::newRow("key") << false << true << true << QStringList{"cloud:sk-test"} << false;
        QTest::newRow("nothing") << false << false << false << QStringList{} << false;
    }

    void roadChoice()
    {
        QFETCH(bool, useBackend);
        QFETCH(bool, signedIn);
        QFETCH(bool, apiKey);
        QFETCH(QStringList, roads);
        QFETCH(bool, fallbackLogged);
        Fixture f;
        f.useBackend = useBackend;
        f.signedIn = signedIn;
        f.remote = apiKey;
        test::RecordingLogSink log;
        // makeAnalyzer returns null when no road could be built, which the next check ties to an
        // empty road list.
        const bool remote = f.pipeline.makeAnalyzer() != nullptr;
        QCOMPARE(f.roadsMade, roads);
        QCOMPARE(remote, !roads.isEmpty());
        QCOMPARE(log.contains("useBackend enabled but no auth — falling back"), fallbackLogged);
    }

    void failedApplySaveLeavesTheRowInFlight()
    {
        Fixture f;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        const Capsule capsule = workCapsule();
        f.analyzer.answer = remoteAnswer("Billing", "", {"x"});
        // From inside the analysis, every UPDATE fails, so the save that would apply the answer
        // fails.
        f.analyzer.during = [&] { f.failWrites("UPDATE"); };
        test::RecordingLogSink log;

        f.route(shot, capsule);

        QVERIFY(log.contains("route save failed shot=" + uuidString(shot->id()) + " err="));
        QVERIFY(!f.reporter.eventNames().contains("shot.routed"));
        // The usage row is still written, so the failing writes do not reach that row.
        QCOMPARE(f.storedRows("UsageLog"), 1);
        // Rolled back to what was saved: still in flight, so the next launch resumes it.
        QCOMPARE(shot->routingTargetCapsuleID(), std::optional<QUuid>(capsule.id));
        // In memory and in the database, the row keeps its target and has no capsule. A later
        // recovery can pick it up.
        QVERIFY(!shot->capsuleID());
        QCOMPARE(f.storedValue(shot, "routingTargetCapsuleID").toString(), uuidString(capsule.id));
        QVERIFY(f.storedValue(shot, "capsuleID").isNull());
    }

    void rowDeletedDuringTheAnalysisStaysDeleted()
    {
        Fixture f;
        const QUrl url = f.writePng("a.png");
        Screenshot *shot = f.addShot(url);
        f.analyzer.answer = remoteAnswer("Billing", "Invoices", {"x"});
        // Removes the row through the pipeline while the analysis is suspended.
        f.analyzer.during = [&] { f.pipeline.remove(shot); };
        test::RecordingLogSink log;

        f.route(shot, workCapsule());

        QCOMPARE(f.storedRows(), 0);
        // The URL no longer resolves to any shot, and the route left no unsaved change behind.
        QVERIFY(!f.pipeline.mostRecentShot(url));
        QVERIFY(!f.context().hasChanges());
        QVERIFY(!f.reporter.eventNames().contains("shot.routed"));
        QVERIFY(log.contains("route dropped, screenshot deleted shot=" + uuidString(shot->id())));
        QCOMPARE(f.storedRows("UsageLog"), 1); // the call was made and paid for
    }

    // The two routes below once freed the model's description twice: run them
    // under the address sanitizer.
    void shotDeletedWhileASlowModelAnswers()
    {
        Fixture f;
        test::LoopbackPeer peer;
        test::messages::actAsMessagesApi(peer);
        // The peer holds each request without answering until release(), keeping the route
        // suspended inside the real cloud analyzer.
        peer.setHolding(true);
        peer.respondAnyPath(200, messagesAnswer(QStringLiteral("An invoice from a supplier, due next week."), "Billing", "Invoices"));
        f.messagesAPI = peer.baseUrl();
        const QUrl url = f.writePng("slow.png");
        Screenshot *shot = f.addShot(url);
        const QUuid id = shot->id();
        test::RecordingLogSink log;

        bool done = false;
        // The coroutine runs until its first suspension and sets `done` when the route returns.
        // Its Task is not kept.
        [](Fixture &f, Screenshot *shot, bool &done) -> QCoro::Task<> {
            co_await f.pipeline.route(shot, workCapsule());
            done = true;
        }(f, shot, done);
        // Waits until the request has reached the peer, so the removal below happens while the
        // reply is outstanding.
        QTRY_COMPARE(peer.heldCount(), 1);
        f.pipeline.remove(shot);
        QCOMPARE(f.storedRows(), 0);
        peer.release();
        QTRY_VERIFY(done);

        QCOMPARE(f.storedRows(), 0);
        // Removing the shot also deletes its image file from disk.
        QVERIFY(!QFile::exists(url.toLocalFile()));
        QVERIFY(log.contains("route dropped, screenshot deleted shot=" + uuidString(id)));
        QVERIFY(!f.reporter.eventNames().contains("shot.routed"));
        QCOMPARE(f.storedRows("UsageLog"), 1);
    }

    void rerouteGettingTheSameDescription()
    {
        Fixture f;
        test::LoopbackPeer peer;
        test::messages::actAsMessagesApi(peer);
        // Every request gets the same answer, with lowercase names that the taxonomy maps to
        // "Billing" and "Invoices".
        peer.respondAnyPath(200, messagesAnswer(QStringLiteral("An invoice from a supplier, due next week."), "billing", "invoices"));
        f.messagesAPI = peer.baseUrl();
        Screenshot *shot = f.addShot(f.writePng("again.png"));
        const Capsule capsule = workCapsule();

        f.route(shot, capsule);
        QCOMPARE(shot->aiDescription(), QStringLiteral("An invoice from a supplier, due next week."));
        const QString first = shot->aiDescription();
        f.route(shot, capsule);
        f.route(shot, capsule);

        // Three routes make three requests; the stored and in-memory descriptions stay equal to
        // the first. Each route emits its own routed event.
        QCOMPARE(peer.requests.size(), 3);
        QCOMPARE(shot->aiDescription(), first);
        QCOMPARE(f.storedValue(shot, "aiDescription").toString(), first);
        QCOMPARE(shot->groupName(), std::optional<QString>("Billing"));
        QCOMPARE(shot->itemName(), std::optional<QString>("Invoices"));
        QCOMPARE(f.reporter.eventNames(), (QStringList{"shot.routed", "shot.routed", "shot.routed"}));
    }

    void capsuleDeletedDuringTheAnalysisLeavesTheShotInTheInbox()
    {
        Fixture f;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        const Capsule capsule = workCapsule();
        // Only this capsule exists when the route starts.
        f.liveCapsules = {capsule.id};
        f.analyzer.answer = remoteAnswer("Billing", "Invoices", {"x"});
        // During the analysis the live list is swapped for an unrelated id, so the target capsule
        // no longer exists when the answer is applied.
        f.analyzer.during = [&] { f.liveCapsules = {QUuid::createUuid()}; };
        test::RecordingLogSink log;

        f.route(shot, capsule);

        QVERIFY(log.contains("route dropped, capsule deleted shot=" + uuidString(shot->id()) + " capsule=" + uuidString(capsule.id)));
        // The shot is left in the inbox, in neither a capsule nor a folder.
        QVERIFY(f.storedValue(shot, "capsuleID").isNull());
        QVERIFY(f.storedValue(shot, "folderID").isNull());
        // The route is over: nothing for the next launch to resume.
        QVERIFY(f.storedValue(shot, "routingTargetCapsuleID").isNull());
        // No routed event is emitted and nothing remains unsaved.
        QVERIFY(!f.reporter.eventNames().contains("shot.routed"));
        QVERIFY(!f.context().hasChanges());
    }

    // A capsule gone before the analysis starts costs no model call and
    // leaves the row untouched: no key, no target, no placement.
    void capsuleDeletedBeforeTheAnalysisAsksNoModel_data()
    {
        QTest::addColumn<bool>("whileTheAccountLoads");
        QTest::newRow("already gone") << false;
        QTest::newRow("deleted while the stored account loads") << true;
    }
    void capsuleDeletedBeforeTheAnalysisAsksNoModel()
    {
        QFETCH(bool, whileTheAccountLoads);
        Fixture f;
        AccountGate gate;
        f.accountGate = whileTheAccountLoads ? &gate : nullptr;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        const Capsule capsule = workCapsule();
        // "Already gone" lists only an unrelated id, so the capsule never exists. "While the
        // account loads" lists the capsule at first and removes it below before the gate opens.
        f.liveCapsules = {whileTheAccountLoads ? capsule.id : QUuid::createUuid()};
        f.analyzer.answer = remoteAnswer("Billing", "Invoices", {});
        test::RecordingLogSink log;

        QCoro::Task<> routing = f.pipeline.route(shot, capsule);
        if (whileTheAccountLoads) {
            QVERIFY(test::queuedWorkDone());
            // The capsule disappears while the route waits at the gate, before any road is built.
            f.liveCapsules = {QUuid::createUuid()};
            gate.open();
        }
        QCoro::waitFor(std::move(routing));

        QVERIFY(log.contains("route dropped, capsule deleted shot=" + uuidString(shot->id()) + " capsule=" + uuidString(capsule.id)));
        QVERIFY(f.roadsMade.isEmpty());
        QCOMPARE(f.onDeviceCalls, 0);
        // The key, target and placement columns all stay NULL: the route wrote nothing before it
        // gave up.
        QVERIFY(f.storedValue(shot, "routingIdempotencyKey").isNull());
        QVERIFY(f.storedValue(shot, "routingTargetCapsuleID").isNull());
        QVERIFY(f.storedValue(shot, "capsuleID").isNull());
        QVERIFY(!f.reporter.eventNames().contains("shot.routed"));
    }

    void pipelineGoneDuringTheAnalysis()
    {
        auto f = std::make_unique<Fixture>();
        Screenshot *shot = f->addShot(f->writePng("a.png"));
        // A second pipeline, separate from the fixture's own, so the test can destroy it while a
        // route is running.
        auto pipeline = std::make_unique<CapturePipeline>(f->context(), f->reporter, f->steps());
        bool done = false;
        [](CapturePipeline *p, Screenshot *s, bool &done) -> QCoro::Task<> {
            co_await p->route(s, workCapsule());
            done = true;
        }(pipeline.get(), shot, done);
        // Destroys the pipeline while the route is suspended in the analysis. The coroutine must
        // still finish, and must not file the shot.
        pipeline.reset();
        QTRY_VERIFY(done);
        QVERIFY(!shot->capsuleID());
    }

    // recovery

    void recoveryRespectsTheAttemptCap()
    {
        // Four rows: one at attempt 4, one at 5, one aimed at a capsule not passed to recovery,
        // and one with no route in flight.
        Fixture f;
        const Capsule capsule = workCapsule();
        // A second capsule with its own id, never passed to recoverInFlightRoutes, so the orphan's
        // target counts as not found.
        const Capsule deleted = workCapsule();
        Screenshot *fourth = f.addShot(f.writePng("fourth.png"));
        Screenshot *fifth = f.addShot(f.writePng("fifth.png"));
        Screenshot *orphan = f.addShot(f.writePng("orphan.png"));
        Screenshot *idle = f.addShot(f.writePng("idle.png"));
        fourth->setRoutingTargetCapsuleID(capsule.id);
        // One below the cap of 5, so recovery routes it as attempt 5/5.
        fourth->setRoutingAttempts(4);
        fifth->setRoutingTargetCapsuleID(capsule.id);
        // Already at the cap, so it is skipped as attempts_exhausted and left as it was.
        fifth->setRoutingAttempts(5);
        orphan->setRoutingTargetCapsuleID(deleted.id);
        orphan->setRoutingAttempts(1);
        QVERIFY(f.context().save());
        f.analyzer.answer = remoteAnswer("Billing", "Invoices", {"x"});
        test::RecordingLogSink log;

        // Only `capsule` is passed, so recovery finds no other capsule to route to.
        QCoro::waitFor(f.pipeline.recoverInFlightRoutes({capsule}));

        const QString id4 = uuidString(fourth->id()), id5 = uuidString(fifth->id()), idO = uuidString(orphan->id());
        // Three rows are found; the idle row has no target, so it is not counted.
        QVERIFY(log.contains("recovery: found 3 in-flight route(s)"));
        QVERIFY(log.contains("recovery: routing shot=" + id4 + " capsule=" + uuidString(capsule.id) + " attempt=5/5"));
        QVERIFY(log.contains("recovery: skipping shot=" + id5 + " attempts=5 cap=5 reason=attempts_exhausted"));
        QVERIFY(log.contains("recovery: skipping shot=" + idO + " target_capsule=" + uuidString(deleted.id) + " reason=capsule_not_found"));
        // Only the fourth row reaches the analyzer.
        QCOMPARE(f.analyzer.calls->log, (QStringList{"start:fourth.png", "end:fourth.png"}));

        QVERIFY(!fourth->routingTargetCapsuleID());
        // A successful recovery clears the target and resets the attempt count to 0.
        QCOMPARE(fourth->routingAttempts(), 0);
        QCOMPARE(fourth->capsuleID(), std::optional<QUuid>(capsule.id));
        QCOMPARE(fifth->routingTargetCapsuleID(), std::optional<QUuid>(capsule.id));
        QCOMPARE(fifth->routingAttempts(), 5);
        QCOMPARE(orphan->routingTargetCapsuleID(), std::optional<QUuid>(deleted.id));
        QCOMPARE(orphan->routingAttempts(), 1);
        // The row with no route in flight is left without a capsule.
        QVERIFY(!idle->capsuleID());
    }

    void recoveryRoutesOneRowAfterTheOther()
    {
        Fixture f;
        const Capsule capsule = workCapsule();
        for (const char *name : {"one.png", "two.png"}) {
            Screenshot *shot = f.addShot(f.writePng(name));
            shot->setRoutingTargetCapsuleID(capsule.id);
        }
        QVERIFY(f.context().save());
        f.analyzer.answer = remoteAnswer("Billing", "", {});

        // Both rows target the same capsule and have no attempts recorded.
        QCoro::waitFor(f.pipeline.recoverInFlightRoutes({capsule}));

        const QStringList order = f.analyzer.calls->log;
        QCOMPARE(order.size(), 4);
        // Each "start" is followed by its own "end" before the next "start". Routes running side
        // by side would interleave as start, start, end, end, because each analysis pauses 20 ms.
        // `mid(6)` strips the "start:" prefix.
        QVERIFY(order[0].startsWith("start:") && order[1] == "end:" + order[0].mid(6));
        QVERIFY(order[2].startsWith("start:") && order[3] == "end:" + order[2].mid(6));
        QVERIFY(order[0] != order[2]);
        // After recovery no row has a target left.
        QCOMPARE(f.context().fetchCount<Screenshot>(FetchDescriptor(Field("routingTargetCapsuleID").isNotNull())), std::optional<int>(0));
    }

    void recoveryWithNothingInFlightIsSilent()
    {
        Fixture f;
        f.addShot(f.writePng("a.png"));
        test::RecordingLogSink log;
        QCoro::waitFor(f.pipeline.recoverInFlightRoutes({workCapsule()}));
        // With nothing in flight, recovery writes no log line at all.
        QVERIFY(log.entries().isEmpty());
    }

    // assign

    void assignFilesWithoutAnalyticsOrRoutes()
    {
        // The shot starts in a folder, so the test can check that assign takes it out.
        Fixture f;
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        shot->setFolderID(QUuid::createUuid());
        QVERIFY(f.context().save());
        const Capsule capsule = workCapsule();
        f.analyzer.answer = remoteAnswer("Billing", "Invoices", {});

        // Assigning to a capsule sets the capsule and clears the folder.
        QCoro::waitFor(f.pipeline.assign(shot, capsule));
        QCOMPARE(shot->capsuleID(), std::optional<QUuid>(capsule.id));
        QVERIFY(!shot->folderID());

        // Events from the first assign are cleared, so the check below covers only the unassign.
        f.reporter.events.clear();
        // Assigning to no capsule clears capsule, folder, group and item, saves that, and reports
        // nothing.
        QCoro::waitFor(f.pipeline.assign(shot, std::nullopt));
        QVERIFY(!shot->capsuleID() && !shot->folderID() && !shot->groupName() && !shot->itemName());
        QVERIFY(f.storedValue(shot, "capsuleID").isNull());
        QVERIFY(f.reporter.events.isEmpty());
    }

    void normalizeTags_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("expected");
        const QString forty(40, QLatin1Char('a'));
        // Trimmed and lowercased, " B" and "b" become one tag, as do "a" and "A "; the result is
        // sorted.
        QTest::newRow("case, blanks, duplicates") << QStringList{" B", "a", "A ", "b"} << QStringList{"a", "b"};
        // A 41-character tag and a whitespace-only tag are dropped, while a 40-character tag is
        // kept.
        QTest::newRow("40 stays, 41 goes, blank goes") << QStringList{forty, forty + "b", "  \n"} << QStringList{forty};
        // Decomposed, 40 "é" take 80 UTF-16 code units, but only 40 characters. The tag is kept
        // and comes back in composed form, so the limit counts characters, not code units.
        QTest::newRow("characters, not code units")
            << QStringList{QString(40, QChar(0x00E9)).normalized(QString::NormalizationForm_D)} << QStringList{QString(40, QChar(0x00E9))};
        // U+1F600 is stored as a surrogate pair starting at 0xD83D, which would sort before U+FF41
        // by code units. Sorted by scalar value, U+FF41 comes first.
        QTest::newRow("scalar order") << QStringList{QString::fromUcs4(U"\U0001F600"), QString(QChar(0xFF21)).toLower()}
                                      << QStringList{QString(QChar(0xFF41)), QString::fromUcs4(U"\U0001F600")};
    }

    void normalizeTags()
    {
        QFETCH(QStringList, tags);
        QFETCH(QStringList, expected);
        QCOMPARE(CapturePipeline::normalizeTags(tags), expected);
    }
};

// A GUI-less application still runs the event loop that the timers, signals and network replies in
// these tests need.
QTEST_GUILESS_MAIN(TestPipelineRouting)
#include "tst_PipelineRouting.moc"
