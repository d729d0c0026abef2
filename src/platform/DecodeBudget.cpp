#include "platform/DecodeBudget.h"

#include "platform/HeapRelease.h"
#include "platform/ImageLimits.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace brisolt {

namespace {

struct Budget {
    std::mutex mutex;
    std::condition_variable changed;
    qint64 taken = 0;
    int outstanding = 0;
    int waiting = 0;
    // Tickets in the order decodes asked: each waits for its turn.
    quint64 nextTicket = 0;
    quint64 serving = 0;
};

// Never destroyed: decodes may still run on pool threads while the program ends.
Budget &budget()
{
    static Budget *b = new Budget;
    return *b;
}

void giveBack(qint64 bytes)
{
    Budget &b = budget();
    {
        std::lock_guard lock(b.mutex);
        b.taken -= bytes;
        --b.outstanding;
    }
    b.changed.notify_all();
    // A decoder's buffers below the allocator's mapping threshold stay in
    // its thread's arena when freed, and the next decode on another thread
    // takes as much again: what one decode freed goes back first.
    releaseFreeHeap();
}

} // namespace

DecodeBudget::Share::Share(Share &&other) noexcept
    : m_bytes(std::exchange(other.m_bytes, 0))
    , m_granted(std::exchange(other.m_granted, false))
{
}

DecodeBudget::Share &DecodeBudget::Share::operator=(Share &&other) noexcept
{
    if (this != &other) {
        if (m_granted && m_bytes > 0)
            giveBack(m_bytes);
        m_bytes = std::exchange(other.m_bytes, 0);
        m_granted = std::exchange(other.m_granted, false);
    }
    return *this;
}

DecodeBudget::Share::~Share()
{
    if (m_granted && m_bytes > 0)
        giveBack(m_bytes);
}

DecodeBudget::Share DecodeBudget::take(qint64 bytes)
{
    Share share;
    if (ImageLimits::stopping())
        return share;
    share.m_granted = true;
    if (bytes < freeBytes)
        return share;
    Budget &b = budget();
    std::unique_lock lock(b.mutex);
    const quint64 ticket = b.nextTicket++;
    const auto fits = [&] { return b.outstanding == 0 || b.taken + bytes <= budgetBytes; };
    ++b.waiting;
    // The end of the program is not told through the condition: it is looked
    // for now and then, so a wait at quit lasts no longer than that.
    while (!(b.serving == ticket && fits())) {
        // Once the program is ending nothing more is granted, so the turns
        // left need no keeping.
        if (ImageLimits::stopping()) {
            --b.waiting;
            share.m_granted = false;
            return share;
        }
        b.changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    --b.waiting;
    ++b.serving;
    b.taken += bytes;
    ++b.outstanding;
    share.m_bytes = bytes;
    lock.unlock();
    b.changed.notify_all();
    return share;
}

qint64 DecodeBudget::taken()
{
    Budget &b = budget();
    std::lock_guard lock(b.mutex);
    return b.taken;
}

int DecodeBudget::waiting()
{
    Budget &b = budget();
    std::lock_guard lock(b.mutex);
    return b.waiting;
}

} // namespace brisolt
