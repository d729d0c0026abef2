/*
 * Declares the closed vocabularies that analytics events may carry, and the one type that
 * assembles an event from them. Each enumeration is paired, through a BucketTable specialization,
 * with the exact strings sent on the wire. rawValue and allCases read only that table, so the
 * table, not the enumerator names, decides what the analytics side receives. The banding helpers
 * reduce raw counts to those enumerations before an event is built. AnalyticsEvent exposes only
 * named constructors, so every event name and property key is fixed in the implementation file.
 */
#pragma once

#include "app/PreferencesService.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace brisolt {

// Categories and counts travel as the fixed strings of these small enumerations,
// never as free text, so that the analytics side sees a closed set of values.
// rawValue(x) gives the string an event carries; allCases<E>() lists the cases in
// declaration order.

enum class FolderChoiceKind { CreatedNew, UsedExisting };
enum class CapsuleCreationSource { Template, Composer };
enum class RouteDestination { Capsule, Folder, Inbox };
// TrayPanel goes out as "menubar" (see its table row); renaming an enumerator never changes the
// wire value, only editing the row does.
enum class RoutePath { Hud, Library, TrayPanel, Bulk };
enum class DeletePath { Library, TrayPanel };
// Empty is declared last, after the upward bands, and its table row is last too, so allCases lists
// "0" after "101+".
enum class CountBucket { One, OneToTen, ElevenToHundred, HundredOnePlus, Empty };
enum class HUDDismissReason { Xmark, Timeout };
enum class CapsuleModifiedField { Name, Taxonomy };
enum class LibrarySelectionKind { All, Inbox, Capsule, Folder, Settings };
enum class AppearanceMode { System, Light, Dark };
enum class SearchResultBucket { Zero, OneToFive, SixToTwenty, TwentyOnePlus };
enum class SearchScopeKind { Section, All };
enum class DetailOpenSource { Library, TrayPanel, Search, HudOverflow };
enum class BulkActionKind { Delete, MoveCapsule, MoveFolder, RouteToInbox };
// This enumeration has no zero band; bulkCountBucket maps counts of 0 or below to One.
enum class BulkCountBucket { One, TwoToTen, ElevenToFifty, FiftyOnePlus };
enum class SettingsTabKind { General, Advanced, Account, Privacy, Integrations, Capsules, Folders, Prompts };
// Covers only balances 0 to 50; balanceBucket returns no band outside that range.
enum class BalanceBucket { Zero, OneToTen, ElevenToFifty };
enum class TopUpSource { Settings, BalanceWarning, ZeroModal };
enum class RoutingErrorCategory { AuthExpired, InsufficientCredits, RateLimited, UpstreamUnreachable, UpstreamError, ParseError, Other };
enum class TopUpErrorCategory { CheckoutCreation, DeepLinkFailed, WebhookTimeout, Other };
enum class IngestErrorCategory { LibrarySave, FileUnreadable, Other };
enum class HUDFailedCategory { ShotLookupNil, PanelInit, Other };

// The primary template is only declared, so rawValue or allCases on a type without a
// specialization fails to compile instead of yielding nothing.
template<typename E>
struct BucketTable; // each enumeration's cases with their raw values, in declaration order

// N must equal the number of pairs. More pairs fail to compile. Fewer leave trailing
// value-initialized entries (the enumerator with value 0 and a null string), which allCases would
// list.
#define BRISOLT_BUCKET_TABLE(E, N, ...) \
    template<> \
    struct BucketTable<E> { \
        static constexpr std::array<std::pair<E, const char *>, N> cases{{__VA_ARGS__}}; \
    };

// Rows are kept in declaration order, which allCases relies on. A new enumerator needs a row here,
// or rawValue gives it an empty string.
BRISOLT_BUCKET_TABLE(FolderChoiceKind, 2, {FolderChoiceKind::CreatedNew, "created_new"}, {FolderChoiceKind::UsedExisting, "used_existing"})
BRISOLT_BUCKET_TABLE(CapsuleCreationSource, 2, {CapsuleCreationSource::Template, "template"}, {CapsuleCreationSource::Composer, "composer"})
BRISOLT_BUCKET_TABLE(RouteDestination, 3, {RouteDestination::Capsule, "capsule"}, {RouteDestination::Folder, "folder"},
                     {RouteDestination::Inbox, "inbox"})
