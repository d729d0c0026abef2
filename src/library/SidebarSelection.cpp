/*
 * Builds sidebar selections through named factories and writes them as one-member JSON keyed by
 * the case name. It reads that JSON back into a Decoded value holding either the selection or a
 * typed error. caseNames is the one table that both encode and decode use to map kinds to member
 * names, so renaming an entry changes the stored form. Decoding checks the document first, then
 * that exactly one known case member is present, then that case's required payload members in a
 * fixed order, and stops at the first failure. Analytics kind, equality and hashing are also
 * defined here.
 */
#include "library/SidebarSelection.h"

#include "app/CapsuleTaxonomy.h"
#include "platform/Uuid.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <array>

namespace brisolt {

namespace {

using Kind = SidebarSelection::Kind;
using Error = SidebarSelection::DecodeError;

// One entry per Kind; these strings are the stored member names.
constexpr std::array<std::pair<Kind, const char *>, 7> caseNames{{
    {Kind::All, "all"},
    {Kind::Inbox, "inbox"},
    {Kind::Capsule, "capsule"},
    {Kind::CapsuleGroup, "capsuleGroup"},
    {Kind::CapsuleItem, "capsuleItem"},
    {Kind::Folder, "folder"},
    {Kind::Settings, "settings"},
}};

QString caseName(Kind kind)
{
    for (const auto &[k, name] : caseNames) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    // Reached only for a kind missing from the table; the result is an empty name.
    return {};
}

SidebarSelection::Decoded failure(Error::Type type, QString description)
{
    // The selection is left empty, so the result tests false.
    SidebarSelection::Decoded d;
    d.error = {type, std::move(description)};
    return d;
}

// A required member of the payload: missing fails, another JSON type fails.
std::optional<QString> stringMember(const QJsonObject &payload, const QString &key, SidebarSelection::Decoded &failed)
{
    const auto it = payload.constFind(key);
    if (it == payload.constEnd()) {
        failed = failure(Error::Type::KeyNotFound, QStringLiteral("No value associated with key \"%1\".").arg(key));
        return std::nullopt;
    }
    // Null is checked before type, so {"_0":null} gives ValueNotFound while {"_0":5} gives
    // TypeMismatch.
    if (it->isNull()) {
        failed = failure(Error::Type::ValueNotFound, QStringLiteral("Expected a string for \"%1\" but found null.").arg(key));
        return std::nullopt;
    }
    if (!it->isString()) {
        failed = failure(Error::Type::TypeMismatch, QStringLiteral("Expected a string for \"%1\".").arg(key));
        return std::nullopt;
    }
    return it->toString();
}

std::optional<QUuid> uuidMember(const QJsonObject &payload, const QString &key, SidebarSelection::Decoded &failed)
{
    const auto text = stringMember(payload, key, failed);
    if (!text)
        return std::nullopt;
    const auto id = parseUuid(*text);
    // A string that parseUuid rejects is reported as DataCorrupted. The returned optional is then
    // empty, so callers only need to test it.
    if (!id)
        failed = failure(Error::Type::DataCorrupted, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return id;
}

} // namespace

SidebarSelection SidebarSelection::capsule(const QUuid &id)
{
    // Each factory sets only the fields its kind uses and leaves the others null or empty.
    // operator== and qHash compare all fields, so unused ones must stay at their defaults.
    SidebarSelection s(Kind::Capsule);
    s.m_id = id;
    return s;
}

SidebarSelection SidebarSelection::capsuleGroup(const QUuid &capsuleID, const QString &groupName)
{
    SidebarSelection s(Kind::CapsuleGroup);
    s.m_id = capsuleID;
    s.m_groupName = groupName;
    return s;
}

SidebarSelection SidebarSelection::capsuleItem(const QUuid &capsuleID, const QString &groupName, const QString &itemName)
{
    SidebarSelection s(Kind::CapsuleItem);
    s.m_id = capsuleID;
    s.m_groupName = groupName;
    s.m_itemName = itemName;
    return s;
}

SidebarSelection SidebarSelection::folder(const QUuid &id)
{
    SidebarSelection s(Kind::Folder);
    s.m_id = id;
    return s;
}

QString SidebarSelection::idText() const
{
    // All, Inbox and Settings have a null id, and give an empty string rather than a UUID's text.
    return m_id.isNull() ? QString() : uuidString(m_id);
}

QByteArray SidebarSelection::encode() const
{
    QJsonObject payload;
    switch (m_kind) {
    case Kind::Capsule:
    // Capsule and Folder put the id under "_0", e.g. {"folder":{"_0":"<UUID>"}}.
    case Kind::Folder: payload.insert(QStringLiteral("_0"), uuidString(m_id)); break;
    // CapsuleItem adds itemName, then falls through to add the capsuleID and groupName it shares
    // with CapsuleGroup.
    case Kind::CapsuleItem: payload.insert(QStringLiteral("itemName"), m_itemName); [[fallthrough]];
    case Kind::CapsuleGroup:
        payload.insert(QStringLiteral("capsuleID"), uuidString(m_id));
        payload.insert(QStringLiteral("groupName"), m_groupName);
        break;
    case Kind::All:
    case Kind::Inbox:
    // Kinds without a payload still write an empty object, which decode requires.
    case Kind::Settings: break;
    }
    QJsonObject root;
    root.insert(caseName(m_kind), payload);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

SidebarSelection::Decoded SidebarSelection::decode(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failure(Error::Type::DataCorrupted, QStringLiteral("The given data was not valid JSON."));
    if (!doc.isObject())
        return failure(Error::Type::TypeMismatch, QStringLiteral("Expected to decode a dictionary."));
    const QJsonObject root = doc.object();

    // Only exact case names count; any other member is ignored.
    std::optional<Kind> kind;
    // Counts how many case names are present. {"all":{},"inbox":{}} gives 2 and {"foo":{}} gives
    // 0, and both fail; {"all":{},"extra":1} gives 1 and is accepted.
    int taken = 0;
    QJsonValue value;
    for (const auto &[k, name] : caseNames) {
        const auto it = root.constFind(QLatin1String(name));
        if (it != root.constEnd()) {
            ++taken;
            kind = k;
            value = *it;
        }
    }
    if (taken != 1)
        return failure(Error::Type::TypeMismatch, QStringLiteral("Invalid number of keys found, expected one."));
    // {"all":null} or {"all":true} fails even for kinds that carry no payload.
    if (!value.isObject())
        return failure(Error::Type::TypeMismatch, QStringLiteral("Expected to decode a dictionary for \"%1\".").arg(caseName(*kind)));
    const QJsonObject payload = value.toObject();

    // failed is filled in by the member helpers; ok receives the selection.
    Decoded failed;
    Decoded ok;
    switch (*kind) {
    case Kind::All:
    case Kind::Inbox:
    // Any members inside these kinds' payloads are ignored.
    case Kind::Settings: ok.selection = SidebarSelection(*kind); return ok;
    case Kind::Capsule:
    case Kind::Folder: {
        const auto id = uuidMember(payload, QStringLiteral("_0"), failed);
        if (!id)
            return failed;
        ok.selection = *kind == Kind::Capsule ? capsule(*id) : folder(*id);
        return ok;
    }
    case Kind::CapsuleGroup:
    case Kind::CapsuleItem: {
        // Members are read in the order capsuleID, groupName, itemName, and the first missing or
        // malformed one is the error reported.
        const auto id = uuidMember(payload, QStringLiteral("capsuleID"), failed);
        if (!id)
            return failed;
        const auto group = stringMember(payload, QStringLiteral("groupName"), failed);
        if (!group)
            return failed;
        if (*kind == Kind::CapsuleGroup) {
            ok.selection = capsuleGroup(*id, *group);
            return ok;
        }
        const auto item = stringMember(payload, QStringLiteral("itemName"), failed);
        if (!item)
            return failed;
        ok.selection = capsuleItem(*id, *group, *item);
        return ok;
    }
    }
    // Returns no selection with the default DataCorrupted error and an empty description.
    return failed;
}

QString SidebarSelection::analyticsKind() const
{
    switch (m_kind) {
    case Kind::All: return QStringLiteral("all");
    case Kind::Inbox: return QStringLiteral("inbox");
    case Kind::Capsule:
    case Kind::CapsuleGroup:
    // The three capsule kinds all report as one value.
    case Kind::CapsuleItem: return QStringLiteral("capsule");
    case Kind::Folder: return QStringLiteral("folder");
    case Kind::Settings: return QStringLiteral("settings");
    }
    return {};
}

bool operator==(const SidebarSelection &a, const SidebarSelection &b)
{
    // Names are compared through textEquals. qHash below must give equal selections equal hashes.
    return a.kind() == b.kind() && a.id() == b.id() && textEquals(a.groupName(), b.groupName()) && textEquals(a.itemName(), b.itemName());
}

// Mixes the same four values that operator== compares.
size_t qHash(const SidebarSelection &s, size_t seed)
{
    // Names hash by their composed form, as they compare.
    return qHashMulti(seed, int(s.kind()), s.id(), s.groupName().normalized(QString::NormalizationForm_C),
                      s.itemName().normalized(QString::NormalizationForm_C));
}

} // namespace brisolt
