/*
 * Builds the "capsule.created" analytics event and counts a taxonomy's items summed across all of
 * its groups.
 */
#include "CapsuleCreatedEvent.h"

#include "CapsuleTemplate.h"

namespace brisolt {

qint64 totalItemCount(const CapsuleTaxonomy &taxonomy)
{
    qint64 total = 0;
    for (const CapsuleGroup &group : taxonomy.groups)
        total += group.items.size();
    return total;
}

// With a template, the event takes the template's name twice and counts the template's taxonomy;
// without one, it uses the capsule's own name and taxonomy, with no template name, as a composer
// creation.
AnalyticsEvent capsuleCreatedEvent(const Capsule &capsule, const CapsuleTemplate *from)
{
    if (from)
        return AnalyticsEvent::capsuleCreated(capsule.id, from->name, CapsuleCreationSource::Template, from->name,
                                              from->taxonomy.groups.size(), totalItemCount(from->taxonomy));
    return AnalyticsEvent::capsuleCreated(capsule.id, capsule.name, CapsuleCreationSource::Composer, std::nullopt,
                                          capsule.taxonomy.groups.size(), totalItemCount(capsule.taxonomy));
}

} // namespace brisolt
