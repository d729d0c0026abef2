/*
 * Turns the library window's analytics calls into analytics events and passes each to
 * Analytics::track. Sidebar kinds, search scopes and appearance modes are mapped to the event
 * types' own enums, and search result counts are bucketed first. shared() hands out one
 * program-wide instance.
 */
#include "library/LibraryTelemetry.h"

#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsEvent.h"
#include "telemetry/StatsSnapshot.h"

namespace brisolt {

namespace {

// The three capsule kinds (capsule, group, item) all report as one Capsule kind, so CapsuleItem
// and Capsule both give Capsule.
LibrarySelectionKind selectionKind(const SidebarSelection &selection)
{
    using Kind = SidebarSelection::Kind;
    switch (selection.kind()) {
    case Kind::All: return LibrarySelectionKind::All;
    case Kind::Inbox: return LibrarySelectionKind::Inbox;
    case Kind::Capsule:
    case Kind::CapsuleGroup:
    case Kind::CapsuleItem: return LibrarySelectionKind::Capsule;
    case Kind::Folder: return LibrarySelectionKind::Folder;
    case Kind::Settings: return LibrarySelectionKind::Settings;
    }
    // Reached only with a value outside the listed enumerators, which then reports as All.
    return LibrarySelectionKind::All;
}

// Hands each event to the analytics layer, which decides whether it is sent.
class ProgramTelemetry final : public LibraryTelemetry {
public:
    void libraryOpened(const SidebarSelection &selection) override
    {
        Analytics::track(AnalyticsEvent::libraryOpened(selectionKind(selection)));
    }
    void libraryScrolled(int pagesLoaded) override { Analytics::track(AnalyticsEvent::libraryScrolled(pagesLoaded)); }
    void searchPerformed(qsizetype resultCount, SearchScope scope) override
    {
        // The raw count is never sent, only its bucket. Any scope other than All reports as
        // Section.
        Analytics::track(AnalyticsEvent::searchPerformed(searchResultBucket(resultCount),
                                                         scope == SearchScope::All ? SearchScopeKind::All : SearchScopeKind::Section));
    }
    void detailOpenedFromLibrary() override { Analytics::track(AnalyticsEvent::detailOpened(DetailOpenSource::Library)); }
    void densityToggled(bool compact) override { Analytics::track(AnalyticsEvent::settingsDensityToggled(compact)); }
    void appearanceSwitchedViaToolbar(PreferencesService::Appearance from, PreferencesService::Appearance to) override
    {
        Analytics::track(AnalyticsEvent::appearanceSwitchedViaToolbar(appearanceMode(from), appearanceMode(to)));
    }
    void bulkAction(BulkActionKind action, BulkCountBucket countBucket) override
    {
        Analytics::track(AnalyticsEvent::bulkAction(action, countBucket));
    }
    void forceStatsSnapshot() override { StatsSnapshot::shared().fire(true); }
};

} // namespace

LibraryTelemetry &LibraryTelemetry::shared()
{
    // A function-local static is built on the first call, with initialization that is thread-safe
    // since C++11, and then lives until the program exits.
    static ProgramTelemetry telemetry;
    return telemetry;
}

} // namespace brisolt
