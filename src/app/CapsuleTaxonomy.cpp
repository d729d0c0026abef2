/*
 * Defines equality, hashing and JSON encoding for capsules, their taxonomies and groups, and
 * folders. Text compares equal when it matches after NFC normalisation, and every text hash
 * normalises the same way, so texts that compare equal also hash equal. Decoding is all or
 * nothing: each required key must be present with the right type, optional keys may be absent or
 * null, and one bad element rejects a whole array. The JSON written by toJson leaves out absent
 * optional keys, which the decoders read back as none.
 */
#include "CapsuleTaxonomy.h"

#include "platform/Uuid.h"

#include <QHash>
#include <QJsonDocument>

namespace brisolt {

// The plain comparison first avoids normalising identical texts; otherwise a precomposed é and an
// e followed by a combining acute accent still compare equal.
bool textEquals(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool optionalTextEquals(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || textEquals(*a, *b);
}

// Lowers both before the normalised comparison, so "Café" and "CAFÉ" match.
bool caseInsensitiveEquals(const QString &a, const QString &b)
{
    return textEquals(a.toLower(), b.toLower());
}

bool operator==(const CapsuleGroup &a, const CapsuleGroup &b)
{
    // Items are compared in order, so the same items in another order make the groups unequal.
    if (a.id != b.id || !textEquals(a.name, b.name) || a.items.size() != b.items.size())
        return false;
    for (qsizetype i = 0; i < a.items.size(); ++i) {
        if (!textEquals(a.items[i], b.items[i]))
            return false;
    }
    return true;
}

bool operator==(const Capsule &a, const Capsule &b)
{
    // The name, colorHex and systemImage compare through textEquals; the other members compare
    // with their own ==.
    return a.id == b.id && textEquals(a.name, b.name) && optionalTextEquals(a.colorHex, b.colorHex)
        && optionalTextEquals(a.systemImage, b.systemImage) && a.createdAt == b.createdAt && a.taxonomy == b.taxonomy
        && a.showsItemsInSidebar == b.showsItemsInSidebar;
}

bool operator==(const Folder &a, const Folder &b)
{
    return a.id == b.id && textEquals(a.name, b.name) && a.createdAt == b.createdAt;
}

const CapsuleTaxonomy &CapsuleTaxonomy::empty()
{
    static const CapsuleTaxonomy taxonomy;
    return taxonomy;
}

std::optional<CapsuleGroup> CapsuleTaxonomy::group(const QString &named) const
{
    // The first group whose lowered name matches wins, so a later group differing only in case is
    // never found.
    const QString wanted = named.toLower();
    for (const CapsuleGroup &g : groups) {
        if (textEquals(g.name.toLower(), wanted))
            return g;
    }
    return std::nullopt;
}

// Returns the item's stored spelling: with "Paris" in group "Cities", asking for "paris" in
// "cities" yields "Paris". Nothing when the group or the item is missing.
std::optional<QString> CapsuleTaxonomy::canonicalItem(const QString &item, const QString &groupName) const
{
    const auto g = group(groupName);
    if (!g)
        return std::nullopt;
    const QString wanted = item.toLower();
    for (const QString &stored : g->items) {
        if (textEquals(stored.toLower(), wanted))
            return stored;
    }
    return std::nullopt;
}

using ::qHash;

// Normalises before hashing to agree with textEquals, which treats NFC-equal texts as equal.
static size_t hashText(const QString &s, size_t seed)
{
    return qHash(s.normalized(QString::NormalizationForm_C), seed);
}

// The seed is threaded through each part in turn, so reordering items changes the hash just as it
// changes equality.
size_t qHash(const CapsuleGroup &g, size_t seed)
{
    seed = qHash(g.id, seed);
    seed = hashText(g.name, seed);
    for (const QString &item : g.items)
        seed = hashText(item, seed);
    return seed;
}

size_t qHash(const CapsuleTaxonomy &t, size_t seed)
{
    for (const CapsuleGroup &g : t.groups)
        seed = qHash(g, seed);
    return seed;
}

size_t qHash(const Capsule &c, size_t seed)
{
    seed = qHash(c.id, seed);
    seed = hashText(c.name, seed);
    // An absent colorHex or systemImage is hashed as one fixed text, so absence still feeds the
    // seed.
    seed = hashText(c.colorHex.value_or(QStringLiteral("\x01none")), seed);
    seed = hashText(c.systemImage.value_or(QStringLiteral("\x01none")), seed);
    seed = qHash(c.createdAt.secondsSinceReferenceDate, seed);
    seed = qHash(c.taxonomy, seed);
    return qHash(c.showsItemsInSidebar, seed);
}

size_t qHash(const Folder &f, size_t seed)
{
    seed = qHash(f.id, seed);
    seed = hashText(f.name, seed);
    return qHash(f.createdAt.secondsSinceReferenceDate, seed);
}

// ---- JSON

QJsonObject toJson(const CapsuleGroup &group)
{
    // Ids are written as text through uuidString, and readUuid reads them back with parseUuid.
    return {{QStringLiteral("id"), uuidString(group.id)},
            {QStringLiteral("name"), group.name},
            {QStringLiteral("items"), QJsonArray::fromStringList(group.items)}};
}

QJsonObject toJson(const CapsuleTaxonomy &taxonomy)
{
    QJsonArray groups;
    for (const CapsuleGroup &g : taxonomy.groups)
        groups.append(toJson(g));
    return {{QStringLiteral("groups"), groups}};
}

QJsonObject toJson(const Capsule &capsule)
{
    QJsonObject o{{QStringLiteral("id"), uuidString(capsule.id)},
                  {QStringLiteral("name"), capsule.name},
                  {QStringLiteral("createdAt"), capsule.createdAt.secondsSinceReferenceDate},
                  {QStringLiteral("taxonomy"), toJson(capsule.taxonomy)},
                  {QStringLiteral("showsItemsInSidebar"), capsule.showsItemsInSidebar}};
    // Absent optional keys are left out rather than written as null; the decoder reads either as
    // none.
    if (capsule.colorHex)
        o.insert(QStringLiteral("colorHex"), *capsule.colorHex);
    if (capsule.systemImage)
        o.insert(QStringLiteral("systemImage"), *capsule.systemImage);
    return o;
}

QJsonObject toJson(const Folder &folder)
{
    return {{QStringLiteral("id"), uuidString(folder.id)},
            {QStringLiteral("name"), folder.name},
            {QStringLiteral("createdAt"), folder.createdAt.secondsSinceReferenceDate}};
}

namespace {

// Anything but a string gives nothing; otherwise the result is whatever parseUuid returns.
std::optional<QUuid> readUuid(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return parseUuid(v.toString());
}

std::optional<QString> readText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<Date> readDate(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return std::nullopt;
    return Date{v.toDouble()};
}

// Optional keys: absent or null is "none", anything else must have the type.
template<typename T, typename Read>
bool readOptional(const QJsonObject &o, const char *key, std::optional<T> &out, Read read)
{
    // Returns false only when the key holds a value of the wrong type, such as colorHex: 3; the
    // caller then rejects the whole object.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    out = read(v);
    return out.has_value();
}

// One non-string element rejects the list; an empty array gives an empty list.
std::optional<QStringList> readStrings(const QJsonValue &v)
{
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out << e.toString();
    }
    return out;
}

template<typename T, typename Decode>
std::optional<QList<T>> decodeArray(const QJsonValue &value, Decode decode)
{
    // Not an array gives nothing, an empty array gives an empty list, and the first element decode
    // rejects discards the whole result.
    if (!value.isArray())
        return std::nullopt;
    QList<T> out;
    for (const QJsonValue &e : value.toArray()) {
        auto decoded = decode(e);
        if (!decoded)
            return std::nullopt;
        out.append(std::move(*decoded));
    }
    return out;
}

} // namespace

// Needs id, name and items, each of the right type; any other keys are ignored.
std::optional<CapsuleGroup> capsuleGroupFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    auto id = readUuid(o, "id");
    auto name = readText(o, "name");
    auto items = readStrings(o.value(QStringLiteral("items")));
    if (!id || !name || !items)
        return std::nullopt;
    return CapsuleGroup{*id, *name, *items};
}

