/*
 * Builds the direct classification request for one screenshot and reads the model's answer. The
 * image file is decoded within kMaxPixelSize, converted to sRGB, flattened on white and re-encoded
 * as JPEG on the analysis pool. It is then embedded as base64 in a JSON body that forces a single
 * tool call, whose schema lists the capsule's groups. parseResponse() reads the reply strictly
 * through Reader and takes the first tool_use input as the result. analyze() ties these steps
 * together over MessagesAPI and turns each failure into an AnalysisFailure. The preparation,
 * parsing and logging helpers are shared with the backend road.
 */
#include "analysis/CloudVisionAnalyzer.h"
#include "analysis/AnalysisPool.h"

#include "analysis/TextPrefix.h"
#include "app/Log.h"
#include "platform/ImageLoader.h"
#include "platform/Uuid.h"
#include "platform/WhiteGround.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QtConcurrent>

#include <cmath>

namespace brisolt {

namespace {

// The pixel bound passed to ImageLoader::load, which applies it while decoding.
constexpr int kMaxPixelSize = 1024;
// Quality on QImageWriter's 0 to 100 scale.
constexpr int kJpegQuality = 85;
// At most this many characters of an error reply's body go into the log.
constexpr qsizetype kLoggedBodyCharacters = 500;

QString orDash(const QString &name)
{
    // An empty group or item name is logged as an em dash, so the field is never blank in the log
    // line.
    return name.isEmpty() ? QStringLiteral("\u2014") : name;
}

// --- Strict reading of an answer: a required member that is missing, null or
// of another type fails the whole answer, as does an optional member present
// with another type; members nobody asked for are ignored.

struct Reader {
    // Holds only the first failure message. Empty means everything read so far was valid, and
    // later fail() calls leave it unchanged.
    QString error;

    // Always returns false, so reads can be chained with || and the chain stops at the first one
    // that fails.
    bool fail(const QString &where, const QString &what)
    {
        if (error.isEmpty())
            error = QStringLiteral("The data couldn't be read: %1 %2").arg(where, what);
        return false;
    }

    // A required string. For example, a null summary gives "The data couldn't be read:
    // answer.content[0].input.summary is missing" and a numeric one gives "... is not a string".
    bool string(const QJsonObject &object, const QString &key, const QString &where, QString &out)
    {
        const QJsonValue v = object.value(key);
        if (v.isUndefined() || v.isNull())
            return fail(where + u'.' + key, QStringLiteral("is missing"));
        if (!v.isString())
            return fail(where + u'.' + key, QStringLiteral("is not a string"));
        out = v.toString();
        return true;
    }

    // An absent or null member leaves out untouched and succeeds; only a member that is present
    // and not a string fails.
    bool optionalString(const QJsonObject &object, const QString &key, const QString &where, std::optional<QString> &out)
    {
        const QJsonValue v = object.value(key);
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isString())
            return fail(where + u'.' + key, QStringLiteral("is not a string"));
        out = v.toString();
        return true;
    }

    // Accepts only JSON numbers that are finite whole values inside the qint64 range: 12 passes,
    // while 12.5, 1e19 or "12" fail.
    bool integer(const QJsonObject &object, const QString &key, const QString &where, qint64 &out)
    {
        const QJsonValue v = object.value(key);
        if (v.isUndefined() || v.isNull())
            return fail(where + u'.' + key, QStringLiteral("is missing"));
        const double d = v.toDouble();
        // ±2^63: the range of a signed 64-bit count.
        if (!v.isDouble() || !std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            return fail(where + u'.' + key, QStringLiteral("is not an integer"));
        // The checks above have already shown the value to be whole and in range; qint64(d) is
        // only the fallback handed to toInteger.
        out = v.toInteger(qint64(d));
        return true;
    }

    // An empty array is accepted. A failure names the element's index, as in
    // "answer.content[0].input.tags[2] is not a string".
    bool stringList(const QJsonObject &object, const QString &key, const QString &where, QStringList &out)
    {
        const QJsonValue v = object.value(key);
        if (v.isUndefined() || v.isNull())
            return fail(where + u'.' + key, QStringLiteral("is missing"));
        if (!v.isArray())
            return fail(where + u'.' + key, QStringLiteral("is not an array"));
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!array.at(i).isString())
                return fail(QStringLiteral("%1.%2[%3]").arg(where, key).arg(i), QStringLiteral("is not a string"));
            out.append(array.at(i).toString());
        }
        return true;
    }