BRISOLT_BUCKET_TABLE(RoutePath, 4, {RoutePath::Hud, "hud"}, {RoutePath::Library, "library"}, {RoutePath::TrayPanel, "menubar"},
                     {RoutePath::Bulk, "bulk"})
BRISOLT_BUCKET_TABLE(DeletePath, 2, {DeletePath::Library, "library"}, {DeletePath::TrayPanel, "menubar"})
BRISOLT_BUCKET_TABLE(CountBucket, 5, {CountBucket::One, "1"}, {CountBucket::OneToTen, "1-10"}, {CountBucket::ElevenToHundred, "11-100"},
                     {CountBucket::HundredOnePlus, "101+"}, {CountBucket::Empty, "0"})
BRISOLT_BUCKET_TABLE(HUDDismissReason, 2, {HUDDismissReason::Xmark, "xmark"}, {HUDDismissReason::Timeout, "timeout"})
BRISOLT_BUCKET_TABLE(CapsuleModifiedField, 2, {CapsuleModifiedField::Name, "name"}, {CapsuleModifiedField::Taxonomy, "taxonomy"})
BRISOLT_BUCKET_TABLE(LibrarySelectionKind, 5, {LibrarySelectionKind::All, "all"}, {LibrarySelectionKind::Inbox, "inbox"},
                     {LibrarySelectionKind::Capsule, "capsule"}, {LibrarySelectionKind::Folder, "folder"},
                     {LibrarySelectionKind::Settings, "settings"})
BRISOLT_BUCKET_TABLE(AppearanceMode, 3, {AppearanceMode::System, "system"}, {AppearanceMode::Light, "light"},
                     {AppearanceMode::Dark, "dark"})
BRISOLT_BUCKET_TABLE(SearchResultBucket, 4, {SearchResultBucket::Zero, "0"}, {SearchResultBucket::OneToFive, "1-5"},
                     {SearchResultBucket::SixToTwenty, "6-20"}, {SearchResultBucket::TwentyOnePlus, "21+"})
BRISOLT_BUCKET_TABLE(SearchScopeKind, 2, {SearchScopeKind::Section, "section"}, {SearchScopeKind::All, "all"})
BRISOLT_BUCKET_TABLE(DetailOpenSource, 4, {DetailOpenSource::Library, "library"}, {DetailOpenSource::TrayPanel, "menubar"},
                     {DetailOpenSource::Search, "search"}, {DetailOpenSource::HudOverflow, "hud_overflow"})
BRISOLT_BUCKET_TABLE(BulkActionKind, 4, {BulkActionKind::Delete, "delete"}, {BulkActionKind::MoveCapsule, "move_capsule"},
                     {BulkActionKind::MoveFolder, "move_folder"}, {BulkActionKind::RouteToInbox, "route_to_inbox"})
BRISOLT_BUCKET_TABLE(BulkCountBucket, 4, {BulkCountBucket::One, "1"}, {BulkCountBucket::TwoToTen, "2-10"},
                     {BulkCountBucket::ElevenToFifty, "11-50"}, {BulkCountBucket::FiftyOnePlus, "51+"})
BRISOLT_BUCKET_TABLE(SettingsTabKind, 8, {SettingsTabKind::General, "general"}, {SettingsTabKind::Advanced, "advanced"},
                     {SettingsTabKind::Account, "account"}, {SettingsTabKind::Privacy, "privacy"},
                     {SettingsTabKind::Integrations, "integrations"}, {SettingsTabKind::Capsules, "capsules"},
                     {SettingsTabKind::Folders, "folders"}, {SettingsTabKind::Prompts, "prompts"})
BRISOLT_BUCKET_TABLE(BalanceBucket, 3, {BalanceBucket::Zero, "0"}, {BalanceBucket::OneToTen, "1-10"},
                     {BalanceBucket::ElevenToFifty, "11-50"})
BRISOLT_BUCKET_TABLE(TopUpSource, 3, {TopUpSource::Settings, "settings"}, {TopUpSource::BalanceWarning, "balance_warning"},
                     {TopUpSource::ZeroModal, "zero_modal"})
