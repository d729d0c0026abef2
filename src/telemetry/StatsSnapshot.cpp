/*
 * Builds the stats snapshot sent to analytics. placements() gets (capsule, folder, group, count)
 * rows, either grouped in SQL on the reader's background lane or, while the model context holds
 * unsaved edits, one row per fetched screenshot; tally() sums them against the capsules and
 * folders that still exist; makeProperties() turns the sums plus preferences into event and person
 * properties. fire() applies a stored-timestamp throttle and, while a send is in flight, records
 * at most one follow-up; send() is the coroutine that reads, tracks, stores the time and starts
 * that follow-up.
 */
#include "StatsSnapshot.h"

#include "Analytics.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "platform/LibraryReader.h"
#include "platform/ModelContext.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>
#include <cmath>
#include <utility>

namespace brisolt {

StatsSnapshot::StatsSnapshot(PreferencesService &prefs, AnalyticsService &analytics, UserDefaults &defaults, Clock &clock)
    : m_prefs(prefs)
    , m_analytics(analytics)
    , m_defaults(defaults)
    , m_clock(clock)
{
}

StatsSnapshot &StatsSnapshot::shared()
{
    static StatsSnapshot snapshot(PreferencesService::shared(), AnalyticsService::shared(), UserDefaults::standard());
    return snapshot;
}

// Callers must pass whole >= 1; the result is rounded, e.g. pct(1, 8) = 12.5 -> 13 and pct(5, 6) =
// 83.
qint64 StatsSnapshot::pct(qint64 part, qint64 whole)
{
    // std::round rounds halves away from zero.
    return qint64(std::round(double(part) / double(whole) * 100.0));
}

void StatsSnapshot::Tally::add(const std::optional<QUuid> &capsule, const std::optional<QUuid> &folder, const std::optional<QString> &group,
                               qint64 shots)
{
    total += shots;
    // Inbox means neither capsule nor folder; a row with both adds its shots to withCapsule and
    // withFolder alike, e.g. (A, F, 3 shots) adds 3 to total, withCapsule, withFolder, capsules[A]
    // and folders[F].
    if (!capsule && !folder)
        inbox += shots;
    if (capsule) {
        withCapsule += shots;
        capsules[*capsule] += shots;
        // Groups are kept only per capsule; a group name on a row without a capsule is not
        // counted.
        if (group)
            groups[*capsule][*group] += shots;
    }
    if (folder) {
        withFolder += shots;
        folders[*folder] += shots;
    }
}

std::optional<StatsSnapshot::Placements> StatsSnapshot::readPlacements(QSqlDatabase &db)
{
    // A closed database or a failed query gives nullopt, which tally() turns into an empty Tally.
    if (!db.isOpen())
        return std::nullopt;
    // Grouped in SQL: a large library is counted without a row reaching the program.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(R"(SELECT "capsuleID", "folderID", "groupName", COUNT(*) FROM "Screenshot")"
                               R"( GROUP BY "capsuleID", "folderID", "groupName")")))
        return std::nullopt;
    Placements placed;
    while (q.next()) {
        const std::optional<QUuid> capsule = q.value(0).isNull() ? std::nullopt : parseUuid(q.value(0).toString());
        const std::optional<QUuid> folder = q.value(1).isNull() ? std::nullopt : parseUuid(q.value(1).toString());
        const std::optional<QString> group = q.value(2).isNull() ? std::nullopt : std::optional<QString>(q.value(2).toString());
        // One entry per distinct (capsule, folder, group) combination, carrying its row count.
        placed.append({capsule, folder, group, q.value(3).toLongLong()});
    }
    return placed;
}

QFuture<std::optional<StatsSnapshot::Placements>> StatsSnapshot::placements() const
{
    // Without a model context there is nothing to read; nullopt then counts as an empty library.
    if (!m_context)
        return QtFuture::makeReadyFuture(std::optional<Placements>());
    if (m_context->hasChanges()) {
        // Edits not saved yet count as they stand; this is rare (autosave
        // follows every change), so the rows are fetched only then.
        const QList<Screenshot *> shots = m_context->fetch<Screenshot>().value_or(QList<Screenshot *>());
        Placements placed;
        for (const Screenshot *shot : shots)
            placed.append({shot->capsuleID(), shot->folderID(), shot->groupName(), 1});
        return QtFuture::makeReadyFuture(std::optional<Placements>(placed));
    }
    // Every row is grouped: a pass over the library, which waits behind no one's counts.
    return m_context->reader().read(LibraryReader::Lane::Background, &StatsSnapshot::readPlacements);
}

