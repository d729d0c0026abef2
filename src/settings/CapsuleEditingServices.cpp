/*
 * Builds the program's editing services for the capsule editors, binding each member to a shared
 * instance or to a free function.
 */
#include "CapsuleEditingServices.h"

#include "CapsuleNameReporter.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "capture/CapsuleDeletion.h"
#include "telemetry/Analytics.h"
#include "telemetry/StatsSnapshot.h"

namespace brisolt {

CapsuleEditingServices CapsuleEditingServices::program()
{
    CapsuleEditingServices services;
    services.prefs = &PreferencesService::shared();
    services.track = &Analytics::track;
    // The library context and shared preferences are looked up on each delete, not when the bundle
    // is built.
    services.deleteCapsule = [](QUuid id) { return brisolt::deleteCapsule(Library::context(), PreferencesService::shared(), id); };
    services.fireSnapshot = [] { StatsSnapshot::shared().fire(true); };
    services.nameReporter = &CapsuleNameReporter::shared();
    return services;
}

} // namespace brisolt