BRISOLT_BUCKET_TABLE(RoutingErrorCategory, 7, {RoutingErrorCategory::AuthExpired, "auth_expired"},
                     {RoutingErrorCategory::InsufficientCredits, "insufficient_credits"},
                     {RoutingErrorCategory::RateLimited, "rate_limited"},
                     {RoutingErrorCategory::UpstreamUnreachable, "upstream_unreachable"},
                     {RoutingErrorCategory::UpstreamError, "upstream_error"}, {RoutingErrorCategory::ParseError, "parse_error"},
                     {RoutingErrorCategory::Other, "other"})
BRISOLT_BUCKET_TABLE(TopUpErrorCategory, 4, {TopUpErrorCategory::CheckoutCreation, "checkout_creation"},
                     {TopUpErrorCategory::DeepLinkFailed, "deep_link_failed"}, {TopUpErrorCategory::WebhookTimeout, "webhook_timeout"},
                     {TopUpErrorCategory::Other, "other"})
BRISOLT_BUCKET_TABLE(IngestErrorCategory, 3, {IngestErrorCategory::LibrarySave, "swiftdata_save"},
                     {IngestErrorCategory::FileUnreadable, "file_unreadable"}, {IngestErrorCategory::Other, "other"})
BRISOLT_BUCKET_TABLE(HUDFailedCategory, 3, {HUDFailedCategory::ShotLookupNil, "shot_lookup_nil"},
                     {HUDFailedCategory::PanelInit, "panel_init"}, {HUDFailedCategory::Other, "other"})

#undef BRISOLT_BUCKET_TABLE

template<typename E>
QString rawValue(E value)
{
    // Linear scan over a handful of entries. A value with no row, such as one cast from an
    // out-of-range integer, falls through to an empty string.
    for (const auto &[c, raw] : BucketTable<E>::cases) {
        if (c == value)
            return QString::fromLatin1(raw);
    }
    return {};
}

// The order follows the table rows, which are kept in declaration order.
template<typename E>
QList<E> allCases()
{
    QList<E> out;
    for (const auto &entry : BucketTable<E>::cases)
        out.append(entry.first);
    return out;
}

// Banding rules, applied by whoever builds the event to the count it has then.
CountBucket countBucket(qint64 count);                      // <=0 "0", 1 "1", 2..10 "1-10", 11..100, 101+
std::optional<BalanceBucket> balanceBucket(qint64 balance); // no band above 50 or below 0
BulkCountBucket bulkCountBucket(qint64 count);              // <=1 "1", 2..10, 11..50, 51+
SearchResultBucket searchResultBucket(qint64 count);        // 0, 1..5, 6..20, 21+

// Maps each of the three preference values to the analytics case of the same name.
AppearanceMode appearanceMode(PreferencesService::Appearance appearance);

