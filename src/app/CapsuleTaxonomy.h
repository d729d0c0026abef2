#pragma once

#include "platform/Date.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace brisolt {

// Names compare by canonical equivalence: the same text typed with composed or
// decomposed accents is one name.
bool textEquals(const QString &a, const QString &b);
bool optionalTextEquals(const std::optional<QString> &a, const std::optional<QString> &b);
// Full lower-case mapping then canonical equivalence; no trimming, no other folding.
bool caseInsensitiveEquals(const QString &a, const QString &b);

struct CapsuleGroup {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QStringList items MEMBER items)
public:
    QUuid id;
    QString name;
    QStringList items;

    friend bool operator==(const CapsuleGroup &a, const CapsuleGroup &b);
};

struct CapsuleTaxonomy {
    Q_GADGET
    Q_PROPERTY(QList<brisolt::CapsuleGroup> groups MEMBER groups)
public:
    QList<CapsuleGroup> groups;

    static const CapsuleTaxonomy &empty();

    // The first group whose name matches ignoring letter case.
    std::optional<CapsuleGroup> group(const QString &named) const;
    // The item as stored, looked for only in the first group matching groupName.
    std::optional<QString> canonicalItem(const QString &item, const QString &groupName) const;

    friend bool operator==(const CapsuleTaxonomy &a, const CapsuleTaxonomy &b) { return a.groups == b.groups; }
};

struct Capsule {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString systemImage READ systemImageOrEmpty)
    Q_PROPERTY(bool showsItemsInSidebar MEMBER showsItemsInSidebar)
public:
    QUuid id;
    QString name;
    std::optional<QString> colorHex;
    std::optional<QString> systemImage;
    Date createdAt;
    CapsuleTaxonomy taxonomy;
    bool showsItemsInSidebar = false;

    QString systemImageOrEmpty() const { return systemImage.value_or(QString()); }
    friend bool operator==(const Capsule &a, const Capsule &b);
};

struct Folder {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
public:
    QUuid id;
    QString name;
    Date createdAt;

    friend bool operator==(const Folder &a, const Folder &b);
};

size_t qHash(const CapsuleGroup &g, size_t seed = 0);
size_t qHash(const CapsuleTaxonomy &t, size_t seed = 0);
size_t qHash(const Capsule &c, size_t seed = 0);
size_t qHash(const Folder &f, size_t seed = 0);

QJsonObject toJson(const CapsuleGroup &group);
QJsonObject toJson(const CapsuleTaxonomy &taxonomy);
QJsonObject toJson(const Capsule &capsule);
QJsonObject toJson(const Folder &folder);

// Each fails as a whole on a missing or null required key, a malformed UUID or
// a value of the wrong JSON type.
std::optional<CapsuleGroup> capsuleGroupFromJson(const QJsonValue &value);
std::optional<CapsuleTaxonomy> capsuleTaxonomyFromJson(const QJsonValue &value);
std::optional<Capsule> capsuleFromJson(const QJsonValue &value);
std::optional<Folder> folderFromJson(const QJsonValue &value);

// The stored lists: a JSON array whose every element must decode.
QByteArray encodeCapsules(const QList<Capsule> &capsules);
QByteArray encodeFolders(const QList<Folder> &folders);
std::optional<QList<Capsule>> decodeCapsules(const QByteArray &json);
std::optional<QList<Folder>> decodeFolders(const QByteArray &json);

} // namespace brisolt

Q_DECLARE_METATYPE(brisolt::CapsuleGroup)
Q_DECLARE_METATYPE(brisolt::CapsuleTaxonomy)
Q_DECLARE_METATYPE(brisolt::Capsule)
Q_DECLARE_METATYPE(brisolt::Folder)
