/*
 * Debounces capsule name reports with one single-shot timer shared by every capsule. nameChanged
 * stores or replaces the pending name with a due time one delay ahead and a rising order number,
 * and schedule arms the timer for the earliest due time. sendDue removes the due entries, sends
 * them in order and schedules again.
 */
#include "CapsuleNameReporter.h"

#include "telemetry/Analytics.h"

#include <algorithm>

namespace brisolt {

CapsuleNameReporter::CapsuleNameReporter(Tracker track, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_track(std::move(track))
    , m_clock(clock)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CapsuleNameReporter::sendDue);
}

CapsuleNameReporter &CapsuleNameReporter::shared()
{
    static CapsuleNameReporter reporter(&Analytics::track);
    return reporter;
}

void CapsuleNameReporter::nameChanged(const QUuid &capsuleID, const QString &name)
{
    // insert replaces an earlier entry, so a new name restarts that capsule's wait and takes a new
    // order number.
    m_pending.insert(capsuleID, Pending{name, m_clock.nowMs() + delayMs, m_nextOrder++});
    schedule();
}

void CapsuleNameReporter::sendDue()
{
    const qint64 now = m_clock.nowMs();
    QList<std::pair<QUuid, Pending>> due;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->dueMs <= now) {
            due.append({it.key(), *it});
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    // A hash has no order, so the reports are sorted by when their waits began.
    std::sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.second.order < b.second.order; });
    for (const auto &[id, pending] : due)
        m_track(AnalyticsEvent::capsuleModified(id, CapsuleModifiedField::Name, pending.name));
    schedule();
}

void CapsuleNameReporter::schedule()
{
    if (m_pending.isEmpty()) {
        m_timer.stop();
        return;
    }
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Pending &pending : std::as_const(m_pending))
        next = std::min(next, pending.dueMs);
    // Clamped to 0 through delayMs: a due time already past fires at once.
    m_timer.start(int(std::clamp<qint64>(next - m_clock.nowMs(), 0, delayMs)));
}

} // namespace brisolt
