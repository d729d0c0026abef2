/*
 * Tests the cloud vision analyzer from its parts to the full call. The parts are the system prompt
 * and JSON request body built from a capsule's taxonomy, the image preparation that turns a
 * readable picture into a bounded, upright JPEG without metadata, and the parsing of the model's
 * tool-call answer. The full analyze path runs against a local loopback peer. Helpers at the top
 * build capsules and canned answers. The test class writes fixtures through a TestEnvironment,
 * runs CloudAnalyzerImpl to completion with QCoro::waitFor, and checks the request the peer
 * recorded and the log lines RecordingLogSink captured. Some tests change logging filter rules,
 * and cleanup resets them after every test function.
 */
#include "ImageFixtures.h"
#include "LoopbackPeer.h"
#include "MessagesApi.h"
#include "RecordingLogSink.h"
#include "SyntheticImages.h"
#include "TestEnvironment.h"

#include "EventTurns.h"
#include "analysis/AnalysisPool.h"
#include "analysis/CloudAnalyzerImpl.h"
#include "analysis/CloudVisionAnalyzer.h"
#include "analysis/MessagesAPI.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPainter>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// API key handed to every analyzer; the failure and transit tests search all captured log text for
// it, so it must never appear in a log line.
const QString kKey = QStringLiteral("sk-test-secret-key-0123456789");

// Builds a capsule with a fixed id so log lines can be compared exactly; the success test expects
// this id printed uppercase without braces.
Capsule capsule(const QString &name, QList<CapsuleGroup> groups)
{
    Capsule c;
    c.id = QUuid::fromString(QStringLiteral("{6f1c2a4e-95b3-4c1e-9a57-3b2d8c0e7f11}"));
    c.name = name;
    c.taxonomy.groups = std::move(groups);
    return c;
}

// Each group gets a fresh random id; tests compare only names and items, never group ids.
CapsuleGroup group(const QString &name, QStringList items)
{
    return CapsuleGroup{QUuid::createUuid(), name, std::move(items)};
}

// Default taxonomy of three groups whose middle one has no items, which makes the prompt carry a
// "Desserts: " line with nothing after the colon.
Capsule recipes()
{
    return capsule(QStringLiteral("Recipes"),
                   {group(QStringLiteral("Mains"), {QStringLiteral("Pasta"), QStringLiteral("Curry")}),
                    group(QStringLiteral("Desserts"), {}), group(QStringLiteral("Drinks"), {QStringLiteral("Tea")})});
}

// Canned successful answer: a text block before the tool_use block, so a parser must skip non-tool
// blocks, with input that matches the recipes taxonomy and usage of 1200 in, 42 out. Keys in extra
// are merged in at the top level, e.g. {"usage": null} turns the usage object into null.
QByteArray toolAnswer(const QJsonObject &extra = {})
{
    QJsonObject answer{
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), QStringLiteral("Let me look.")}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                                {QStringLiteral("name"), QStringLiteral("record_classification")},
                                {QStringLiteral("input"),
                                 QJsonObject{{QStringLiteral("summary"), QStringLiteral("A recipe page.")},
                                             {QStringLiteral("group_name"), QStringLiteral("Mains")},
                                             {QStringLiteral("item_name"), QStringLiteral("Pasta")},
                                             {QStringLiteral("tags"), QJsonArray{QStringLiteral("pasta"), QStringLiteral("dinner")}}}}}}},
        {QStringLiteral("model"), QStringLiteral("claude-haiku-4-5-20251001")},
        {QStringLiteral("usage"), QJsonObject{{QStringLiteral("input_tokens"), 1200}, {QStringLiteral("output_tokens"), 42}}},
    };
    // insert overwrites an existing key, so extra replaces a field rather than adding a second
    // one.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        answer.insert(it.key(), it.value());
    // Compact output matters: QJsonObject keeps keys sorted, giving content, model, usage in that
    // order with no spaces. The data rows rely on that to cut ",\"usage\":null" from the end and
    // "\"model\":...," with its trailing comma by exact substring, and the 201 row compares the
    // logged body against this same text.
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Decodes the JPEG bytes the analyzer produced, the way the receiving side would see them; the
// format is forced so nothing depends on sniffing.
QImage decoded(const QByteArray &jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false); // what the model sees has no tag to act on
    return reader.read();
}

// Loose thresholds, because lossy JPEG shifts colours a little; the tests sample pixels well
// inside each coloured half, away from the edge.
bool isReddish(QRgb c)
{
    return qRed(c) > 180 && qBlue(c) < 80;
}
bool isBluish(QRgb c)
{
    return qBlue(c) > 180 && qRed(c) < 80;
}

} // namespace

// Qt Test runs each private slot as a test function; *_data slots feed rows to the slot of the
// same base name.
class TestCloudVisionAnalyzer : public QObject {
    Q_OBJECT

private:
    // Source of fixture paths: writeFile stores bytes and returns the path, path only names a file
    // without creating it.
    TestEnvironment m_env;

