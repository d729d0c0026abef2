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

} // namespace brisolt
