/*
 * Cycles a dot index through 0, 1 and 2 on a 400 ms timer that starts as soon as the object is
 * built.
 */
#include "authoring/ThinkingPhase.h"

namespace brisolt {

ThinkingPhase::ThinkingPhase(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ThinkingPhase::advancePhase);
    m_timer.start();
}

void ThinkingPhase::setRunning(bool running)
{
    // Asking for the state the timer is already in does nothing and emits nothing.
    if (running == m_timer.isActive())
        return;
    if (running)
        m_timer.start();
    else
        m_timer.stop();
    Q_EMIT runningChanged();
}

void ThinkingPhase::advancePhase()
{
    // Wraps from 2 back to 0.
    m_phase = (m_phase + 1) % 3;
    Q_EMIT phaseChanged();
}

} // namespace brisolt
