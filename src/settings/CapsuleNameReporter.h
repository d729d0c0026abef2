#pragma once

#include "platform/Clock.h"
#include "telemetry/AnalyticsEvent.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <functional>

namespace brisolt {

// Reports a capsule's new name once its editing has paused for 1.5 s: each
// change restarts that capsule's wait, and only the last name goes out. It
// lives for the whole program, so a report still due when its card or the
// settings window goes away is sent all the same.
class CapsuleNameReporter : public QObject {
    Q_OBJECT

public:
    using Tracker = std::function<void(const AnalyticsEvent &)>;
    static constexpr qint64 delayMs = 1500;

    explicit CapsuleNameReporter(Tracker track, Clock &clock = Clock::system(), QObject *parent = nullptr);
    static CapsuleNameReporter &shared();

    void nameChanged(const QUuid &capsuleID, const QString &name);
    // Sends every report whose wait is over; the timer calls it, tests may too.
    void sendDue();
    bool isPending(const QUuid &capsuleID) const { return m_pending.contains(capsuleID); }

private:
    struct Pending {
        QString name;
        qint64 dueMs = 0;
        quint64 order = 0; // reports due together go out in the order their waits began
    };
    void schedule();

    Tracker m_track;
    Clock &m_clock;
    QTimer m_timer;
    QHash<QUuid, Pending> m_pending;
    quint64 m_nextOrder = 0;
};

} // namespace brisolt
