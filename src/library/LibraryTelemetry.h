#pragma once

#include "app/PreferencesService.h"
#include "library/SidebarSelection.h"
#include "telemetry/AnalyticsEvent.h"

namespace brisolt {

// The analytics events of the library window, as the window sees them. The
// program's instance hands them to the analytics layer, which buckets counts
// and decides whether anything is sent; tests record them.
class LibraryTelemetry {
public:
    virtual ~LibraryTelemetry() = default;

    virtual void libraryOpened(const SidebarSelection &selection) = 0;
    virtual void libraryScrolled(int pagesLoaded) = 0;
    virtual void searchPerformed(qsizetype resultCount, SearchScope scope) = 0;
    virtual void detailOpenedFromLibrary() = 0;
    virtual void densityToggled(bool compact) = 0;
    virtual void appearanceSwitchedViaToolbar(PreferencesService::Appearance from, PreferencesService::Appearance to) = 0;
    virtual void bulkAction(BulkActionKind action, BulkCountBucket countBucket) = 0;
    // The library statistics now, whatever the hourly throttle says.
    virtual void forceStatsSnapshot() = 0;

    static LibraryTelemetry &shared();
};

} // namespace brisolt