    // Present and not null: must be an object. Absent or null: none.
    bool optionalObject(const QJsonObject &object, const QString &key, const QString &where, std::optional<QJsonObject> &out)
    {
        const QJsonValue v = object.value(key);
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isObject())
            return fail(where + u'.' + key, QStringLiteral("is not an object"));
        out = v.toObject();
        return true;
    }
};

} // namespace

// The URL of the default API settings, not of any MessagesAPI passed to analyze().
QUrl CloudVisionAnalyzer::endpoint()
{
    return MessagesAPI::standard().messagesURL();
}

// Returns nullopt for a non-local URL and at any step that fails: decoding, flattening, opening
// the buffer, or writing. An encoder that writes no bytes also counts as a failure.
std::optional<CloudVisionAnalyzer::PreparedImage> CloudVisionAnalyzer::prepareImage(const QUrl &fileURL)
{
    if (!fileURL.isLocalFile())
        return std::nullopt;
    // Upright (photos carry their rotation as a tag) and bounded while decoding.
    const QImage decoded = ImageLoader::load(fileURL.toLocalFile(), kMaxPixelSize);
    if (decoded.isNull())
        return std::nullopt;
    // A 32-bit layout, with ARGB only when the source has alpha, so transparency is kept until it
    // is flattened onto white.
    QImage srgb = decoded.convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Only a valid color space other than sRGB is converted; an image with no valid color space is
    // passed on unchanged.
    if (srgb.colorSpace().isValid() && srgb.colorSpace() != QColorSpace(QColorSpace::SRgb))
        srgb.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    // A JPEG has no alpha: what is transparent goes on white, as the user
    // sees it. Only pixels leave the machine: the fresh image carries none
    // of the source file's text chunks, comments or colour profile.
    const QImage pixels = onWhiteGround(srgb);
    if (pixels.isNull())
        return std::nullopt;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(pixels) || bytes.isEmpty())
        return std::nullopt;
    // The media type names the same format the writer was asked for.
    return PreparedImage{bytes, QStringLiteral("image/jpeg")};
}

// Each group becomes one line of the form "name: item, item", so a group Receipts with items Food
// and Travel gives "Receipts: Food, Travel".
QString CloudVisionAnalyzer::systemPrompt(const Capsule &capsule)
{
    QStringList lines;
    lines << QStringLiteral("You classify a screenshot the user routed to their \"") + capsule.name + QStringLiteral("\" capsule.");
    lines << QString();
    lines << QStringLiteral("Use only visible evidence. Pick a group and item from this taxonomy:");
    lines << QString();
    // An empty taxonomy still gets its own line, left blank.
    if (capsule.taxonomy.groups.isEmpty())
        lines << QString();
    for (const CapsuleGroup &group : capsule.taxonomy.groups)
        lines << group.name + QStringLiteral(": ") + group.items.join(QStringLiteral(", "));
    lines << QString();
    lines << QStringLiteral("Rules:");
    lines << QStringLiteral("- Use exact group and item names from the taxonomy.");
    lines << QStringLiteral("- Prefer broad labels over specific guesses.");
    lines << QStringLiteral("- Do not infer hidden context.");
    lines << QString();
    lines << QStringLiteral("Call record_classification with your answer.");
    return lines.join(u'\n');
}

