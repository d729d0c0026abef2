/*
 * Defines the persisted record of one language-model call and the cost estimate derived from it.
 * The schema is built once and handed to PersistentModel by every constructor. The public
 * constructor fills all seven fields from its arguments and a Clock. Reads go through
 * value(Field), and UUID fields are turned into strings or null QVariants for the Qt properties.
 * The cost is never stored; it is recomputed from model and token counts on each read.
 */
#include "UsageLog.h"

#include "platform/Uuid.h"

namespace brisolt {

const EntitySchema &UsageLog::entitySchema()
{
    // A function-local static built by an immediately called lambda, so every call and every
    // UsageLog shares one schema object.
    static const EntitySchema schema = [] {
        EntitySchema s;
        s.name = QStringLiteral("UsageLog");
        // Entries are in the same order as the Field enum in UsageLog.h, so IdField (0) names "id"
        // and ScreenshotIDField (6) names "screenshotID"; adding a field means changing both in
        // step.
        s.fields = {
            {QStringLiteral("id"), FieldType::Uuid},
            {QStringLiteral("timestamp"), FieldType::Date},
            {QStringLiteral("kind"), FieldType::String},
            {QStringLiteral("model"), FieldType::String},
            {QStringLiteral("inputTokens"), FieldType::Int64},
            {QStringLiteral("outputTokens"), FieldType::Int64},
            {QStringLiteral("screenshotID"), FieldType::Uuid, true},
        };
        s.uniqueField = IdField;
        // The lambda may call the private default constructor because it is written inside a
        // member function; the caller of create owns the returned object.
        s.create = [] { return new UsageLog(); };
        return s;
    }();
    return schema;
}

UsageLog::UsageLog()
    : PersistentModel(entitySchema())
{
    // The estimate follows the three values it is computed from.
    connect(this, &UsageLog::modelChanged, this, &UsageLog::estimatedCostUSDChanged);
    connect(this, &UsageLog::inputTokensChanged, this, &UsageLog::estimatedCostUSDChanged);
    connect(this, &UsageLog::outputTokensChanged, this, &UsageLog::estimatedCostUSDChanged);
}

UsageLog::UsageLog(const QString &kind, const QString &model, qint64 inputTokens, qint64 outputTokens,
                   const std::optional<QUuid> &screenshotID, const Clock &clock)
    : UsageLog()
{
    setValue(IdField, QUuid::createUuid());
    setValue(TimestampField, Date::fromMsSince1970(clock.nowMs()).secondsSinceReferenceDate);
    // A null QString becomes an empty non-null one, so the stored QVariant always holds a real
    // string.
    setValue(KindField, kind.isNull() ? QString::fromLatin1("", 0) : kind);
    setValue(ModelField, model.isNull() ? QString::fromLatin1("", 0) : model);
    setValue(InputTokensField, inputTokens);
    setValue(OutputTokensField, outputTokens);
    // No screenshot is stored as a null QVariant, which is what screenshotID() and
    // screenshotIDValue() test with isNull.
    setValue(ScreenshotIDField, screenshotID ? QVariant(*screenshotID) : QVariant());
}

double UsageLog::estimatedCostUSD(const QString &model, qint64 inputTokens, qint64 outputTokens)
{
    // Case-sensitive prefixes of the whole stored name; everything else is
    // priced like the small model.
    double inputRate = 0.0000008, outputRate = 0.0000024;
    // The haiku branch sets the same rates as the defaults. Example: "claude-sonnet-x" with 1000
    // input and 500 output tokens gives 1000 × 0.000003 + 500 × 0.000015 = 0.003 + 0.0075 =
    // 0.0105.
    if (model.startsWith(QLatin1String("claude-haiku"))) {
        inputRate = 0.0000008;
        outputRate = 0.0000024;
    } else if (model.startsWith(QLatin1String("claude-sonnet"))) {
        inputRate = 0.000003;
        outputRate = 0.000015;
    }
    return double(inputTokens) * inputRate + double(outputTokens) * outputRate;
}

std::optional<QUuid> UsageLog::screenshotID() const
{
    const QVariant v = value(ScreenshotIDField);
    return v.isNull() ? std::nullopt : std::optional<QUuid>(v.toUuid());
}

QString UsageLog::idText() const
{
    return uuidString(id());
}

QVariant UsageLog::screenshotIDValue() const
{
    const QVariant v = value(ScreenshotIDField);
    return v.isNull() ? QVariant() : QVariant(uuidString(v.toUuid()));
}

} // namespace brisolt
