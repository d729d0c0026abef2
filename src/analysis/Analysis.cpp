/*
 * Turns one screenshot's text clues and a capsule's taxonomy into a request for a local language
 * model, and reads the model's JSON answer back into an Analysis. instructions() and prompt()
 * build the two texts, generationSchema() describes the expected answer, and
 * fromGeneratedContent() checks that answer field by field. analyzeOnDevice() runs them in order:
 * it checks the model's address, asks which model is available, sends the request, then parses the
 * reply. Each failure becomes an AnalysisFailure instead of an exception.
 */
#include "analysis/Analysis.h"

#include "analysis/TextPrefix.h"
#include "app/Log.h"
#include "platform/LocalLanguageModel.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace brisolt {

namespace {

// The limit passed to characterPrefix for the recognised text that goes into the prompt; the rest
// of the text is not sent.
constexpr qsizetype kPromptTextCharacters = 400;

// Builds the {"type", "description"} object that describes each property in generationSchema.
QJsonObject property(const QString &type, const QString &description)
{
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("description"), description}};
}

} // namespace

// The lines are joined with '\n'. Each taxonomy group becomes one line, so a group "Work" with
// items "Email" and "Docs" is listed as "  - Work: [Email, Docs]".
QString Analysis::instructions(const Capsule &capsule)
{
    QStringList lines;
    lines << QStringLiteral("You are organising a screenshot for the user's \"") + capsule.name + QStringLiteral("\" capsule.");
    lines << QString();
    lines << QStringLiteral("Inputs (text-only \u2014 you cannot see the image):");
    lines << QStringLiteral("  - filename");
    lines << QStringLiteral("  - scene categories (raw labels from image analysis)");
    lines << QStringLiteral("  - ocr text (words on the screen)");
    lines << QString();
    lines << QStringLiteral("Output four fields:");
    lines << QString();
    lines << QStringLiteral("1. description \u2014 one sentence under 20 words describing the TYPE OF SCREEN, not the "
                            "subject.");
    lines << QString();
    lines << QStringLiteral("2. groupName \u2014 pick ONE group from the capsule's taxonomy:");
    // With no groups, a blank line takes the list's place, so the "If nothing fits" line still
    // follows the heading.
    if (capsule.taxonomy.groups.isEmpty())
        lines << QString();
    for (const CapsuleGroup &group : capsule.taxonomy.groups)
        lines << QStringLiteral("  - ") + group.name + QStringLiteral(": [") + group.items.join(QStringLiteral(", ")) + QStringLiteral("]");
    lines << QStringLiteral("   If nothing fits, return an empty string.");
    lines << QString();
    lines << QStringLiteral("3. itemName \u2014 pick ONE item from the chosen group's list above. Use the EXACT item "
                            "text. If nothing fits at the item level, return an empty string.");
    lines << QString();
    lines << QStringLiteral("4. tags \u2014 2 to 3 short lowercase tags for retrieval specifics.");
    lines << QString();
    lines << QStringLiteral("Reason about what kind of screen this is, not the literal OCR keywords.");
    return lines.join(u'\n');
}

// The labels are fixed. With no categories and blank text the prompt reads "scene categories:
// (none)" and "(no text detected)". Any newlines in the text stay as they are under "ocr text:".
QString Analysis::prompt(const QString &ocrText, const QStringList &sceneCategories, const QString &filename)
{
    // Trim first, so leading blank lines do not use up the characters.
    const QString text = characterPrefix(ocrText.trimmed(), kPromptTextCharacters);
    QStringList parts;
    parts << QStringLiteral("filename: ") + filename;
    parts << QStringLiteral("scene categories: ")
            + (sceneCategories.isEmpty() ? QStringLiteral("(none)") : sceneCategories.join(QStringLiteral(", ")));
    parts << QStringLiteral("ocr text:");
    parts << (text.isEmpty() ? QStringLiteral("(no text detected)") : text);
    return parts.join(u'\n');
}

// All four properties are required. The 2 to 3 tag count is given only in the description text, so
// an answer with another count still passes fromGeneratedContent.
QJsonObject Analysis::generationSchema()
{
    QJsonObject tags = property(QStringLiteral("array"), QStringLiteral("2-3 lowercase free-form leaf tags capturing specifics."));
    tags.insert(QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}});
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{
             {QStringLiteral("description"),
              property(QStringLiteral("string"), QStringLiteral("One-sentence description of what the screenshot shows, under 20 words."))},
             {QStringLiteral("groupName"),
              property(QStringLiteral("string"),
                       QStringLiteral("L2 group within the chosen capsule's taxonomy. "
                                      "Empty string only if no group fits at all."))},
             {QStringLiteral("itemName"),
              property(QStringLiteral("string"),
                       QStringLiteral("L3 item under the chosen group. Empty string only "
                                      "if the shot fits the group but no specific item."))},
             {QStringLiteral("tags"), tags},
         }},
        {QStringLiteral("required"),
         QJsonArray{QStringLiteral("description"), QStringLiteral("groupName"), QStringLiteral("itemName"), QStringLiteral("tags")}},
    };
}

