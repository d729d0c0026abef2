/*
 * Turns a template into a new capsule with a fresh id, optionally also giving every group a fresh
 * id.
 */
#include "CapsuleTemplate.h"

namespace brisolt {

Capsule CapsuleTemplate::makeCapsule(Date now) const
{
    Capsule capsule;
    capsule.id = QUuid::createUuid();
    capsule.name = name;
    capsule.colorHex = std::nullopt;
    capsule.systemImage = systemImage;
    capsule.createdAt = now;
    capsule.taxonomy = taxonomy;
    capsule.showsItemsInSidebar = false;
    return capsule;
}

Capsule CapsuleTemplate::makeCapsuleWithFreshGroups(Date now) const
{
    Capsule capsule = makeCapsule(now);
    // Only group ids change; names, items and group order stay as makeCapsule copied them.
    for (CapsuleGroup &group : capsule.taxonomy.groups)
        group.id = QUuid::createUuid();
    return capsule;
}

} // namespace brisolt