StatsSnapshot::Tally StatsSnapshot::tally(const std::optional<Placements> &placed) const
{
    Tally t;
    if (!placed)
        return t;
    // A shot filed under a capsule or folder that no longer exists is unfiled.
    QSet<QUuid> capsules, folders;
    // The known ids are gathered once into sets, so each placement costs only set lookups.
    for (const Capsule &c : m_prefs.capsules())
        capsules.insert(c.id);
    for (const Folder &f : m_prefs.folders())
        folders.insert(f.id);
    for (const Placed &p : *placed) {
        // The group follows the capsule: it is dropped whenever the capsule is, while the folder
        // is checked on its own.
        const bool inCapsule = p.capsule && capsules.contains(*p.capsule);
        t.add(inCapsule ? p.capsule : std::nullopt, p.folder && folders.contains(*p.folder) ? p.folder : std::nullopt,
              inCapsule ? p.group : std::nullopt, p.shots);
    }
    return t;
}

QJsonObject StatsSnapshot::capsuleEntry(const Capsule &capsule, const Tally &tally)
{
    // value() gives an empty hash for a capsule with no counted shots, so each of its groups
    // reports 0; a counted group name absent from the taxonomy is not listed.
    const QHash<QString, qint64> groupShots = tally.groups.value(capsule.id);
    QJsonArray groups;
    qint64 items = 0;
    for (const CapsuleGroup &group : capsule.taxonomy.groups) {
        // Exact spelling: a group name that differs in letter case is another group.
        groups.append(QJsonObject{{QStringLiteral("name"), group.name},
                                  {QStringLiteral("item_count"), qint64(group.items.size())},
                                  {QStringLiteral("shot_count"), groupShots.value(group.name)}});
        // total_item_count sums the item lists of all the capsule's groups.
        items += group.items.size();
    }
    return {{QStringLiteral("id"), uuidString(capsule.id)},
            {QStringLiteral("name"), capsule.name},
            {QStringLiteral("total_shot_count"), tally.capsules.value(capsule.id)},
            {QStringLiteral("group_count"), qint64(capsule.taxonomy.groups.size())},
            {QStringLiteral("total_item_count"), items},
            {QStringLiteral("groups"), groups}};
}

QCoro::Task<std::pair<QJsonObject, QJsonObject>> StatsSnapshot::makeProperties() const
{
    auto reading = placements();
    const std::optional<Placements> placed = co_await reading;
    // This overload only awaits the read and tallies it; the overload below does the arithmetic.
    co_return makeProperties(tally(placed));
}

