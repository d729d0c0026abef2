#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace brisolt {

class CapturePipeline;

// While the library's disk is full nothing new is recorded, and nothing tells
// the program when space comes back. So this tries again now and then, each
// wait twice the one before up to a cap: a try takes in the watched folder's
// recent files, the first one not yet stored serving as the probe. However
// the first save after that works (a try, or the next new file), the recent
// files are taken in once more, so the ones missed meanwhile arrive, each
// once. GUI thread only.
class StoreFullRetry : public QObject {
    Q_OBJECT

public:
    explicit StoreFullRetry(std::function<void()> takeInRecent, QObject *parent = nullptr);

    // Follows this pipeline from now on; none stops.
    void follow(CapturePipeline *pipeline);
    bool isStoreFull() const;
    bool isRetryPending() const { return m_retry.isActive(); }

    static constexpr int firstDelayMs = 30'000;
    static constexpr int maxDelayMs = 10 * 60'000;
    void setDelays(int firstMs, int maxMs);

Q_SIGNALS:
    void storeFullChanged();

private:
    void changed();
    void retry();

    std::function<void()> m_takeInRecent;
    QPointer<CapturePipeline> m_pipeline;
    QMetaObject::Connection m_following;
    QTimer m_retry;
    int m_firstDelayMs = firstDelayMs;
    int m_maxDelayMs = maxDelayMs;
    int m_delayMs = firstDelayMs;
    bool m_wasFull = false;
};

} // namespace brisolt