// Returns nullopt only when the compact JSON encoding comes out empty.
std::optional<QByteArray> CloudVisionAnalyzer::requestBody(const QString &imageData, const QString &mediaType, const QString &filename,
                                                           const Capsule &capsule)
{
    // The group names become the schema's enum for group_name; item names appear only in the
    // system prompt.
    QJsonArray groupNames;
    for (const CapsuleGroup &group : capsule.taxonomy.groups)
        groupNames.append(group.name);

    const QJsonObject properties{
        {QStringLiteral("summary"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                     {QStringLiteral("description"),
                      QStringLiteral("One sentence under 20 words. Generic description of the screen, not the "
                                     "specific subject.")}}},
        {QStringLiteral("group_name"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                     {QStringLiteral("enum"), groupNames},
                     {QStringLiteral("description"),
                      QStringLiteral("Group from the taxonomy. Use exact text. Empty string only if nothing fits "
                                     "at all.")}}},
        {QStringLiteral("item_name"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                     {QStringLiteral("description"),
                      QStringLiteral("Item from the chosen group's list in the taxonomy. Use exact text. Empty "
                                     "string if the shot fits the group but no specific item.")}}},
        {QStringLiteral("tags"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                     {QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}},
                     {QStringLiteral("description"), QStringLiteral("2 to 3 short lowercase tags. Visible, retrieval-useful specifics.")}}},
    };
    // All four properties are required, which matches the strict required reads in
    // parseResponse().
    const QJsonObject tool{
        {QStringLiteral("name"), QLatin1String(kToolName)},
        {QStringLiteral("description"), QStringLiteral("Record the classification. Call exactly once.")},
        {QStringLiteral("input_schema"),
         QJsonObject{
             {QStringLiteral("type"), QStringLiteral("object")},
             {QStringLiteral("properties"), properties},
             {QStringLiteral("required"),
              QJsonArray{QStringLiteral("summary"), QStringLiteral("group_name"), QStringLiteral("item_name"), QStringLiteral("tags")}}}},
    };
    // The image travels inline as base64 with its media type, and comes before the text block in
    // the single user message.
    const QJsonObject image{
        {QStringLiteral("type"), QStringLiteral("image")},
        {QStringLiteral("source"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                     {QStringLiteral("media_type"), mediaType},
                     {QStringLiteral("data"), imageData}}},
    };
    const QJsonObject text{
        {QStringLiteral("type"), QStringLiteral("text")},
        {QStringLiteral("text"),
         QStringLiteral("Classify this screenshot for the \"") + capsule.name + QStringLiteral("\" capsule. Filename: ") + filename},
    };
    // tool_choice names the one tool, so a tool_use block is expected in the answer; max_tokens
    // caps the answer's length.
    const QJsonObject body{
        {QStringLiteral("model"), QLatin1String(kModel)},
        {QStringLiteral("max_tokens"), 1024},
        {QStringLiteral("system"), systemPrompt(capsule)},
        {QStringLiteral("tools"), QJsonArray{tool}},
        {QStringLiteral("tool_choice"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("tool")}, {QStringLiteral("name"), QLatin1String(kToolName)}}},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QJsonArray{image, text}}}}},
    };
    QByteArray encoded = QJsonDocument(body).toJson(QJsonDocument::Compact);
    if (encoded.isEmpty())
        return std::nullopt;
    return encoded;
}

// There are three outcomes. decodingError is set for bad JSON, a non-object root or any shape
// error. Neither field is set when the answer is valid but has no tool_use block with input.
// Otherwise result is set.
CloudVisionAnalyzer::ParsedResponse CloudVisionAnalyzer::parseResponse(const QByteArray &bytes)
{
    ParsedResponse parsed;
    Reader r;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        parsed.decodingError = QStringLiteral("The data couldn't be read because it isn't valid JSON (%1 at offset %2)")
                                   .arg(parseError.errorString())
                                   .arg(parseError.offset);
        return parsed;
    }
    if (!document.isObject()) {
        parsed.decodingError = QStringLiteral("The data couldn't be read: the answer is not a JSON object");
        return parsed;
    }
    const QJsonObject root = document.object();
    const QString top = QStringLiteral("answer");

    // A missing or non-array content is recorded but does not return at once; every later read is
    // guarded by r.error and is skipped.
    const QJsonValue contentValue = root.value(QStringLiteral("content"));
    if (contentValue.isUndefined() || contentValue.isNull()) {
        r.fail(top + QStringLiteral(".content"), QStringLiteral("is missing"));
    } else if (!contentValue.isArray()) {
        r.fail(top + QStringLiteral(".content"), QStringLiteral("is not an array"));
    }

    std::optional<Analysis> chosen;
    if (r.error.isEmpty()) {
        const QJsonArray content = contentValue.toArray();
        for (qsizetype i = 0; i < content.size(); ++i) {
            const QString where = QStringLiteral("content[%1]").arg(i);
            // A non-object block fails the whole answer, and break leaves the loop with the error
            // already set.
            if (!content.at(i).isObject()) {
                r.fail(where, QStringLiteral("is not an object"));
                break;
            }
            const QJsonObject block = content.at(i).toObject();
            QString type;
            std::optional<QString> name;
            std::optional<QJsonObject> input;
            // Every block needs a string type; name and input may be absent, but if present they
            // must have the right type.
            if (!r.string(block, QStringLiteral("type"), where, type) || !r.optionalString(block, QStringLiteral("name"), where, name)
                || !r.optionalObject(block, QStringLiteral("input"), where, input))
                break;
            // Blocks without input, such as plain text blocks, are skipped with no further checks.
            if (!input)
                continue;
            // Every input must decode, also one that would not be used.
            Analysis analysis;
            const QString inputWhere = where + QStringLiteral(".input");
            if (!r.string(*input, QStringLiteral("summary"), inputWhere, analysis.description)
                || !r.string(*input, QStringLiteral("group_name"), inputWhere, analysis.groupName)
                || !r.string(*input, QStringLiteral("item_name"), inputWhere, analysis.itemName)
                || !r.stringList(*input, QStringLiteral("tags"), inputWhere, analysis.tags))
                break;
            // The tool's name is not compared: the request forces the one tool.
            if (!chosen && type == u"tool_use")
                chosen = analysis;
        }
    }

    std::optional<QString> model;
    Usage usage;
    // model and usage are read only while no error has occurred, so the first error stays the one
    // reported.
    if (r.error.isEmpty())
        r.optionalString(root, QStringLiteral("model"), top, model);
    std::optional<QJsonObject> usageBlock;
    // usage itself is optional, but when present both counts are required; output_tokens is read
    // only if input_tokens succeeded.
    if (r.error.isEmpty() && r.optionalObject(root, QStringLiteral("usage"), top, usageBlock) && usageBlock) {
        const QString where = top + QStringLiteral(".usage");
        if (r.integer(*usageBlock, QStringLiteral("input_tokens"), where, usage.inputTokens))
            r.integer(*usageBlock, QStringLiteral("output_tokens"), where, usage.outputTokens);
    }
    if (!r.error.isEmpty()) {
        parsed.decodingError = r.error;
        return parsed;
    }
    // A valid answer with no tool_use input: no error and no result.
    if (!chosen)
        return parsed;
    // When the answer names no model, the model named in the request is recorded.
    usage.model = model.value_or(QLatin1String(kModel));
    parsed.result = Result{*chosen, usage};
    return parsed;
}