std::optional<Analysis> Analysis::fromGeneratedContent(const QByteArray &json, QString *error)
{
    // Every rejection goes through here, so *error is set only when a caller passed somewhere to
    // put it.
    auto fail = [error](const QString &why) -> std::optional<Analysis> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A parse error is reported before the object check, so the reason names the JSON fault
    // itself.
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("The generated content is not valid JSON (%1)").arg(parseError.errorString()));
    if (!document.isObject())
        return fail(QStringLiteral("The generated content is not an object"));
    const QJsonObject object = document.object();

    Analysis analysis;
    // The three text fields are checked in this order. The first one that is missing or not a
    // string ends the parse, and the fields already filled are discarded with the Analysis.
    const std::pair<const char *, QString *> strings[] = {
        {"description", &analysis.description},
        {"groupName", &analysis.groupName},
        {"itemName", &analysis.itemName},
    };
    for (const auto &[key, target] : strings) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (!v.isString())
            return fail(QStringLiteral("The generated content has no text \"%1\"").arg(QLatin1String(key)));
        *target = v.toString();
    }
    const QJsonValue tags = object.value(QStringLiteral("tags"));
    if (!tags.isArray())
        return fail(QStringLiteral("The generated content has no list \"tags\""));
    // One non-text tag rejects the whole answer. An empty array is accepted and gives no tags.
    for (const QJsonValue &tag : tags.toArray()) {
        if (!tag.isString())
            return fail(QStringLiteral("The generated content has a tag that is not text"));
        analysis.tags.append(tag.toString());
    }
    return analysis;
}

// Uses the process-wide model returned by LocalLanguageModel::systemDefault().
QCoro::Task<Analyzed<Analysis>> Analysis::analyzeOnDevice(QString ocrText, QStringList sceneCategories, QString filename, Capsule capsule)
{
    return analyzeOnDevice(std::move(ocrText), std::move(sceneCategories), std::move(filename), std::move(capsule),
                           LocalLanguageModel::systemDefault());
}

namespace {

// Failure::none reaches here when the response had content that did not parse, so it is reported
// as an unreadable answer, just like Failure::unreadable.
AnalysisFailure failureOf(const LocalLanguageModel::Response &response)
{
    using Failure = LocalLanguageModel::Response::Failure;
    switch (response.failure) {
    case Failure::unreachable: return AnalysisFailure::of(AnalysisFailure::Kind::unreachable);
    case Failure::status: return AnalysisFailure::httpStatus(response.status);
    case Failure::none:
    case Failure::unreadable: break;
    }
    return AnalysisFailure::of(AnalysisFailure::Kind::unreadableAnswer);
}

} // namespace

QCoro::Task<Analyzed<Analysis>> Analysis::analyzeOnDevice(QString ocrText, QStringList sceneCategories, QString filename, Capsule capsule,
                                                          LocalLanguageModel &model)
{
    // A copy, so the call does not depend on the caller's model living on.
    const LocalLanguageModel local = model;
    // Checked before any request is sent, so an address that is not permitted never receives the
    // capsule or the screenshot's text.
    if (!LocalLanguageModel::isPermittedAddress(local.baseURL())) {
        // Said every time: a setting the user chose is being ignored.
        Log::error(
            Log::semantic(),
            QStringLiteral("on-device analyser refused url=%1 err=The model server is neither on this machine nor reached over https")
                .arg(Log::priv(local.baseURL().toDisplayString())));
        co_return AnalysisFailure::of(AnalysisFailure::Kind::noModel);
    }
    const std::optional<QString> modelName = co_await local.availableModel();
    // No model is the usual case on most machines: nothing to log about it.
    if (!modelName)
        co_return AnalysisFailure::of(AnalysisFailure::Kind::noModel);

    // The schema goes both to the request and, because of includeSchemaInPrompt, into the prompt
    // text.
    const LocalLanguageModel::Response response = co_await local.respond(
        *modelName, instructions(capsule), prompt(ocrText, sceneCategories, filename), generationSchema(), /*includeSchemaInPrompt=*/true);
    // Starts as the transport's reason. It is replaced by the parse reason only when content
    // arrived but did not form an Analysis.
    QString error = response.error;
    std::optional<Analysis> analysis;
    if (response.content)
        analysis = fromGeneratedContent(*response.content, &error);
    // Empty both when no content came back and when the content did not parse. Either way the
    // filename is logged through Log::priv, and the failure kind comes from the response.
    if (!analysis) {
        Log::error(Log::semantic(), QStringLiteral("on-device analyser error filename=%1 err=%2").arg(Log::priv(filename), error));
        co_return failureOf(response);
    }
    co_return std::move(*analysis);
}

} // namespace brisolt
