/*
 * Follows one pipeline's store-full flag through changed(), which acts only when the flag flips.
 * On a flip to full it arms the single-shot timer with the first wait. On a flip back it stops the
 * timer and takes in the recent files once. retry() re-arms the timer with a doubled wait before
 * each try, so the timer runs until changed() sees the store no longer full.
 */
#include "StoreFullRetry.h"

#include "capture/CapturePipeline.h"

#include <algorithm>

namespace brisolt {

StoreFullRetry::StoreFullRetry(std::function<void()> takeInRecent, QObject *parent)
    : QObject(parent)
    , m_takeInRecent(std::move(takeInRecent))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &StoreFullRetry::retry);
}

void StoreFullRetry::follow(CapturePipeline *pipeline)
{
    // Drops the old pipeline's signal first, so a store-full change on it no longer reaches
    // changed().
    disconnect(m_following);
    m_pipeline = pipeline;
    if (pipeline)
        m_following = connect(pipeline, &CapturePipeline::storeFullChanged, this, &StoreFullRetry::changed);
    // Checked at once, so a pipeline that is already full starts the timer. A null pipeline reads
    // as not full: it stops any pending retry but takes nothing in.
    changed();
}

bool StoreFullRetry::isStoreFull() const
{
    return m_pipeline && m_pipeline->isStoreFull();
}

void StoreFullRetry::setDelays(int firstMs, int maxMs)
{
    m_firstDelayMs = firstMs;
    m_maxDelayMs = maxMs;
    // Only the next arming uses these values; a timer already running keeps its wait.
    m_delayMs = firstMs;
}

void StoreFullRetry::changed()
{
    const bool full = isStoreFull();
    if (full == m_wasFull)
        return;
    m_wasFull = full;
    if (full) {
        // Each spell of a full store starts again from the first wait.
        m_delayMs = m_firstDelayMs;
        m_retry.start(m_delayMs);
    } else {
        m_retry.stop();
        if (m_pipeline)
            m_takeInRecent();
    }
    Q_EMIT storeFullChanged();
}

void StoreFullRetry::retry()
{
    // Set before the try: one that fails at once must find the next wait in place.
    m_delayMs = std::min(m_delayMs * 2, m_maxDelayMs);
    // With the defaults the waits run 30 s, 60 s, 120 s, 240 s, 480 s, then 600 s each time, since
    // 960 s is capped.
    m_retry.start(m_delayMs);
    m_takeInRecent();
}

} // namespace brisolt
