#pragma once

#include "telemetry/AnalyticsEvent.h"

namespace brisolt {

struct Capsule;
struct CapsuleTaxonomy;
struct CapsuleTemplate;

qint64 totalItemCount(const CapsuleTaxonomy &taxonomy);

// "capsule.created" for a capsule just added to the list: made from a starter
// template (reported under the template's name) or designed by the composer
// or by hand (no template).
AnalyticsEvent capsuleCreatedEvent(const Capsule &capsule, const CapsuleTemplate *from = nullptr);

} // namespace brisolt
