/*
 * Builds the schema that maps a Screenshot row onto the store, and implements the class's
 * out-of-line parts: the two constructors, the embedding byte format, the bucket relation and the
 * helpers that turn nullable stored values into std::optional or view-friendly QVariants. Every
 * accessor reads and writes through PersistentModel by field index, so the schema's field list and
 * the Field enum must stay in the same order. Dates are stored as a double of seconds
 * (Date::secondsSinceReferenceDate) and rebuilt into Date or QDateTime on read.
 */
#include "Screenshot.h"

#include "app/Bucket.h"
#include "platform/Uuid.h"

#include <QtEndian>
#include <cstring>

namespace brisolt {

const EntitySchema &Screenshot::entitySchema()
{
    // Built once, on the first call, by the lambda. C++ runs a function-local static's
    // initialization one time even if several threads call entitySchema() together, and every
    // Screenshot shares the returned reference.
    static const EntitySchema schema = [] {
        EntitySchema s;
        s.name = QStringLiteral("Screenshot");
        using T = FieldType;
        // A field's position in this list is its index: entry n must match Field value n in
        // Screenshot.h, because value(), setValue() and the apart loop below all index by the
        // enum. The third value is set on exactly the fields whose accessors treat absence as a
        // value. The relation entry names Bucket's schema as its target.
        s.fields = {
            {QStringLiteral("id"), T::Uuid},
            {QStringLiteral("fileURL"), T::Url},
            {QStringLiteral("capturedAt"), T::Date},
            {QStringLiteral("ocrText"), T::String},
            {QStringLiteral("aiDescription"), T::String},
            {QStringLiteral("embeddingData"), T::Bytes},
            {QStringLiteral("intentRaw"), T::String},
            {QStringLiteral("manualTags"), T::StringList},
            {QStringLiteral("autoTags"), T::StringList},
            {QStringLiteral("sceneCategories"), T::StringList},
            {QStringLiteral("capsuleID"), T::Uuid, true},
            {QStringLiteral("folderID"), T::Uuid, true},
            {QStringLiteral("groupName"), T::String, true},
            {QStringLiteral("itemName"), T::String, true},
            {QStringLiteral("purposeID"), T::String, true},
            {QStringLiteral("referenceGroup"), T::String, true},
            {QStringLiteral("subcategory"), T::String, true},
            {QStringLiteral("pixelWidth"), T::Int64, true},
            {QStringLiteral("pixelHeight"), T::Int64, true},
            {QStringLiteral("reviewedAt"), T::Date, true},
            {QStringLiteral("deleteAfter"), T::Date, true},
            {QStringLiteral("routingIdempotencyKey"), T::String, true},
            {QStringLiteral("routingTargetCapsuleID"), T::Uuid, true},
            {QStringLiteral("routingAttempts"), T::Int64},
            {QStringLiteral("bucket"), T::Relation, true, &Bucket::entitySchema()},
            {QStringLiteral("embedderId"), T::String},
            {QStringLiteral("analysisFailure"), T::String, true},
            {QStringLiteral("ocrCut"), T::String, true},
        };
        // The long values, which a move or a review never changes.
        s.apartTable = QStringLiteral("ScreenshotContent");
        // Marks the three long fields for the apart table by their enum index. Reordering the list
        // above without the enum would mark the wrong columns.
        for (int f : {OcrTextField, AiDescriptionField, EmbeddingDataField})
            s.fields[f].apart = true;
        s.uniqueField = IdField;
        // The factory calls the private default constructor, which this lambda can reach because
        // it is defined inside a member function.
        s.create = [] { return new Screenshot(); };
        return s;
    }();
    return schema;
}

Screenshot::Screenshot()
    : PersistentModel(entitySchema())
{
}

Screenshot::Screenshot(const QUrl &fileURL, Date capturedAt)
    : Screenshot()
{
    // Each new row gets a fresh random id. The optional fields are left unset, so capsuleID and
    // folderID are both absent and the row starts in the inbox, and intentRaw starts as keep.
    setId(QUuid::createUuid());
    setFileURL(fileURL);
    setCapturedAt(capturedAt);
    setOcrText(QString::fromLatin1("", 0));
    setAiDescription(QString::fromLatin1("", 0));
    setEmbeddingData(QByteArray("", 0));
    setIntentRaw(QStringLiteral("keep"));
    setManualTags({});
    setAutoTags({});
    setSceneCategories({});
    setEmbedderId(QString::fromLatin1("", 0));
}

QByteArray Screenshot::encodeEmbedding(const QList<float> &vector)
{
    // Four bytes per element, written little-endian whatever the host order: a 3-element vector
    // becomes 12 bytes, with element i at bytes 4i to 4i+3.
    QByteArray bytes(vector.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < vector.size(); ++i)
        qToLittleEndian<float>(vector[i], bytes.data() + i * 4);
    return bytes;
}

QList<float> Screenshot::decodeEmbedding(const QByteArray &bytes)
{
    // Integer division drops a tail: 10 bytes give n = 2 floats from bytes 0 to 7, and bytes 8 and
    // 9 are not read. An empty array gives an empty list.
    const qsizetype n = bytes.size() / 4;
    QList<float> vector;
    vector.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        vector.append(qFromLittleEndian<float>(bytes.constData() + i * 4));
    return vector;
}

Bucket *Screenshot::bucket() const
{
    // The cast relies on the schema declaring this relation with Bucket's schema as its target.
    return static_cast<Bucket *>(relation(BucketField));
}

void Screenshot::setBucket(Bucket *bucket)
{
    setRelation(BucketField, bucket);
}

QObject *Screenshot::bucketObject() const
{
    return bucket();
}

QString Screenshot::idText() const
{
    return uuidString(id());
}

std::optional<QUuid> Screenshot::optionalUuid(int f) const
{
    const QVariant v = value(f);
    // A null QVariant, which setOptional writes for std::nullopt, reads back as nullopt. Any other
    // value is converted by toUuid().
    return v.isNull() ? std::nullopt : std::optional<QUuid>(v.toUuid());
}

std::optional<QString> Screenshot::optionalString(int f) const
{
    const QVariant v = value(f);
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

std::optional<qint64> Screenshot::optionalInt(int f) const
{
    const QVariant v = value(f);
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
}

std::optional<Date> Screenshot::optionalDate(int f) const
{
    const QVariant v = value(f);
    return v.isNull() ? std::nullopt : std::optional<Date>(Date{v.toDouble()});
}

QVariant Screenshot::uuidValue(int f) const
{
    const QVariant v = value(f);
    // Null stays a null QVariant, which views see as undefined. Otherwise the id goes out as text
    // through uuidString, the same form idText() uses.
    return v.isNull() ? QVariant() : QVariant(uuidString(v.toUuid()));
}

QVariant Screenshot::dateValue(int f) const
{
    const QVariant v = value(f);
    // Same null rule as uuidValue. A set date goes from its stored seconds to a Date and then to a
    // QDateTime for views.
    return v.isNull() ? QVariant() : QVariant(Date{v.toDouble()}.toDateTime());
}

} // namespace brisolt
