/*
 * Converts field values between three forms, each chosen by the FieldSpec's FieldType: what a
 * caller gives (normalize), what a model keeps in memory, and what is bound to or read from a
 * SQLite column (toStorage and fromStorage). Absent values travel as null QVariants; toStorage
 * gives each one a type that fits its column. compareStored orders stored values by SQLite's
 * cross-type rules, so comparisons made in memory agree with the database's.
 */
#include "FieldValue.h"

#include "platform/Date.h"
#include "platform/PersistentModel.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

namespace brisolt::FieldValue {

namespace {

// A QVariant built from a metatype alone is null but keeps that type, so the bound NULL still has
// a type that fits its column.
QVariant nullOf(QMetaType type)
{
    return QVariant(type);
}

// Integers are taken as the key itself; a model object gives its persistentId, or -1 while it is
// unsaved; anything else gives 0, which toStorage turns into NULL.
qint64 relationKey(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<qint64>() || v.metaType() == QMetaType::fromType<int>()
        || v.metaType() == QMetaType::fromType<qlonglong>())
        return v.toLongLong();
    if (auto *row = qobject_cast<PersistentModel *>(v.value<QObject *>()))
        return row->persistentId() > 0 ? row->persistentId() : -1; // an unsaved target matches no stored row
    return 0;
}

// Ranks follow SQLite's order: 0 null, 1 numbers (bools included), 2 text, 3 anything else,
// compared as bytes.
int rank(const QVariant &v)
{
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool: return 1;
    case QMetaType::QString: return 2;
    default: return 3;
    }
}

} // namespace

QVariant toStorage(const FieldSpec &field, const QVariant &value)
{
    // Uuid, String, StringList and Url fields fall to the default branch and get a null QString.
    if (!value.isValid() || value.isNull()) {
        switch (field.type) {
        case FieldType::Bytes: return nullOf(QMetaType::fromType<QByteArray>());
        case FieldType::Date: return nullOf(QMetaType::fromType<double>());
        case FieldType::Int64:
        case FieldType::Relation: return nullOf(QMetaType::fromType<qint64>());
        default: return nullOf(QMetaType::fromType<QString>());
        }
    }
    switch (field.type) {
    case FieldType::Uuid: return uuidString(value.toUuid());
    case FieldType::String: {
        // The SQL driver binds a null QString as NULL; a present empty text must stay present.
        const QString s = value.toString();
        return s.isNull() ? QString::fromLatin1("", 0) : s;
    }
    case FieldType::Bytes: {
        const QByteArray b = value.toByteArray();
        return b.isNull() ? QByteArray("", 0) : b;
    }
    case FieldType::StringList:
        // The list is kept as compact JSON text, e.g. {"a","b"} is stored as ["a","b"].
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value.toStringList())).toJson(QJsonDocument::Compact));
    case FieldType::Date: return value.toDouble();
    case FieldType::Int64: return value.toLongLong();
    case FieldType::Url: return QString::fromUtf8(value.toUrl().toEncoded());
    case FieldType::Relation: {
        const qint64 key = relationKey(value);
        // Only 0, meaning no usable key, becomes NULL; the -1 of an unsaved target is bound as is.
        return key == 0 ? nullOf(QMetaType::fromType<qint64>()) : QVariant(key);
    }
    }
    return {};
}

QVariant fromStorage(const FieldSpec &field, const QVariant &stored)
{
    if (stored.isNull()) {
        // Non-optional columns are NOT NULL; an absent list still reads as empty.
        switch (field.type) {
        case FieldType::StringList: return field.optional ? QVariant() : QVariant(QStringList());
        case FieldType::Bytes: return field.optional ? QVariant() : QVariant(QByteArray());
        case FieldType::String: return field.optional ? QVariant() : QVariant(QString());
        default: return {};
        }
    }
    switch (field.type) {
    case FieldType::Uuid: {
        // Stored text that does not parse as a UUID reads back as absent.
        const auto id = parseUuid(stored.toString());
        return id ? QVariant(*id) : QVariant();
    }
    case FieldType::String: return stored.toString();
    case FieldType::Bytes: return stored.toByteArray();
    case FieldType::StringList: {
        QStringList list;
        // Text that is not a JSON array yields an empty list, and elements that are not strings
        // read as empty strings.
        for (const QJsonValue &v : QJsonDocument::fromJson(stored.toString().toUtf8()).array())
            list.append(v.toString());
        return list;
    }
    case FieldType::Date: return stored.toDouble();
    case FieldType::Int64: return stored.toLongLong();
    case FieldType::Url: return QUrl::fromEncoded(stored.toString().toUtf8());
    case FieldType::Relation: return stored.toLongLong();
    }
    return {};
}

QVariant normalize(const FieldSpec &field, const QVariant &given)
{
    if (!given.isValid() || given.isNull())
        return {};
    switch (field.type) {
    case FieldType::Uuid:
        if (given.metaType() == QMetaType::fromType<QUuid>())
            return given;
        if (auto id = parseUuid(given.toString()))
            return *id;
        return {};
    case FieldType::String: return given.toString();
    case FieldType::Bytes: return given.toByteArray();
    case FieldType::StringList: return given.toStringList();
    case FieldType::Date:
        if (given.metaType() == QMetaType::fromType<QDateTime>())
            return Date::fromDateTime(given.toDateTime()).secondsSinceReferenceDate;
        return given.toDouble();
    case FieldType::Int64: return given.toLongLong();
    case FieldType::Url: return given.metaType() == QMetaType::fromType<QUrl>() ? given : QVariant(QUrl(given.toString()));
    case FieldType::Relation:
        // A model object is kept as it is, and toStorage later resolves it to a key through
        // relationKey.
        if (given.value<QObject *>())
            return given;
        return given.toLongLong();
    }
    return {};
}

int compareStored(const QVariant &a, const QVariant &b)
{
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0: return 0;
    case 1: {
        // Two integers are compared as 64-bit values, so large keys keep their exact order; if
        // either side is a double, both are compared as doubles.
        if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
        // Comparing UTF-8 bytes matches SQLite's default BINARY collation, which can differ from
        // QString's UTF-16 order outside the BMP.
        const QByteArray x = a.toString().toUtf8(), y = b.toString().toUtf8();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        // Blobs and any other types are compared by their bytes.
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
}

} // namespace brisolt::FieldValue
