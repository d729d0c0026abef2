#pragma once

#include "app/CapsuleTaxonomy.h"
#include "platform/Date.h"

#include <QMetaType>
#include <QString>

namespace brisolt {

// A ready-made capsule of the built-in catalogue: a name, an icon and a
// complete taxonomy. Read-only; the catalogue hands out copies.
struct CapsuleTemplate {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QString systemImage MEMBER systemImage CONSTANT)
    Q_PROPERTY(bool isBlank MEMBER isBlank CONSTANT)
public:
    QString id; // "<category>.<kebab-name>", the only stable key
    QString name;
    QString description;
    QString systemImage;
    CapsuleTaxonomy taxonomy;
    bool isBlank = false;

    // The one way a template becomes a capsule, wherever it is picked: a new
    // id, no colour, the taxonomy as it is (group ids included), items hidden
    // in the sidebar.
    Capsule makeCapsule(Date now = Date::now()) const;
    // A capsule for the user's list: makeCapsule() with new group ids, so no
    // two capsules share a group id, even when made from one template.
    Capsule makeCapsuleWithFreshGroups(Date now = Date::now()) const;
};

} // namespace brisolt

Q_DECLARE_METATYPE(brisolt::CapsuleTemplate)