void CloudVisionAnalyzer::logStart(const QLoggingCategory &log, const Capsule &capsule, const QString &filename)
{
    // The capsule id is logged as it is, while the capsule name and the filename go through
    // Log::priv.
    Log::info(log,
              QStringLiteral("analyse start capsule=%1 capsule_name=%2 filename=%3")
                  .arg(uuidString(capsule.id), Log::priv(capsule.name), Log::priv(filename)));
}

namespace {

// Runs on a pool thread and logs which step failed. base64 output is plain ASCII, so reading it as
// Latin-1 is exact.
std::optional<QByteArray> buildRequestBody(const QLoggingCategory &log, const QUrl &imageURL, const QString &filename,
                                           const Capsule &capsule)
{
    const std::optional<CloudVisionAnalyzer::PreparedImage> image = CloudVisionAnalyzer::prepareImage(imageURL);
    if (!image) {
        Log::error(log, QStringLiteral("prepare image failed filename=%1").arg(Log::priv(filename)));
        return std::nullopt;
    }
    Log::debug(log, QStringLiteral("image prepared bytes=%1 media_type=%2").arg(QString::number(image->data.size()), image->mediaType));
    const QString base64 = QString::fromLatin1(image->data.toBase64());
    std::optional<QByteArray> body = CloudVisionAnalyzer::requestBody(base64, image->mediaType, filename, capsule);
    if (!body)
        Log::error(log, QStringLiteral("encode body failed filename=%1").arg(Log::priv(filename)));
    return body;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> CloudVisionAnalyzer::preparedRequestBody(const QLoggingCategory &log, QUrl imageURL,
                                                                                QString filename, Capsule capsule)
{
    // Decoding a large screenshot, scaling and encoding it take long enough to
    // freeze the windows, so they run with the other image work.
    const QLoggingCategory *category = &log;
    // The lambda captures the category's address and copies of the URL, filename and capsule, so
    // the category must stay alive until the pool work finishes.
    QFuture<std::optional<QByteArray>> work = QtConcurrent::run(
        analysisPool(), [category, imageURL, filename, capsule] { return buildRequestBody(*category, imageURL, filename, capsule); });
    // Awaiting the QFuture suspends this coroutine until the pool work ends, without blocking the
    // calling thread.
    std::optional<QByteArray> body = co_await work;
    co_return body;
}

void CloudVisionAnalyzer::logDone(const QLoggingCategory &log, const QString &filename, const Result &result, qint64 elapsedMs)
{
    // Milliseconds are logged as seconds with two decimals, so 2340 ms appears as "2.34s".
    Log::info(log,
              QStringLiteral("analyse done filename=%1 elapsed=%2s group=%3 item=%4 tag_count=%5 "
                             "in_tokens=%6 out_tokens=%7")
                  .arg(Log::priv(filename), QString::number(double(elapsedMs) / 1000.0, 'f', 2),
                       Log::priv(orDash(result.analysis.groupName)), Log::priv(orDash(result.analysis.itemName)),
                       QString::number(result.analysis.tags.size()), QString::number(result.usage.inputTokens),
                       QString::number(result.usage.outputTokens)));
}

QCoro::Task<Analyzed<CloudVisionAnalyzer::Result>> CloudVisionAnalyzer::analyze(QUrl imageURL, QString apiKey, QString filename,
                                                                                Capsule capsule)
{
    return analyze(std::move(imageURL), std::move(apiKey), std::move(filename), std::move(capsule), MessagesAPI::standard());
}

// Each stage ends the task with its own kind. Image preparation gives unreadableImage. A transport
// error or a non-HTTP reply gives unreachable. A status other than 200 gives status. An oversized
// 200 body or an unreadable answer gives unreadableAnswer.
QCoro::Task<Analyzed<CloudVisionAnalyzer::Result>> CloudVisionAnalyzer::analyze(QUrl imageURL, QString apiKey, QString filename,
                                                                                Capsule capsule, MessagesAPI api)
{
    using Kind = AnalysisFailure::Kind;
    const QLoggingCategory &log = Log::cloud();
    QElapsedTimer elapsed;
    elapsed.start();
    logStart(log, capsule, filename);

    const std::optional<QByteArray> body = co_await preparedRequestBody(log, imageURL, filename, capsule);
    if (!body)
        co_return AnalysisFailure::of(Kind::unreadableImage);

    // messagesRequest builds the request with the key, and the Reply's kind tells a transport
    // failure, a non-HTTP reply and an HTTP answer apart.
    const MessagesAPI::Reply reply = co_await api.post(api.messagesRequest(apiKey), *body);
    switch (reply.kind) {
    case MessagesAPI::Reply::Kind::transport:
        Log::error(log, QStringLiteral("API error filename=%1 err=%2").arg(Log::priv(filename), reply.error));
        co_return AnalysisFailure::of(Kind::unreachable);
    case MessagesAPI::Reply::Kind::notHTTP:
        Log::error(log, QStringLiteral("no HTTP response filename=%1").arg(Log::priv(filename)));
        co_return AnalysisFailure::of(Kind::unreachable);
    case MessagesAPI::Reply::Kind::http: break;
    }
    // Only 200 carries an answer; another 2xx is not what this call expects.
    if (reply.status != 200) {
        // A complete body that is not valid UTF-8 is logged as "<no body>". A truncated body keeps
        // its decoded text, replacement characters included.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(reply.body);
        // The start of an over-long body may end inside a character.
        if (utf8.hasError() && !reply.tooLarge)
            text = QStringLiteral("<no body>");
        Log::error(log,
                   QStringLiteral("HTTP error status=%1 filename=%2 body=%3")
                       .arg(QString::number(reply.status), Log::priv(filename), Log::priv(characterPrefix(text, kLoggedBodyCharacters))));
        co_return AnalysisFailure::httpStatus(reply.status);
    }
    // The status check comes first, so an oversized error reply is still reported by its status;
    // an oversized 200 is never parsed.
    if (reply.tooLarge) {
        Log::error(log,
                   QStringLiteral("API error filename=%1 err=The answer is larger than %2 bytes")
                       .arg(Log::priv(filename))
                       .arg(NetworkCall::kMaxReplyBytes));
        co_return AnalysisFailure::of(Kind::unreadableAnswer);
    }

    ParsedResponse parsed = parseResponse(reply.body);
    if (parsed.decodingError) {
        Log::error(log, QStringLiteral("API error filename=%1 err=%2").arg(Log::priv(filename), *parsed.decodingError));
        co_return AnalysisFailure::of(Kind::unreadableAnswer);
    }
    if (!parsed.result) {
        Log::error(log, QStringLiteral("no tool_use in response filename=%1").arg(Log::priv(filename)));
        co_return AnalysisFailure::of(Kind::unreadableAnswer);
    }
    logDone(log, filename, *parsed.result, elapsed.elapsed());
    // The result is moved out, since the parsed response is not used again.
    co_return std::move(*parsed.result);
}

} // namespace brisolt