// One product-analytics event: built with one of the named constructors below
// (one per kind of event), then handed to Analytics::track(). The name and the
// properties follow from the constructor and its arguments alone. Integers stay
// integers, identifiers travel as upper-case UUID text, an absent optional
// leaves its key out, and the three events without payload have no property
// dictionary at all.
//
//     Analytics::track(AnalyticsEvent::hudDismissed(HUDDismissReason::Timeout, visibleMs));
class AnalyticsEvent {
public:
    static AnalyticsEvent appStarted(bool isFirstLaunch, std::optional<qint64> previousSessionDurationMs = std::nullopt);
    static AnalyticsEvent onboardingFolderChosen(FolderChoiceKind kind);
    static AnalyticsEvent onboardingPreferencesSaved(bool launchAtLogin, bool showCapturesInstantly);
    static AnalyticsEvent onboardingCompleted(qint64 totalDurationMs, bool didSkipCapsuleStep);
    static AnalyticsEvent onboardingFirstShotRouted(RouteDestination destination, bool isAIRouting, qint64 timeSinceCompletedMs);
    static AnalyticsEvent shotRouted(RouteDestination destination, bool isAIRouting, RoutePath path,
                                     std::optional<QUuid> targetID = std::nullopt, std::optional<qint64> timeToRouteMs = std::nullopt);
    static AnalyticsEvent shotDeleted(DeletePath path, bool wasRouted);
    static AnalyticsEvent hudShown(qint64 queueDepthAtShow);
    static AnalyticsEvent hudDismissed(HUDDismissReason reason, qint64 timeVisibleMs);
    static AnalyticsEvent hudAutoInbox(qint64 timerSecondsSet);
    static AnalyticsEvent hudQueued(qint64 newQueueDepth);
    // templateKind has no default, so callers must pass std::nullopt explicitly when no template
    // was used.
    static AnalyticsEvent capsuleCreated(const QUuid &capsuleID, const QString &name, CapsuleCreationSource source,
                                         const std::optional<QString> &templateKind, qint64 groupCount, qint64 totalItemCount);
    static AnalyticsEvent capsuleDeleted(const QUuid &capsuleID, const QString &name, CountBucket hadShotCountBucket);
    static AnalyticsEvent capsuleModified(const QUuid &capsuleID, CapsuleModifiedField field,
                                          const std::optional<QString> &name = std::nullopt,
                                          std::optional<qint64> groupCount = std::nullopt,
                                          std::optional<qint64> totalItemCount = std::nullopt);
    static AnalyticsEvent folderCreated(const QUuid &folderID, FolderChoiceKind kind);
    static AnalyticsEvent folderDeleted(const QUuid &folderID, CountBucket hadShotCountBucket);
    static AnalyticsEvent libraryOpened(LibrarySelectionKind selection);
    static AnalyticsEvent libraryScrolled(qint64 pagesLoaded);
    static AnalyticsEvent appearanceSwitchedViaToolbar(AppearanceMode from, AppearanceMode to);
    static AnalyticsEvent searchPerformed(SearchResultBucket resultCountBucket, SearchScopeKind scope);
    static AnalyticsEvent detailOpened(DetailOpenSource from);
    static AnalyticsEvent bulkAction(BulkActionKind action, BulkCountBucket countBucket);
    static AnalyticsEvent settingsOpened(SettingsTabKind tab);
    static AnalyticsEvent settingsDensityToggled(bool compact);
    static AnalyticsEvent settingsAutoCleanupChanged(qint64 days);
    static AnalyticsEvent settingsShowCapturesInstantlyToggled(bool enabled);
    static AnalyticsEvent settingsByokEnabled(bool enabled);
    static AnalyticsEvent settingsAnalyticsOptOutChanged(bool optedIn);
    static AnalyticsEvent balanceWarningShown(BalanceBucket balanceBucket);
    static AnalyticsEvent topupInitiated(TopUpSource source);
    static AnalyticsEvent topupCheckoutOpened(qint64 timeFromInitiatedMs);
    static AnalyticsEvent topupCancelled(qint64 timeFromInitiatedMs);
    static AnalyticsEvent topupCompleted(qint64 amountPence, qint64 creditsGranted, bool isFirstTopup, qint64 timeFromInitiatedMs);
    static AnalyticsEvent errorRoutingFailed(RoutingErrorCategory category);
    static AnalyticsEvent errorComposerFailed(RoutingErrorCategory category);
    static AnalyticsEvent errorTopupFailed(TopUpErrorCategory category);
    static AnalyticsEvent errorIngestFailed(IngestErrorCategory category);
    static AnalyticsEvent errorHudFailedToShow(HUDFailedCategory category);
    // The one constructor whose property keys are not fixed in the implementation; the caller
    // supplies the whole object.
    static AnalyticsEvent statsSnapshot(const QJsonObject &properties);
    static AnalyticsEvent onboardingStarted();
    static AnalyticsEvent shotIngested();
    static AnalyticsEvent balanceZeroBlockModalShown();

    // Both accessors return copies, so an event cannot be changed after it is built.
    QString name() const { return m_name; }
    // Absent for the events that carry no payload; the snapshot's dictionary is
    // handed on as it is, even when empty.
    std::optional<QJsonObject> properties() const { return m_properties; }

private:
    // Private, so events come only from the named constructors; this keeps event names and keys in
    // one place.
    AnalyticsEvent(const char *name, std::optional<QJsonObject> properties);

    // Fixed dotted event name, such as "hud.shown", set once by the constructor.
    QString m_name;
    std::optional<QJsonObject> m_properties;
};

// Where a view model sends its analytics events: the program's is
// Analytics::track, tests record.
using TrackEvent = std::function<void(const AnalyticsEvent &)>;

} // namespace brisolt
