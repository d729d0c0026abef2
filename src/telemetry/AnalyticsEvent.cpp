/*
 * Builds each kind of analytics event as a fixed dotted name plus a JSON property object, and
 * holds the banding functions that turn raw counts into the closed bucket enumerations. Every
 * named constructor chains Props::add calls, whose overloads pick the JSON form by argument type:
 * bools and qint64 as JSON values, QString as text, QUuid through uuidString, the header's
 * enumerations through rawValue, and an optional only when it holds a value. The private
 * constructor then stores the name and the finished object. The three payload-free events pass
 * std::nullopt instead of an object.
 */
#include "AnalyticsEvent.h"

#include "platform/Uuid.h"

namespace brisolt {

namespace {

// Builds a property dictionary in the order of the event's row: required keys
// first, then the optional ones that are present.
class Props {
public:
    Props &add(const char *key, bool v) { return set(key, QJsonValue(v)); }
    Props &add(const char *key, qint64 v) { return set(key, QJsonValue(v)); }
    Props &add(const char *key, const QString &v) { return set(key, QJsonValue(v)); }
    Props &add(const char *key, const QUuid &v) { return set(key, QJsonValue(uuidString(v))); }
    // Catches every other argument type and stores its rawValue string, so it only compiles for
    // types that have a BucketTable. A count passed as a plain int also lands here, because the
    // template matches int exactly while the qint64 overload needs a conversion; pass counts as
    // qint64.
    template<typename E>
    Props &add(const char *key, E v)
    {
        return set(key, QJsonValue(rawValue(v)));
    }
    // Unwraps the optional and dispatches to the overload for T, so std::optional<QUuid> goes
    // through uuidString and std::optional<qint64> stays an integer. An empty optional returns the
    // builder unchanged.
    template<typename T>
    Props &add(const char *key, const std::optional<T> &v)
    {
        return v ? add(key, *v) : *this;
    }