std::pair<QJsonObject, QJsonObject> StatsSnapshot::makeProperties(const Tally &counted) const
{
    // A failed read counts as an empty library; the lists and settings are still reported.
    const qint64 total = counted.total;
    const qint64 inbox = counted.inbox, withCapsule = counted.withCapsule, withFolder = counted.withFolder;
    // Worked example: total 10, inbox 4, withCapsule 5, withFolder 3 (2 shots in both). routed =
    // 6, inboxCount = 10 - 5 - 3 = 2, capsuleShare = pct(5, 6) = 83, folderShare = pct(3, 6) = 50,
    // inboxShareOfRouted = max(0, 100 - 133) = 0, inboxShare = pct(2, 10) = 20.
    const qint64 routed = total - inbox;
    const qint64 inboxCount = total - withCapsule - withFolder;
    // The routed >= 1 and total >= 1 guards keep pct() from dividing by zero; an empty library
    // reports every share as 0.
    const qint64 capsuleShare = routed >= 1 ? pct(withCapsule, routed) : 0;
    const qint64 folderShare = routed >= 1 ? pct(withFolder, routed) : 0;
    const qint64 inboxShareOfRouted = std::max<qint64>(0, 100 - capsuleShare - folderShare);
    const qint64 inboxShare = total >= 1 ? pct(inboxCount, total) : 0;

    const QList<Capsule> capsules = m_prefs.capsules();
    const QList<Folder> folders = m_prefs.folders();
    QJsonArray capsuleEntries;
    for (const Capsule &capsule : capsules)
        capsuleEntries.append(capsuleEntry(capsule, counted));
    QJsonArray folderEntries;
    for (const Folder &folder : folders) {
        const qint64 count = counted.folders.value(folder.id);
        folderEntries.append(QJsonObject{{QStringLiteral("id"), uuidString(folder.id)}, {QStringLiteral("shot_count"), count}});
    }

    const QString appearance = PreferencesService::appearanceRawValue(m_prefs.appearance());
    // m_cloudAPIKey may be unset; byok is true only for a present, non-empty key.
    const std::optional<QString> key = m_cloudAPIKey ? m_cloudAPIKey() : std::nullopt;
    const bool byok = key && !key->isEmpty();

    const QJsonObject event{
        {QStringLiteral("screenshots_total_count"), total},
        {QStringLiteral("screenshots_routed_count"), routed},
        {QStringLiteral("screenshots_inbox_count"), inboxCount},
        {QStringLiteral("screenshots_inbox_pct"), inboxShare},
        {QStringLiteral("routed_to_capsule_pct"), capsuleShare},
        {QStringLiteral("routed_to_folder_pct"), folderShare},
        {QStringLiteral("routed_to_inbox_pct"), inboxShareOfRouted},
        {QStringLiteral("capsule_count"), qint64(capsules.size())},
        {QStringLiteral("folder_count"), qint64(folders.size())},
        {QStringLiteral("capsules"), capsuleEntries},
        {QStringLiteral("folders"), folderEntries},
        {QStringLiteral("auto_cleanup_retention_days"), m_prefs.ephemeralRetentionDays()},
        {QStringLiteral("appearance_mode"), appearance},
        {QStringLiteral("launch_at_login"), false},
        {QStringLiteral("show_captures_instantly"), m_prefs.skipDesktopToolPreview()},
        {QStringLiteral("backend_enabled"), m_prefs.useBackend()},
        {QStringLiteral("byok_enabled"), byok},
    };
    const QJsonObject person{
        {QStringLiteral("has_completed_onboarding"), m_prefs.hasCompletedOnboarding()},
        {QStringLiteral("has_topped_up"), m_prefs.hasToppedUp()},
        {QStringLiteral("current_screenshots_total"), total},
        {QStringLiteral("current_capsule_count"), qint64(capsules.size())},
        {QStringLiteral("current_folder_count"), qint64(folders.size())},
        {QStringLiteral("current_inbox_unrouted_count"), inboxCount},
        {QStringLiteral("appearance_mode"), appearance},
        {QStringLiteral("backend_enabled"), m_prefs.useBackend()},
        {QStringLiteral("analytics_opted_in"), m_prefs.analyticsOptedIn()},
    };
    return {event, person};
}

void StatsSnapshot::fire(bool force)
{
    if (!m_context)
        return;
    if (!force) {
        // No stored time reads as 0, which never throttles; otherwise a non-forced fire within
        // throttleSeconds of the last stored send is dropped.
        const qint64 last = m_defaults.integer(QString::fromLatin1(throttleKey)).value_or(0);
        const qint64 now = m_clock.nowMs();
        if (last > 0 && now - last < qint64(throttleSeconds * 1000))
            return;
    }
    if (m_sending) {
        // The snapshot on its way may have counted before what forced this
        // one: one more follows it, however many fires come meanwhile. An
        // hourly one is that snapshot.
        if (force)
            m_sendAgain = true;
        return;
    }
    send();
}

QCoro::Task<> StatsSnapshot::send()
{
    // Set before the first suspension, so a fire() arriving while the read is pending sees it.
    m_sending = true;
    // The weak copy outlives the object; if m_alive's owner is gone when the read completes, the
    // coroutine returns without touching any member.
    const std::weak_ptr<bool> alive = m_alive;
    auto reading = placements();
    const std::optional<Placements> placed = co_await reading;
    if (alive.expired())
        co_return;
    // Cleared even when the context has since gone, so later fires are not blocked.
    m_sending = false;
    if (m_context) {
        const auto [event, person] = makeProperties(tally(placed));
        m_analytics.track(AnalyticsEvent::statsSnapshot(event));
        m_analytics.setPersonProperties(person);
        // The throttle time is stored only after a snapshot was actually tracked.
        m_defaults.setInteger(QString::fromLatin1(throttleKey), m_clock.nowMs());
    }
    // exchange() clears the flag before the new send() starts, which reads the library afresh so
    // it counts after whatever forced it.
    if (std::exchange(m_sendAgain, false) && m_context)
        send();
}

} // namespace brisolt