std::optional<CapsuleTaxonomy> capsuleTaxonomyFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    auto groups = decodeArray<CapsuleGroup>(value.toObject().value(QStringLiteral("groups")), capsuleGroupFromJson);
    if (!groups)
        return std::nullopt;
    return CapsuleTaxonomy{*groups};
}

std::optional<Capsule> capsuleFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    // Filled in place: readOptional writes the two optional texts straight into c before the
    // required fields are copied in.
    Capsule c;
    auto id = readUuid(o, "id");
    auto name = readText(o, "name");
    auto createdAt = readDate(o, "createdAt");
    auto taxonomy = capsuleTaxonomyFromJson(o.value(QStringLiteral("taxonomy")));
    if (!id || !name || !createdAt || !taxonomy)
        return std::nullopt;
    const auto text = [](const QJsonValue &v) -> std::optional<QString> {
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    if (!readOptional<QString>(o, "colorHex", c.colorHex, text) || !readOptional<QString>(o, "systemImage", c.systemImage, text))
        return std::nullopt;
    std::optional<bool> shows;
    // A missing or null flag becomes false; a non-boolean one rejects the capsule.
    if (!readOptional<bool>(o, "showsItemsInSidebar", shows,
                            [](const QJsonValue &v) { return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt; }))
        return std::nullopt;
    c.id = *id;
    c.name = *name;
    c.createdAt = *createdAt;
    c.taxonomy = *taxonomy;
    c.showsItemsInSidebar = shows.value_or(false);
    return c;
}

std::optional<Folder> folderFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    auto id = readUuid(o, "id");
    auto name = readText(o, "name");
    auto createdAt = readDate(o, "createdAt");
    if (!id || !name || !createdAt)
        return std::nullopt;
    return Folder{*id, *name, *createdAt};
}

// Encodes each element with its toJson overload and writes the array compactly, without
// whitespace.
template<typename T>
static QByteArray encodeList(const QList<T> &list)
{
    QJsonArray array;
    for (const T &v : list)
        array.append(toJson(v));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray encodeCapsules(const QList<Capsule> &capsules)
{
    return encodeList(capsules);
}
QByteArray encodeFolders(const QList<Folder> &folders)
{
    return encodeList(folders);
}

// A parse error or a top-level value that isn't an array becomes Undefined, which decodeArray
// turns into nothing; "[]" instead decodes to an empty list.
static QJsonValue parseJson(const QByteArray &json)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return QJsonValue::Undefined;
    return doc.array();
}

std::optional<QList<Capsule>> decodeCapsules(const QByteArray &json)
{
    return decodeArray<Capsule>(parseJson(json), capsuleFromJson);
}

std::optional<QList<Folder>> decodeFolders(const QByteArray &json)
{
    return decodeArray<Folder>(parseJson(json), folderFromJson);
}

} // namespace brisolt
