#pragma once

// The engines the pool's threads read with, and the memory the strips they
// read may hold at once.

#include "analysis/RecognitionRuns.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <tesseract/baseapi.h>

struct Pix;

namespace brisolt::recognition {

// What the strips being read hold at once, across every page. Reading a strip
// holds several planes of its size: its rows, the ink's working planes, and,
// read at twice its size, the scaled strip and the engine's copy of it, at
// the most about 12 bytes a pixel of the strip. Eight threads reading the
// strips of a photo 12,000 wide side by side held 700 MB so. Each strip takes
// its share before it is cut and gives it back once read; one that would take
// the budget past its bound waits until others are read, so that only strips
// that large are read fewer at a time. Waiting is given up once the run is
// over (its limit, a cancel at quit).
class StripMemory {
public:
    static constexpr qint64 kBudget = qint64(320) << 20;
    static constexpr qint64 kBytesPerPixel = 12;

    class Share {
    public:
        Share() = default;
        explicit Share(qint64 bytes)
            : m_bytes(bytes)
        {
        }
        Share(Share &&other) noexcept
            : m_bytes(std::exchange(other.m_bytes, 0))
        {
        }
        Share &operator=(Share &&) = delete;
        ~Share()
        {
            if (m_bytes > 0)
                shared().giveBack(m_bytes);
        }

    private:
        qint64 m_bytes = 0;
    };

    // A share of `bytes` (the whole budget at the most), once it is free;
    // nothing once `over` says the run has ended.
    static std::optional<Share> take(qint64 bytes, const std::function<bool()> &over);

private:
    static StripMemory &shared();

    void giveBack(qint64 bytes);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_taken = 0;
};

enum class EngineState { ready, notNeeded, timedOut, failed };

// The engines the threads hold now, loaded and not yet let go.
std::atomic<int> &heldEngines();

struct EngineGoes {
    void operator()(tesseract::TessBaseAPI *engine) const;
};

// Loading the recognition data takes a good part of a second: each thread
// keeps its engine for the next strip or file, for as long as it lives.
std::unique_ptr<tesseract::TessBaseAPI, EngineGoes> &threadEngine();

// This thread's engine, loaded when it has none. A thread that holds no strip
// yet gives up waiting for its turn once `wanted` says no strip is left for it.
EngineState loadEngine(const std::shared_ptr<OCRState> &state, std::chrono::milliseconds limit, QString &failure,
                       const std::function<bool()> &wanted = {});

// The engine's own picture of a grey strip at `scale` of its size; nothing
// when there is not the memory for it.
Pix *engineImage(const QImage &grey, double scale);

} // namespace brisolt::recognition
