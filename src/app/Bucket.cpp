/*
 * Builds the persistence schema for buckets once and reads and writes bucket fields through it,
 * with a missing colour held as a null value.
 */
#include "Bucket.h"

#include "platform/Uuid.h"

namespace brisolt {

const EntitySchema &Bucket::entitySchema()
{
    // Built on the first call and shared by every Bucket; the language runs this initialisation
    // only once.
    static const EntitySchema schema = [] {
        EntitySchema s;
        s.name = QStringLiteral("Bucket");
        s.fields = {
            {QStringLiteral("id"), FieldType::Uuid},
            {QStringLiteral("name"), FieldType::String},
            {QStringLiteral("colorHex"), FieldType::String, true},
            {QStringLiteral("createdAt"), FieldType::Date},
        };
        s.uniqueField = IdField;
        // The factory may use the private default constructor because the lambda is written inside
        // a member of Bucket.
        s.create = [] { return new Bucket(); };
        return s;
    }();
    return schema;
}

Bucket::Bucket()
    : PersistentModel(entitySchema())
{
}

Bucket::Bucket(const QUuid &id, const QString &name, const std::optional<QString> &colorHex, Date createdAt)
    : Bucket()
{
    setId(id);
    setName(name);
    setColorHex(colorHex);
    setCreatedAt(createdAt);
}

std::optional<QString> Bucket::colorHex() const
{
    const QVariant v = value(ColorHexField);
    // A null value means no colour; setColorHex stores nullopt as a null QVariant, so the two
    // round-trip.
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

QString Bucket::idText() const
{
    return uuidString(id());
}

} // namespace brisolt
