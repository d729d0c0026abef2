#pragma once

#include "capture/CapsuleDeletion.h"
#include "telemetry/AnalyticsEvent.h"

#include <QCoroTask>
#include <QUuid>
#include <functional>
#include <optional>

namespace brisolt {

class CapsuleNameReporter;
class PreferencesService;

// What the capsule editors of the settings change and report through. The
// program's: the shared preferences, the analytics layer, the capsule delete
// over the library store, the statistics snapshot and the shared name reporter.
struct CapsuleEditingServices {
    PreferencesService *prefs = nullptr;
    std::function<void(const AnalyticsEvent &)> track;
    // Un-files the capsule's screenshots, then removes it from the list (see
    // brisolt::deleteCapsule).
    std::function<QCoro::Task<EntryDeletion>(QUuid capsuleID)> deleteCapsule;
    std::function<void()> fireSnapshot;
    CapsuleNameReporter *nameReporter = nullptr;

    static CapsuleEditingServices program();
};

} // namespace brisolt