    // Encodes the image in memory in the requested format, then writes those bytes through m_env
    // and returns the resulting path.
    QString writeImage(const QString &name, const QImage &image, const char *format = "PNG")
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return m_env.writeFile(name, bytes);
    }

    // A 300x200 white PNG, small enough that preparation keeps its size, which the success test
    // checks as 300x200 after the round trip.
    QString screenshot()
    {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        return writeImage(QStringLiteral("shot.png"), image);
    }

    // Runs one whole analysis synchronously: waitFor spins an event loop until the coroutine
    // completes. The display filename is always "Screen Shot 1.png" whatever the path, and the
    // failure log expectations are written against that name.
    static Analyzed<CloudVisionAnalyzer::Result> analyze(const MessagesAPI &api, const QString &path, const Capsule &c = recipes())
    {
        return QCoro::waitFor(
            CloudAnalyzerImpl(kKey, api).analyze(QUrl::fromLocalFile(path), QStringLiteral("Screen Shot 1.png"), c, std::nullopt));
    }

private Q_SLOTS:
    // Called after every test function; setting an empty rule string drops the debug rules some
    // tests enable, so they cannot leak into the next test.
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    // Each row pairs a capsule with the exact prompt text expected: one "Group: item, item" line
    // per group in taxonomy order, then the fixed rules.
    void systemPrompt_data()
    {
        QTest::addColumn<Capsule>("capsule");
        QTest::addColumn<QString>("expected");
        // Fixed rules appended after the taxonomy listing in every prompt, whatever the capsule.
        const QString tail = QStringLiteral("\nRules:\n- Use exact group and item names from the taxonomy.\n"
                                            "- Prefer broad labels over specific guesses.\n- Do not infer hidden context.\n\n"
                                            "Call record_classification with your answer.");
        // Desserts has no items yet still gets its own line, "Desserts: ", with nothing after it.
        QTest::newRow("groups, one without items")
            << recipes()
            << QStringLiteral("You classify a screenshot the user routed to their \"Recipes\" capsule.\n\n"
                              "Use only visible evidence. Pick a group and item from this taxonomy:\n\n"
                              "Mains: Pasta, Curry\nDesserts: \nDrinks: Tea\n")
                + tail;
        // A capsule with no groups leaves only the newline ending the listing, so three newlines
        // follow "taxonomy:". The quotes and newline in the name go into the prompt verbatim, with
        // no escaping.
        QTest::newRow("no groups: three empty lines")
            << capsule(QStringLiteral("Say \"hi\"\nthere"), {})
            << QStringLiteral("You classify a screenshot the user routed to their \"Say \"hi\"\nthere\" capsule.\n\n"
                              "Use only visible evidence. Pick a group and item from this taxonomy:\n\n\n")
                + tail;
    }
    void systemPrompt()
    {
        QFETCH(Capsule, capsule);
        QFETCH(QString, expected);
        QCOMPARE(CloudVisionAnalyzer::systemPrompt(capsule), expected);
    }

    // Checks the whole request body: six top-level keys, the forced tool and its schema, and a
    // single user message.
    void requestBodyHoldsTheForcedToolAndTheImage()
    {
        Capsule c = recipes();
        // Appending a second "Mains" checks that duplicate names are not merged: the enum lists
        // Mains twice.
        c.taxonomy.groups.append(group(QStringLiteral("Mains"), {})); // a name held twice stands twice
        // The image data is passed in already base64-encoded and must reach the body unchanged;
        // the filename with quotes must appear verbatim in the user text.
        const std::optional<QByteArray> body =
            CloudVisionAnalyzer::requestBody(QStringLiteral("QUJD"), QStringLiteral("image/jpeg"), QStringLiteral("a \"b\".png"), c);
        QVERIFY(body);
        const QJsonObject o = QJsonDocument::fromJson(*body).object();
        // Exactly model, max_tokens, system, tool_choice, tools and messages; any extra key fails
        // here.
        QCOMPARE(o.size(), 6);
        QCOMPARE(o[u"model"].toString(), u"claude-haiku-4-5");
        QCOMPARE(o[u"max_tokens"].toInteger(), 1024);
        // The system text is the same prompt systemPrompt builds for this capsule, duplicate group
        // included.
        QCOMPARE(o[u"system"].toString(), CloudVisionAnalyzer::systemPrompt(c));
        // tool_choice names the one tool, so the model is made to answer through
        // record_classification rather than free text.
        QCOMPARE(o[u"tool_choice"].toObject(),
                 (QJsonObject{{QStringLiteral("type"), QStringLiteral("tool")},
                              {QStringLiteral("name"), QStringLiteral("record_classification")}}));

        const QJsonArray tools = o[u"tools"].toArray();
        QCOMPARE(tools.size(), 1);
        const QJsonObject tool = tools[0].toObject();
        QCOMPARE(tool[u"name"].toString(), u"record_classification");
        QCOMPARE(tool[u"description"].toString(), u"Record the classification. Call exactly once.");
        const QJsonObject schema = tool[u"input_schema"].toObject();
        QCOMPARE(schema[u"type"].toString(), u"object");
        QCOMPARE(
            schema[u"required"].toArray(),
            (QJsonArray{QStringLiteral("summary"), QStringLiteral("group_name"), QStringLiteral("item_name"), QStringLiteral("tags")}));
        const QJsonObject props = schema[u"properties"].toObject();
        QCOMPARE(props.size(), 4);
        QCOMPARE(props[u"summary"].toObject()[u"description"].toString(),
                 u"One sentence under 20 words. Generic description of the screen, not the specific subject.");
        // Enum order follows group order, the duplicate last, because it was appended last.
        QCOMPARE(props[u"group_name"].toObject()[u"enum"].toArray(),
                 (QJsonArray{QStringLiteral("Mains"), QStringLiteral("Desserts"), QStringLiteral("Drinks"), QStringLiteral("Mains")}));
        QCOMPARE(props[u"group_name"].toObject()[u"description"].toString(),
                 u"Group from the taxonomy. Use exact text. Empty string only if nothing fits at all.");
        QCOMPARE(props[u"item_name"].toObject()[u"description"].toString(),
                 u"Item from the chosen group's list in the taxonomy. Use exact text. Empty string if the shot fits "
                 u"the group but no specific item.");
        // Compared whole: the tags schema carries no enum or length bound; the count of 2 to 3 is
        // only asked for in the description.
        QCOMPARE(props[u"tags"].toObject(),
                 (QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                              {QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}},
                              {QStringLiteral("description"),
                               QStringLiteral("2 to 3 short lowercase tags. Visible, retrieval-useful specifics.")}}));

        // One user message whose content is the image block first and the text block second.
        const QJsonArray messages = o[u"messages"].toArray();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].toObject()[u"role"].toString(), u"user");
        const QJsonArray content = messages[0].toObject()[u"content"].toArray();
        QCOMPARE(content.size(), 2);
        QCOMPARE(content[0].toObject(),
                 (QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                              {QStringLiteral("source"),
                               QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                                           {QStringLiteral("media_type"), QStringLiteral("image/jpeg")},
                                           {QStringLiteral("data"), QStringLiteral("QUJD")}}}}));
        QCOMPARE(content[1].toObject()[u"type"].toString(), u"text");
        QCOMPARE(content[1].toObject()[u"text"].toString(), u"Classify this screenshot for the \"Recipes\" capsule. Filename: a \"b\".png");
    }

    // With no groups the group_name enum must still be present, as an empty array, rather than
    // being left out.
    void requestBodyKeepsAnEmptyEnum()
    {
        const QJsonObject o =
            QJsonDocument::fromJson(*CloudVisionAnalyzer::requestBody(QStringLiteral("QUJD"), QStringLiteral("image/jpeg"),
                                                                      QStringLiteral("x.png"), capsule(QStringLiteral("Empty"), {})))
                .object();
        // QJsonValue's [] yields undefined for missing keys, so an absent path shows up as a
        // failed check rather than a crash.
        const QJsonObject groupName = o[u"tools"][0][u"input_schema"][u"properties"][u"group_name"].toObject();
        QVERIFY(groupName.contains(u"enum"));
        QVERIFY(groupName[u"enum"].isArray());
        QCOMPARE(groupName[u"enum"].toArray().size(), 0);
    }

    void prepareImageSendsARotatedPhotoUpright()
    {
        // Stored landscape, red left and blue right; orientation 6 turns it a
        // quarter clockwise, so upright it is portrait, red on top.
        QImage stored(400, 200, QImage::Format_RGB32);
        // Blue everywhere, then the left 200 columns painted red.
        stored.fill(Qt::blue);
        QPainter(&stored).fillRect(0, 0, 200, 200, Qt::red);
        const QString path = m_env.writeFile(QStringLiteral("photo.jpg"), test::jpegWithOrientation(stored, 6));
        QCOMPARE(QImageReader(path).size(), QSize(400, 200)); // the fixture really is stored sideways

        // prepareImage reads the file behind a local URL and returns an optional holding the media
        // type and encoded bytes.
        const auto prepared = CloudVisionAnalyzer::prepareImage(QUrl::fromLocalFile(path));
        QVERIFY(prepared);
        QCOMPARE(prepared->mediaType, u"image/jpeg");
        const QImage sent = decoded(prepared->data);
        // A quarter turn swaps the sides: stored 400x200 goes out as 200x400.
        QCOMPARE(sent.size(), QSize(200, 400));
        // The red left half ends up on top, so a point in the top quarter is red and one in the
        // bottom quarter is blue.
        QVERIFY(isReddish(sent.pixel(100, 50)));
        QVERIFY(isBluish(sent.pixel(100, 350)));
    }

    // The longer side is capped at 1024 with the aspect kept: 4000x2000 scales by 1024/4000 to
    // 1024x512, 700x1400 by 1024/1400 to 512x1024, and 640x480 is under the cap and stays.
    void prepareImageBoundsTheLongerSide_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("4000 wide") << QSize(4000, 2000) << QByteArray("PNG") << QSize(1024, 512);
        QTest::newRow("TIFF, tall") << QSize(700, 1400) << QByteArray("TIFF") << QSize(512, 1024);
        QTest::newRow("small stays") << QSize(640, 480) << QByteArray("PNG") << QSize(640, 480);
    }
    void prepareImageBoundsTheLongerSide()
    {
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        QFETCH(QSize, expected);
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        // The file name takes its extension from the format, e.g. "big.tiff" for the TIFF row.
        const QString path = writeImage(QStringLiteral("big.") + QString::fromLatin1(format).toLower(), image, format.constData());
        const auto prepared = CloudVisionAnalyzer::prepareImage(QUrl::fromLocalFile(path));
        QVERIFY(prepared);
        QVERIFY(prepared->data.startsWith("\xff\xd8")); // always JPEG, whatever came in
        QCOMPARE(decoded(prepared->data).size(), expected);
    }

    // HEIC is how many screenshots arrive; the model only takes JPEG.
    void prepareImageTurnsHeicIntoJpeg()
    {
        // 2048x1536 halves to 1024x768 under the cap; the red top half covers rows 0 to 383 after
        // scaling.
        QImage image(2048, 1536, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QPainter(&image).fillRect(0, 0, 2048, 768, Qt::red);
        // path only names the file; writeHeic creates it and reports false if it cannot encode
        // HEIC.
        const QString path = m_env.path(QStringLiteral("IMG_0001.HEIC"));
        QVERIFY2(test::writeHeic(image, path), "could not encode a HEIC fixture");
        const auto prepared = CloudVisionAnalyzer::prepareImage(QUrl::fromLocalFile(path));
        QVERIFY(prepared);
        QCOMPARE(prepared->mediaType, u"image/jpeg");
        QVERIFY(prepared->data.startsWith("\xff\xd8"));
        const QImage sent = decoded(prepared->data);
        QCOMPARE(sent.size(), QSize(1024, 768));
        // Row 100 lies inside the red top half, row 700 inside the blue bottom half.
        QVERIFY(isReddish(sent.pixel(512, 100)));
        QVERIFY(isBluish(sent.pixel(512, 700)));
    }

    // What leaves the machine is the picture: no text the source file carried
    // (PNG text chunks become JPEG comments otherwise), no colour profile.
    void prepareImageSendsPixelsOnly()
    {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        // Two text entries and a Display P3 colour space give the source file text and colour
        // metadata that must not come through.
        image.setText(QStringLiteral("Description"), QStringLiteral("secret-project-falcon"));
        image.setText(QStringLiteral("Comment"), QStringLiteral("user@example.org"));
        image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const QString path = writeImage(QStringLiteral("tagged.png"), image);
        QVERIFY(QImageReader(path).textKeys().contains(QStringLiteral("Description"))); // the fixture carries them

        const auto prepared = CloudVisionAnalyzer::prepareImage(QUrl::fromLocalFile(path));
        QVERIFY(prepared);
        // Raw byte searches over the whole output, so the text cannot survive anywhere in the
        // file.
        QVERIFY(!prepared->data.contains("secret-project-falcon"));
        QVERIFY(!prepared->data.contains("user@example.org"));
        QVERIFY(!prepared->data.contains("ICC_PROFILE"));
        // No comment segment (FF FE) before the image data starts (FF DA).
        const qsizetype scan = prepared->data.indexOf(QByteArray("\xff\xda", 2));
        // Greater than zero means the start-of-scan marker exists at all, so the header prefix
        // checked next is real.
        QVERIFY(scan > 0);
        QVERIFY(!prepared->data.left(scan).contains(QByteArray("\xff\xfe", 2)));
        QBuffer buffer;
        buffer.setData(prepared->data);
        buffer.open(QIODevice::ReadOnly);
        // A second check through the JPEG reader: it finds no text keys in what was sent.
        QVERIFY(QImageReader(&buffer, "jpeg").textKeys().isEmpty());
    }

    // A picture with transparent pixels (a window captured with its rounded
    // corners, a logo) goes to the model as a page shows it: on white, its
    // dark text there to read, what is half transparent half toned.
    void aTransparentGroundGoesOutWhite()
    {
        // The fixture is text drawn on a transparent ground.
        const QString path = writeImage(QStringLiteral("clear.png"), test::textOnTransparent());
        QVERIFY(QImage(path).hasAlphaChannel()); // the fixture keeps its transparency
        LoopbackPeer peer;
        peer.respond(QStringLiteral("/v1/messages"), 200, toolAnswer());
        auto task = CloudAnalyzerImpl(kKey, MessagesAPI(peer.baseUrl()))
                        .analyze(QUrl::fromLocalFile(path), QStringLiteral("clear.png"), recipes(), std::nullopt);
        // The analysis must succeed, so that exactly one request carries the picture.
        QVERIFY(QCoro::waitFor(std::move(task)));
        QCOMPARE(peer.requests.size(), 1);
        // notAsOnWhite returns a description of where the sent picture differs from the fixture
        // composited over white; an empty string means they match.
        const QString faults = test::notAsOnWhite(decoded(test::messages::sentPicture(peer.requests.first().json())));
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }

    // Decoding and encoding a large screenshot would freeze the windows: it
    // waits for the analysis pool, and the calling thread is free meanwhile.
    void preparationRunsOnTheAnalysisPool()
    {
        // A 4K frame, large enough that its decoding and encoding are real work.
        QImage image(3840, 2160, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString path = writeImage(QStringLiteral("4k.png"), image);
        LoopbackPeer peer;
        peer.respond(QStringLiteral("/v1/messages"), 200, toolAnswer());
        // Debug output is enabled so the "image prepared" line is recorded once preparation
        // happens.
        QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.*.debug=true"));
        RecordingLogSink log;

        // Every analysis thread busy until the test lets go.
        QThreadPool *pool = analysisPool();
        // Starts at zero permits, so every blocker waits in acquire until release.
        QSemaphore hold;
        // One blocker per pool thread leaves no thread free for the preparation step.
        const int threads = pool->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            pool->start([&hold] { hold.acquire(); });

        // Starting the analysis here runs it only up to its first suspension.
        auto task = CloudAnalyzerImpl(kKey, MessagesAPI(peer.baseUrl()))
                        .analyze(QUrl::fromLocalFile(path), QStringLiteral("4k.png"), recipes(), std::nullopt);
        // After queued work has run, preparation still has not happened: no log line and no
        // request.
        QVERIFY(test::queuedWorkDone());
        // Nothing was decoded on this thread while the pool was held.
        QVERIFY(!log.contains(QStringLiteral("image prepared")));
        QVERIFY(peer.requests.isEmpty());

        // Releasing one permit per blocker frees every pool thread, and the preparation queued
        // behind them can run.
        hold.release(threads);
        QVERIFY(QCoro::waitFor(std::move(task)));
        // Preparation logs the size of the encoded image in a bytes= field.
        QVERIFY(log.contains(QStringLiteral("image prepared bytes=")));
        QCOMPARE(peer.requests.size(), 1);
    }

    // Text under a .png name and a file that does not exist both give an empty optional.
    void prepareImageFailsOnWhatIsNotAnImage()
    {
        const QString path = m_env.writeFile(QStringLiteral("notes.png"), "not an image at all");
        QVERIFY(!CloudVisionAnalyzer::prepareImage(QUrl::fromLocalFile(path)));
        QVERIFY(!CloudVisionAnalyzer::prepareImage(QUrl::fromLocalFile(m_env.path(QStringLiteral("missing.png")))));
    }

    // decodes means no decodingError; hasResult means a classification was found. A result with no
    // usage reads 0/0, and with no model takes the request's model name. A tool_use block without
    // input is skipped. Malformed input in any tool_use block, even after a good one, or any
    // mistyped field fails the whole parse.
    void parseResponse_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("hasResult");
        QTest::addColumn<QString>("group");
        QTest::addColumn<qint64>("inTokens");
        QTest::addColumn<qint64>("outTokens");
        QTest::addColumn<QString>("model");

        QTest::newRow("text block then tool_use")
            << toolAnswer() << true << true << "Mains" << qint64(1200) << qint64(42) << "claude-haiku-4-5-20251001";
        // The null usage is inserted and then cut out of the text, leaving no usage key at all;
        // this works because usage is the last key in the compact form.
        QTest::newRow("no usage: 0/0") << toolAnswer({{QStringLiteral("usage"), QJsonValue::Null}}).replace(",\"usage\":null", "") << true
                                       << true << "Mains" << qint64(0) << qint64(0) << "claude-haiku-4-5-20251001";
        QTest::newRow("null usage: 0/0") << toolAnswer({{QStringLiteral("usage"), QJsonValue::Null}}) << true << true << "Mains"
                                         << qint64(0) << qint64(0) << "claude-haiku-4-5-20251001";
        // The model key is cut together with its trailing comma, since usage follows it in sorted
        // order.
        QTest::newRow("no model: default") << QByteArray(toolAnswer()).replace("\"model\":\"claude-haiku-4-5-20251001\",", "") << true
                                           << true << "Mains" << qint64(1200) << qint64(42) << "claude-haiku-4-5";
        QTest::newRow("empty group passes unchanged")
            << QByteArray(R"({"content":[{"type":"tool_use","input":{"summary":"s","group_name":"","item_name":"","tags":[]}}]})") << true
            << true << "" << qint64(0) << qint64(0) << "claude-haiku-4-5";
        // The first block is a tool_use without input and is passed over; of the two with input,
        // the earlier one, A, is taken.
        QTest::newRow("first qualifying tool_use wins") << QByteArray(
            R"({"content":[{"type":"tool_use","name":"x"},{"type":"tool_use","input":{"summary":"s","group_name":"A","item_name":"","tags":[]}},)"
            R"({"type":"tool_use","input":{"summary":"s","group_name":"B","item_name":"","tags":[]}}]})")
                                                        << true << true << "A" << qint64(0) << qint64(0) << "claude-haiku-4-5";
        // A tool_use without input alone is not a decoding error, only no result.
        QTest::newRow("tool_use without input: nothing")
            << QByteArray(R"({"content":[{"type":"text","text":"hm"},{"type":"tool_use","name":"record_classification"}]})") << true
            << false << "" << qint64(0) << qint64(0) << "";
        // Tags are required: an input missing them is a decoding error, not an empty tag list.
        QTest::newRow("input without tags: undecodable")
            << QByteArray(R"({"content":[{"type":"tool_use","input":{"summary":"s","group_name":"A","item_name":""}}]})") << false << false
            << "" << qint64(0) << qint64(0) << "";
        QTest::newRow("a tag that is not text")
            << QByteArray(R"({"content":[{"type":"tool_use","input":{"summary":"s","group_name":"A","item_name":"","tags":[1]}}]})")
            << false << false << "" << qint64(0) << qint64(0) << "";
        QTest::newRow("bad input in a later block still fails")
            << QByteArray(R"({"content":[{"type":"tool_use","input":{"summary":"s","group_name":"A","item_name":"","tags":[]}},)"
                          R"({"type":"tool_use","input":{"summary":"s"}}]})")
            << false << false << "" << qint64(0) << qint64(0) << "";
        QTest::newRow("block without type") << QByteArray(R"({"content":[{"text":"hi"}]})") << false << false << "" << qint64(0)
                                            << qint64(0) << "";
        // A usage object must carry both counts; one without output_tokens is a decoding error.
        QTest::newRow("usage without output_tokens")
            << QByteArray(R"({"content":[],"usage":{"input_tokens":3}})") << false << false << "" << qint64(0) << qint64(0) << "";
        // Token counts must be whole numbers: 3.5 is a decoding error rather than being truncated
        // to 3.
        QTest::newRow("fractional token count") << QByteArray(R"({"content":[],"usage":{"input_tokens":3.5,"output_tokens":1}})") << false
                                                << false << "" << qint64(0) << qint64(0) << "";
        QTest::newRow("model of another type") << QByteArray(R"({"content":[],"model":7})") << false << false << "" << qint64(0)
                                               << qint64(0) << "";
        QTest::newRow("no content") << QByteArray(R"({"model":"m"})") << false << false << "" << qint64(0) << qint64(0) << "";
        QTest::newRow("not JSON") << QByteArray("<html>") << false << false << "" << qint64(0) << qint64(0) << "";
    }
    void parseResponse()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, decodes);
        QFETCH(bool, hasResult);
        const CloudVisionAnalyzer::ParsedResponse parsed = CloudVisionAnalyzer::parseResponse(answer);
        QCOMPARE(!parsed.decodingError.has_value(), decodes);
        QCOMPARE(parsed.result.has_value(), hasResult);
        // Rows without a result put placeholders in the remaining columns and are not checked
        // further.
        if (!hasResult)
            return;
        QFETCH(QString, group);
        QFETCH(qint64, inTokens);
        QFETCH(qint64, outTokens);
        QFETCH(QString, model);
        QCOMPARE(parsed.result->analysis.groupName, group);
        QCOMPARE(parsed.result->usage.inputTokens, inTokens);
        QCOMPARE(parsed.result->usage.outputTokens, outTokens);
        QCOMPARE(parsed.result->usage.model, model);
    }

    void analyzeSendsTheRequestAndReadsTheToolCall()
    {
        LoopbackPeer peer;
        peer.respond(QStringLiteral("/v1/messages"), 200, toolAnswer());
        RecordingLogSink log;
        // Full path: prepare the screenshot, POST it to the peer, parse the canned answer.
        const auto result = analyze(MessagesAPI(peer.baseUrl()), screenshot());

        QVERIFY(result);
        // Analysis fields come straight from the tool input: summary, group, item and tags.
        QCOMPARE(result->analysis,
                 (Analysis{QStringLiteral("A recipe page."),
                           QStringLiteral("Mains"),
                           QStringLiteral("Pasta"),
                           {QStringLiteral("pasta"), QStringLiteral("dinner")}}));
        QCOMPARE(result->usage.inputTokens, 1200);
        QCOMPARE(result->usage.outputTokens, 42);

        QCOMPARE(peer.requests.size(), 1);
        const LoopbackPeer::Request &request = peer.requests.first();
        QCOMPARE(request.method, u"POST");
        QCOMPARE(request.path, u"/v1/messages");
        // The key travels in the x-api-key header together with a fixed version header and a JSON
        // content type.
        QCOMPARE(request.header("x-api-key"), kKey.toUtf8());
        QCOMPARE(request.header("anthropic-version"), "2023-06-01");
        QCOMPARE(request.header("content-type"), "application/json");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body[u"model"].toString(), u"claude-haiku-4-5");
        QCOMPARE(body[u"tool_choice"][u"name"].toString(), u"record_classification");
        // Default recipes taxonomy, so the enum holds the three group names in order.
        QCOMPARE(body[u"tools"][0][u"input_schema"][u"properties"][u"group_name"][u"enum"].toArray(),
                 (QJsonArray{QStringLiteral("Mains"), QStringLiteral("Desserts"), QStringLiteral("Drinks")}));
        // The image is taken back out of the request, decoded from base64 and then JPEG, and keeps
        // its 300x200 size.
        const QImage sent = decoded(QByteArray::fromBase64(body[u"messages"][0][u"content"][0][u"source"][u"data"].toString().toLatin1()));
        QCOMPARE(sent.size(), QSize(300, 200));

        // Only lines from the .cloud category are counted: one at start, one at the end.
        const QStringList lines = log.messages(QStringLiteral(".cloud"));
        QCOMPARE(lines.size(), 2);
        // Without the private debug rule, name fields print as <private>; the capsule id is still
        // shown.
        QCOMPARE(lines[0], u"analyse start capsule=6F1C2A4E-95B3-4C1E-9A57-3B2D8C0E7F11 capsule_name=<private> filename=<private>");
        QVERIFY(lines[1].startsWith(u"analyse done filename=<private> elapsed="));
        // The elapsed time ends in s, and the counts match the canned answer: two tags and 1200/42
        // tokens.
        QVERIFY(lines[1].endsWith(u"s group=<private> item=<private> tag_count=2 in_tokens=1200 out_tokens=42"));
    }

    void analyzeUploadsALargeRotatedPhotoUprightAt1024()
    {
        // Stored 4000x2000 with the left half red; orientation 6 makes it 2000x4000 upright, and
        // the 1024 cap gives 512x1024.
        QImage stored(4000, 2000, QImage::Format_RGB32);
        stored.fill(Qt::blue);
        QPainter(&stored).fillRect(0, 0, 2000, 2000, Qt::red);
        const QString path = m_env.writeFile(QStringLiteral("large.jpg"), test::jpegWithOrientation(stored, 6));
        LoopbackPeer peer;
        peer.respond(QStringLiteral("/v1/messages"), 200, toolAnswer());
        QVERIFY(analyze(MessagesAPI(peer.baseUrl()), path));
        QCOMPARE(peer.requests.size(), 1);
        const QJsonObject source =
            QJsonDocument::fromJson(peer.requests.first().body).object()[u"messages"][0][u"content"][0][u"source"].toObject();
        QCOMPARE(source[u"media_type"].toString(), u"image/jpeg");
        const QImage sent = decoded(QByteArray::fromBase64(source[u"data"].toString().toLatin1()));
        QCOMPARE(sent.size(), QSize(512, 1024));
        // The red half is on top after rotating: row 100 red and row 900 blue in the 1024-tall
        // result.
        QVERIFY(isReddish(sent.pixel(256, 100)));
        QVERIFY(isBluish(sent.pixel(256, 900)));
    }

    // Each failure yields no result but its reason, which the route keeps.
    void analyzeReportsEachFailureAndReturnsNothing_data()
    {
        // Any status but 200, even 201, fails with code "status:<n>" and the raw body in the log.
        // 429 and 529 are sent once, not retried. A body that is not UTF-8 is logged as "<no
        // body>". A 200 with a bad or toolless answer fails as unreadable-answer.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("failure");
        QTest::newRow("201 is a failure") << 201 << toolAnswer()
                                          << QStringLiteral("HTTP error status=201 filename=Screen Shot 1.png body=")
                + QString::fromUtf8(toolAnswer())
                                          << "status:201";
        QTest::newRow("429 once, no retry") << 429 << QByteArray(R"({"type":"error"})")
                                            << QStringLiteral("HTTP error status=429 filename=Screen Shot 1.png body={\"type\":\"error\"}")
                                            << "status:429";
        QTest::newRow("503") << 503 << QByteArray("overloaded")
                             << QStringLiteral("HTTP error status=503 filename=Screen Shot 1.png body=overloaded") << "status:503";
        QTest::newRow("529 once, no retry") << 529 << QByteArray()
                                            << QStringLiteral("HTTP error status=529 filename=Screen Shot 1.png body=") << "status:529";
        QTest::newRow("body not UTF-8") << 500 << QByteArray("\xff\xfe\xfd")
                                        << QStringLiteral("HTTP error status=500 filename=Screen Shot 1.png body=<no body>")
                                        << "status:500";
        QTest::newRow("undecodable answer")
            << 200 << QByteArray(R"({"content":[{"type":"tool_use","input":{"summary":"s","group_name":"","item_name":""}}]})")
            << QStringLiteral("API error filename=Screen Shot 1.png err=") << "unreadable-answer";
        QTest::newRow("no tool use") << 200 << QByteArray(R"({"content":[{"type":"text","text":"sorry"}]})")
                                     << QStringLiteral("no tool_use in response filename=Screen Shot 1.png") << "unreadable-answer";
        // Stopped at the announced length: none of it is read.
        QTest::newRow("10 MB answer") << 200 << QByteArray(10 * 1024 * 1024, ' ')
                                      << QStringLiteral("API error filename=Screen Shot 1.png err=The answer is larger than 4194304 bytes")
                                      << "unreadable-answer";
        // The 10 MB error body is checked only up to "body=", since the log keeps only the start
        // of it.
        QTest::newRow("10 MB error answer") << 503 << QByteArray(10 * 1024 * 1024, 'e')
                                            << QStringLiteral("HTTP error status=503 filename=Screen Shot 1.png body=") << "status:503";
    }
    void analyzeReportsEachFailureAndReturnsNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, logged);
        QFETCH(QString, failure);
        // Enabling the private category makes the real filename appear in the expected log text.
        QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.private.debug=true"));
        LoopbackPeer peer;
        peer.respond(QStringLiteral("/v1/messages"), status, answer);
        RecordingLogSink log;
        const auto result = analyze(MessagesAPI(peer.baseUrl()), screenshot());
        QVERIFY(!result);
        QCOMPARE(result.failure().code(), failure);
        QCOMPARE(peer.requests.size(), 1);
        const QList<RecordingLogSink::Entry> entries = log.entries();
        // At least one critical message in the cloud category must start with the expected text.
        QVERIFY(std::any_of(entries.begin(), entries.end(), [&](const RecordingLogSink::Entry &e) {
            return e.category == u"org.brisolt.Brisolt.cloud" && e.type == QtCriticalMsg && e.message.startsWith(logged);
        }));
        // A failure must not log the success line, and no line may contain the key.
        QVERIFY(!log.contains(QStringLiteral("analyse done")));
        QVERIFY(!log.contains(kKey));
    }

    void analyzeLogsTheFirst500CharactersOfAnErrorBody()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.private.debug=true"));
        // Each "é" written as e + combining accent: 2 code units, 1 character.
        const QString body = QString(QStringLiteral("e\u0301")).repeated(2000);
        LoopbackPeer peer;
        peer.respond(QStringLiteral("/v1/messages"), 400, body.toUtf8());
        RecordingLogSink log;
        QVERIFY(!analyze(MessagesAPI(peer.baseUrl()), screenshot()));
        const QString prefix = QStringLiteral("HTTP error status=400 filename=Screen Shot 1.png body=");
        // Exactly one error line carries the body.
        QCOMPARE(log.count(prefix), 1);
        for (const QString &line : log.messages(QStringLiteral(".cloud"))) {
            if (line.startsWith(prefix))
                QCOMPARE(line.mid(prefix.size()), body.left(1000));
        }
    }

    void analyzeFailsInTransit_data()
    {
        // Kind 0 targets a port with nothing listening; kind 1 a peer that sends its answer in a
        // slow trickle.
        QTest::addColumn<int>("kind");
        QTest::newRow("connection refused") << 0;
        QTest::newRow("answer trickles past the deadline") << 1;
    }
    void analyzeFailsInTransit()
    {
        QFETCH(int, kind);
        LoopbackPeer slow;
        slow.answerUnscripted(LoopbackPeer::Unscripted::trickle);
        // The trickling peer is created in both rows but is only the target when kind is 1.
        const QUrl base = kind == 1 ? slow.baseUrl() : closedPortURL();
        RecordingLogSink log;
        QElapsedTimer elapsed;
        elapsed.start();
        // A 400 ms deadline on the whole call, so the trickle is cut off quickly.
        const auto result = analyze(MessagesAPI(base, std::chrono::milliseconds(400)), screenshot());
        QVERIFY(!result);
        // Refused connection and an expired deadline both map to the same unreachable failure.
        QCOMPARE(result.failure(), AnalysisFailure::of(AnalysisFailure::Kind::unreachable));
        // A peer that keeps sending never trips an inactivity time-out; only a
        // deadline on the whole call ends it.
        QVERIFY2(elapsed.elapsed() < 20'000, "the deadline did not end the call");
        // One API error line, with the filename masked, since no private rule is set here.
        QCOMPARE(log.count(QStringLiteral("API error filename=<private> err=")), 1);
        QVERIFY(!log.contains(kKey));
    }

    // An answer of unannounced length that never ends is read only up to
    // the limit: the call ends then, long before its deadline.
    void analyzeStopsReadingAnEndlessAnswer()
    {
        LoopbackPeer flood;
        flood.answerUnscripted(LoopbackPeer::Unscripted::flood);
        RecordingLogSink log;
        // The two-minute deadline is far longer than the test's bound, so the call must end
        // because the read limit was reached, not the deadline.
        const auto result = analyze(MessagesAPI(flood.baseUrl(), std::chrono::minutes(2)), screenshot());
        QVERIFY(!result);
        QCOMPARE(result.failure(), AnalysisFailure::of(AnalysisFailure::Kind::unreadableAnswer));
        // The message names the byte limit, and it appears exactly once.
        QCOMPARE(log.count(QStringLiteral("err=The answer is larger than 4194304 bytes")), 1);
    }

    void analyzeFailsOnAnUnreadableImageWithoutSending()
    {
        LoopbackPeer peer;
        peer.respond(QStringLiteral("/v1/messages"), 200, toolAnswer());
        RecordingLogSink log;
        const QString path = m_env.writeFile(QStringLiteral("broken.png"), "garbage");
        // Garbage under a .png name fails in preparation, before any request is built.
        const auto result = analyze(MessagesAPI(peer.baseUrl()), path);
        QVERIFY(!result);
        QCOMPARE(result.failure().code(), QStringLiteral("unreadable-image"));
        // Nothing reaches the peer, and the failure code is unreadable-image.
        QVERIFY(peer.requests.isEmpty());
        QCOMPARE(log.count(QStringLiteral("prepare image failed filename=<private>")), 1);
    }

    void baseURLOverrideNeedsDeveloperSwitches()
    {
        // Defaults are stored in a file inside the test environment, so they start empty and stay
        // isolated.
        UserDefaults defaults(m_env.path(QStringLiteral("defaults-override.json")));
        // messagesURL appends v1/messages to the base URL.
        QCOMPARE(MessagesAPI(QUrl(QStringLiteral("http://127.0.0.1:9/"))).messagesURL(),
                 QUrl(QStringLiteral("http://127.0.0.1:9/v1/messages")));
        // Base URL with no override set, kept for comparison below.
        const QUrl built = MessagesAPI::configuredBaseURL(defaults);
        QVERIFY(built.isValid());
        // The override is only read when developer switches are compiled in.
        defaults.setString(QStringLiteral("brisolt.messagesAPIBaseURL"), QStringLiteral("http://127.0.0.1:8123"));
#ifdef BRISOLT_DEVELOPER_SWITCHES
        QCOMPARE(MessagesAPI::configuredBaseURL(defaults), QUrl(QStringLiteral("http://127.0.0.1:8123")));
        // An override that does not parse as a URL falls back to the built default.
        defaults.setString(QStringLiteral("brisolt.messagesAPIBaseURL"), QStringLiteral("not a url"));
        QCOMPARE(MessagesAPI::configuredBaseURL(defaults), built);
#else
        // Without developer switches the override is ignored completely.
        QCOMPARE(MessagesAPI::configuredBaseURL(defaults), built);
#endif
    }
};

// Generates main, which creates the test object and runs every test slot.
QTEST_MAIN(TestCloudVisionAnalyzer)
#include "tst_CloudVisionAnalyzer.moc"