    QJsonObject object() const { return m_object; }

private:
    // QJsonObject::insert replaces an existing key, so adding the same key twice keeps the last
    // value.
    Props &set(const char *key, const QJsonValue &v)
    {
        m_object.insert(QLatin1String(key), v);
        return *this;
    }
    QJsonObject m_object;
};

} // namespace

// Takes the first test that holds, checking upward: 0 and -3 give Empty, 1 gives One, 7 gives
// OneToTen, 100 gives ElevenToHundred and 101 gives HundredOnePlus.
CountBucket countBucket(qint64 count)
{
    if (count <= 0)
        return CountBucket::Empty;
    if (count == 1)
        return CountBucket::One;
    if (count <= 10)
        return CountBucket::OneToTen;
    if (count <= 100)
        return CountBucket::ElevenToHundred;
    return CountBucket::HundredOnePlus;
}

// Checks the range first, so -1 and 51 get no band at all and the caller decides whether to send
// anything. Inside the range, 0 is Zero, 10 is OneToTen, and 11 or 50 is ElevenToFifty.
std::optional<BalanceBucket> balanceBucket(qint64 balance)
{
    if (balance < 0 || balance > 50)
        return std::nullopt;
    if (balance == 0)
        return BalanceBucket::Zero;
    if (balance <= 10)
        return BalanceBucket::OneToTen;
    return BalanceBucket::ElevenToFifty;
}

// There is no zero band: zero and negative counts fall into One together with 1. Then 10 gives
// TwoToTen, 50 gives ElevenToFifty and 51 gives FiftyOnePlus.
BulkCountBucket bulkCountBucket(qint64 count)
{
    if (count <= 1)
        return BulkCountBucket::One;
    if (count <= 10)
        return BulkCountBucket::TwoToTen;
    if (count <= 50)
        return BulkCountBucket::ElevenToFifty;
    return BulkCountBucket::FiftyOnePlus;
}

// Negative counts join Zero. 5 is the top of OneToFive, 20 the top of SixToTwenty, and 21 starts
// TwentyOnePlus.
SearchResultBucket searchResultBucket(qint64 count)
{
    if (count <= 0)
        return SearchResultBucket::Zero;
    if (count <= 5)
        return SearchResultBucket::OneToFive;
    if (count <= 20)
        return SearchResultBucket::SixToTwenty;
    return SearchResultBucket::TwentyOnePlus;
}

// Translates the preference value case for case, so events carry the analytics enumeration and its
// fixed strings instead of the preference type.
AppearanceMode appearanceMode(PreferencesService::Appearance appearance)
{
    switch (appearance) {
    case PreferencesService::Appearance::System: return AppearanceMode::System;
    case PreferencesService::Appearance::Light: return AppearanceMode::Light;
    case PreferencesService::Appearance::Dark: return AppearanceMode::Dark;
    }
    // Reached only for a value outside the three named cases. Leaving out a default label lets the
    // compiler warn when the preference gains a case.
    return AppearanceMode::Dark;
}

// Private, so only the named constructors make events. The name arrives as a Latin-1 literal.
AnalyticsEvent::AnalyticsEvent(const char *name, std::optional<QJsonObject> properties)
    : m_name(QString::fromLatin1(name))
    , m_properties(std::move(properties))
{
}

// previous_session_duration_ms is left out entirely when no duration is known, instead of being
// sent as zero or null.
AnalyticsEvent AnalyticsEvent::appStarted(bool isFirstLaunch, std::optional<qint64> previousSessionDurationMs)
{
    return {"lifecycle.app_started",
            Props().add("is_first_launch", isFirstLaunch).add("previous_session_duration_ms", previousSessionDurationMs).object()};
}

AnalyticsEvent AnalyticsEvent::onboardingFolderChosen(FolderChoiceKind kind)
{
    return {"onboarding.folder_chosen", Props().add("kind", kind).object()};
}

AnalyticsEvent AnalyticsEvent::onboardingPreferencesSaved(bool launchAtLogin, bool showCapturesInstantly)
{
    return {"onboarding.preferences_saved",
            Props().add("launch_at_login", launchAtLogin).add("show_captures_instantly", showCapturesInstantly).object()};
}

AnalyticsEvent AnalyticsEvent::onboardingCompleted(qint64 totalDurationMs, bool didSkipCapsuleStep)
{
    return {"onboarding.completed",
            Props().add("total_duration_ms", totalDurationMs).add("did_skip_capsule_step", didSkipCapsuleStep).object()};
}

AnalyticsEvent AnalyticsEvent::onboardingFirstShotRouted(RouteDestination destination, bool isAIRouting, qint64 timeSinceCompletedMs)
{
    return {"onboarding.first_shot_routed",
            Props()
                .add("destination", destination)
                .add("is_ai_routing", isAIRouting)
                .add("time_since_completed_ms", timeSinceCompletedMs)
                .object()};
}

// Both trailing optionals drop out when absent. A route with no known target or timing carries
// only destination, is_ai_routing and path.
AnalyticsEvent AnalyticsEvent::shotRouted(RouteDestination destination, bool isAIRouting, RoutePath path, std::optional<QUuid> targetID,
                                          std::optional<qint64> timeToRouteMs)
{
    return {"shot.routed",
            Props()
                .add("destination", destination)
                .add("is_ai_routing", isAIRouting)
                .add("path", path)
                .add("target_id", targetID)
                .add("time_to_route_ms", timeToRouteMs)
                .object()};
}

AnalyticsEvent AnalyticsEvent::shotDeleted(DeletePath path, bool wasRouted)
{
    return {"shot.deleted", Props().add("path", path).add("was_routed", wasRouted).object()};
}

AnalyticsEvent AnalyticsEvent::hudShown(qint64 queueDepthAtShow)
{
    return {"hud.shown", Props().add("queue_depth_at_show", queueDepthAtShow).object()};
}

AnalyticsEvent AnalyticsEvent::hudDismissed(HUDDismissReason reason, qint64 timeVisibleMs)
{
    return {"hud.dismissed", Props().add("reason", reason).add("time_visible_ms", timeVisibleMs).object()};
}

AnalyticsEvent AnalyticsEvent::hudAutoInbox(qint64 timerSecondsSet)
{
    return {"hud.auto_inbox", Props().add("timer_seconds_set", timerSecondsSet).object()};
}

AnalyticsEvent AnalyticsEvent::hudQueued(qint64 newQueueDepth)
{
    return {"hud.queued", Props().add("new_queue_depth", newQueueDepth).object()};
}

// template_kind is added last, after the two counts, and only when a template kind is given.
AnalyticsEvent AnalyticsEvent::capsuleCreated(const QUuid &capsuleID, const QString &name, CapsuleCreationSource source,
                                              const std::optional<QString> &templateKind, qint64 groupCount, qint64 totalItemCount)
{
    return {"capsule.created",
            Props()
                .add("capsule_id", capsuleID)
                .add("name", name)
                .add("source", source)
                .add("group_count", groupCount)
                .add("total_item_count", totalItemCount)
                .add("template_kind", templateKind)
                .object()};
}

// had_shot_count_bucket expects a band already computed with countBucket, not a raw count.
AnalyticsEvent AnalyticsEvent::capsuleDeleted(const QUuid &capsuleID, const QString &name, CountBucket hadShotCountBucket)
{
    return {"capsule.deleted",
            Props().add("capsule_id", capsuleID).add("name", name).add("had_shot_count_bucket", hadShotCountBucket).object()};
}

// Only capsule_id and field are always present. name, group_count and total_item_count each appear
// only when the caller passes them.
AnalyticsEvent AnalyticsEvent::capsuleModified(const QUuid &capsuleID, CapsuleModifiedField field, const std::optional<QString> &name,
                                               std::optional<qint64> groupCount, std::optional<qint64> totalItemCount)
{
    return {"capsule.modified",
            Props()
                .add("capsule_id", capsuleID)
                .add("field", field)
                .add("name", name)
                .add("group_count", groupCount)
                .add("total_item_count", totalItemCount)
                .object()};
}

AnalyticsEvent AnalyticsEvent::folderCreated(const QUuid &folderID, FolderChoiceKind kind)
{
    return {"folder.created", Props().add("folder_id", folderID).add("kind", kind).object()};
}

AnalyticsEvent AnalyticsEvent::folderDeleted(const QUuid &folderID, CountBucket hadShotCountBucket)
{
    return {"folder.deleted", Props().add("folder_id", folderID).add("had_shot_count_bucket", hadShotCountBucket).object()};
}

AnalyticsEvent AnalyticsEvent::libraryOpened(LibrarySelectionKind selection)
{
    return {"library.opened", Props().add("selection", selection).object()};
}

AnalyticsEvent AnalyticsEvent::libraryScrolled(qint64 pagesLoaded)
{
    return {"library.scrolled", Props().add("pages_loaded", pagesLoaded).object()};
}

AnalyticsEvent AnalyticsEvent::appearanceSwitchedViaToolbar(AppearanceMode from, AppearanceMode to)
{
    return {"library.appearance_switched_via_toolbar", Props().add("from", from).add("to", to).object()};
}

AnalyticsEvent AnalyticsEvent::searchPerformed(SearchResultBucket resultCountBucket, SearchScopeKind scope)
{
    return {"search.performed", Props().add("result_count_bucket", resultCountBucket).add("scope", scope).object()};
}

AnalyticsEvent AnalyticsEvent::detailOpened(DetailOpenSource from)
{
    return {"detail.opened", Props().add("from", from).object()};
}

AnalyticsEvent AnalyticsEvent::bulkAction(BulkActionKind action, BulkCountBucket countBucket)
{
    return {"bulk.action", Props().add("action", action).add("count_bucket", countBucket).object()};
}

AnalyticsEvent AnalyticsEvent::settingsOpened(SettingsTabKind tab)
{
    return {"settings.opened", Props().add("tab", tab).object()};
}

AnalyticsEvent AnalyticsEvent::settingsDensityToggled(bool compact)
{
    return {"settings.density_toggled", Props().add("compact", compact).object()};
}

AnalyticsEvent AnalyticsEvent::settingsAutoCleanupChanged(qint64 days)
{
    return {"settings.auto_cleanup_changed", Props().add("days", days).object()};
}

AnalyticsEvent AnalyticsEvent::settingsShowCapturesInstantlyToggled(bool enabled)
{
    return {"settings.show_captures_instantly_toggled", Props().add("enabled", enabled).object()};
}

AnalyticsEvent AnalyticsEvent::settingsByokEnabled(bool enabled)
{
    return {"settings.byok_enabled", Props().add("enabled", enabled).object()};
}

// The property carries the new opted-in state, so true means analytics was turned back on.
AnalyticsEvent AnalyticsEvent::settingsAnalyticsOptOutChanged(bool optedIn)
{
    return {"settings.analytics_opt_out_changed", Props().add("opted_in", optedIn).object()};
}

AnalyticsEvent AnalyticsEvent::balanceWarningShown(BalanceBucket balanceBucket)
{
    return {"balance.warning_shown", Props().add("balance_bucket", balanceBucket).object()};
}

AnalyticsEvent AnalyticsEvent::topupInitiated(TopUpSource source)
{
    return {"topup.initiated", Props().add("source", source).object()};
}

AnalyticsEvent AnalyticsEvent::topupCheckoutOpened(qint64 timeFromInitiatedMs)
{
    return {"topup.checkout_opened", Props().add("time_from_initiated_ms", timeFromInitiatedMs).object()};
}

AnalyticsEvent AnalyticsEvent::topupCancelled(qint64 timeFromInitiatedMs)
{
    return {"topup.cancelled", Props().add("time_from_initiated_ms", timeFromInitiatedMs).object()};
}

// amount_pence and credits_granted go out as the integers given; nothing here converts currency or
// credits.
AnalyticsEvent AnalyticsEvent::topupCompleted(qint64 amountPence, qint64 creditsGranted, bool isFirstTopup, qint64 timeFromInitiatedMs)
{
    return {"topup.completed",
            Props()
                .add("amount_pence", amountPence)
                .add("credits_granted", creditsGranted)
                .add("is_first_topup", isFirstTopup)
                .add("time_from_initiated_ms", timeFromInitiatedMs)
                .object()};
}

AnalyticsEvent AnalyticsEvent::errorRoutingFailed(RoutingErrorCategory category)
{
    return {"error.routing_failed", Props().add("category", category).object()};
}

AnalyticsEvent AnalyticsEvent::errorComposerFailed(RoutingErrorCategory category)
{
    return {"error.composer_failed", Props().add("category", category).object()};
}

AnalyticsEvent AnalyticsEvent::errorTopupFailed(TopUpErrorCategory category)
{
    return {"error.topup_failed", Props().add("category", category).object()};
}

AnalyticsEvent AnalyticsEvent::errorIngestFailed(IngestErrorCategory category)
{
    return {"error.ingest_failed", Props().add("category", category).object()};
}

AnalyticsEvent AnalyticsEvent::errorHudFailedToShow(HUDFailedCategory category)
{
    return {"error.hud_failed_to_show", Props().add("category", category).object()};
}

// The caller's object is passed through without Props, so its keys and value types are whatever
// the caller built.
AnalyticsEvent AnalyticsEvent::statsSnapshot(const QJsonObject &properties)
{
    return {"stats.snapshot", properties};
}

// Carries no property object at all, not an empty one: properties() returns std::nullopt for this
// event and the next two.
AnalyticsEvent AnalyticsEvent::onboardingStarted()
{
    return {"onboarding.started", std::nullopt};
}
AnalyticsEvent AnalyticsEvent::shotIngested()
{
    return {"shot.ingested", std::nullopt};
}
AnalyticsEvent AnalyticsEvent::balanceZeroBlockModalShown()
{
    return {"balance.zero_block_modal_shown", std::nullopt};
}

} // namespace brisolt
