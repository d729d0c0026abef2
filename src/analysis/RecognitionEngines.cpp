#include "analysis/RecognitionEngines.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>
#include <omp.h>

namespace brisolt::recognition {

namespace {

void keepEngineOnThisThread()
{
    // Parallelism comes from running several files (or parts of a page) at
    // once; one engine using every core as well would only oversubscribe them.
    // Tesseract asks for a fixed team size in its network layers, which
    // overrides the thread count; allowing no active parallel level is what
    // keeps it on this thread (otherwise its idle team spins on the cores).
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
}

// Engines are loaded one at a time: nothing stops a load once it has begun,
// so a run that times out while its threads wait here leaves one load going
// rather than one on every thread of the pool.
std::timed_mutex &engineLoading()
{
    static std::timed_mutex mutex;
    return mutex;
}

// The recognition data as the first engine found it, read once under the
// loading lock: each engine after it is built from these bytes rather than
// from the file, which spares a third of a load's processor time. Nothing
// stops a load once it has begun, so a quit waits for the one under way.
// Kept for the process's life: a few megabytes.
QByteArray &recognitionData()
{
    static auto *data = new QByteArray;
    return *data;
}

void keepRecognitionData(const char *folder)
{
    QFile file(QString::fromLocal8Bit(folder) + QStringLiteral("eng.traineddata"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    if (bytes.size() == file.size())
        recognitionData() = std::move(bytes);
}

} // namespace

StripMemory &StripMemory::shared()
{
    // Never destroyed: strips may still be read on pool threads as the program ends.
    static StripMemory *memory = new StripMemory;
    return *memory;
}

std::optional<StripMemory::Share> StripMemory::take(qint64 bytes, const std::function<bool()> &over)
{
    StripMemory &memory = shared();
    bytes = std::clamp<qint64>(bytes, 0, kBudget);
    std::unique_lock lock(memory.m_mutex);
    while (memory.m_taken + bytes > kBudget) {
        memory.m_changed.wait_for(lock, std::chrono::milliseconds(50));
        if (memory.m_taken + bytes <= kBudget)
            break;
        // Asked without the lock: it may wait for the page's, held while its rows are read.
        lock.unlock();
        const bool ended = over();
        lock.lock();
        if (ended)
            return std::nullopt;
    }
    memory.m_taken += bytes;
    return std::optional<Share>(std::in_place, bytes);
}

void StripMemory::giveBack(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_taken -= bytes;
    }
    m_changed.notify_all();
}

std::atomic<int> &heldEngines()
{
    static std::atomic<int> held{0};
    return held;
}

void EngineGoes::operator()(tesseract::TessBaseAPI *engine) const
{
    delete engine;
    --heldEngines();
}

std::unique_ptr<tesseract::TessBaseAPI, EngineGoes> &threadEngine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI, EngineGoes> engine;
    return engine;
}

// This thread's engine, loaded when it has none. A thread that holds no strip
// yet gives up waiting for its turn once `wanted` says no strip is left for it.
EngineState loadEngine(const std::shared_ptr<OCRState> &state, std::chrono::milliseconds limit, QString &failure,
                       const std::function<bool()> &wanted)
{
    keepEngineOnThisThread();
    auto &engine = threadEngine();
    if (engine)
        return EngineState::ready;
    std::unique_lock loading(engineLoading(), std::defer_lock);
    while (!loading.try_lock_for(std::chrono::milliseconds(50))) {
        if (runIsOver(state, limit))
            return EngineState::timedOut;
        if (wanted && !wanted())
            return EngineState::notNeeded;
    }
    if (runIsOver(state, limit))
        return EngineState::timedOut;
    if (wanted && !wanted())
        return EngineState::notNeeded;
    auto fresh = std::make_unique<tesseract::TessBaseAPI>();
    // Dictionaries are what language correction runs on; without them the
    // engine reports what it sees, and starts faster.
    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
    std::vector<std::string> values = {"0", "0"};
    const QByteArray &data = recognitionData();
    const int loaded = data.isEmpty()
        ? fresh->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false)
        : fresh->Init(data.constData(), int(data.size()), "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false, nullptr);
    if (loaded != 0) {
        failure = QStringLiteral("the English recognition data could not be loaded");
        return EngineState::failed;
    }
    if (data.isEmpty())
        keepRecognitionData(fresh->GetDatapath());
    fresh->SetVariable("debug_file", "/dev/null");
    // Paragraphs are found either from the recognised text, which walks every
    // line from the top of the page again (a cost that grows with the square
    // of the lines on a dense page), or from the layout alone. Only lines are
    // read from the results, so the layout is enough.
    fresh->SetVariable("paragraph_text_based", "0");
    // Looking for tables while finding the lines costs time that grows far
    // faster than the text (20 s of processor time for a 1080p spreadsheet,
    // 90 s for a 1440p one), and nothing stops the engine meanwhile. The page
    // is cut into its blocks before the engine sees it, so that a table's
    // rows come whole without it.
    fresh->SetVariable("textord_tabfind_find_tables", "0");
    // Every block it is given is dark on white: trying each doubtful word
    // light on dark as well would only cost time.
    fresh->SetVariable("tessedit_do_invert", "0");
    engine.reset(fresh.release());
    ++heldEngines();
    return EngineState::ready;
}

// The engine's own picture (a Pix, which it copies) of a strip, scaled as Qt
// scales smoothly. Made straight into it, so that a strip read at twice its
// size is held twice at once (this and the engine's copy), not three times.
// Qt turns a grey picture of a megapixel or more into 32 bits a pixel and
// back to scale it (for a strip 12,000 wide read at twice its size, 100 MB
// for a moment), so such a strip is scaled a band of rows at a time, each
// with a row of its neighbours above and below, which come out the same as
// from the whole: Qt's smooth scaler takes each row from the two nearest.
// Nothing when there is not the memory for it.
Pix *engineImage(const QImage &grey, double scale)
{
    const QSize size = scale == 1 ? grey.size() : (QSizeF(grey.size()) * scale).toSize();
    Pix *pix = pixCreate(size.width(), size.height(), 8);
    if (!pix)
        return nullptr;
    l_uint32 *const data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    const auto put = [&](int y, const uchar *row) { std::memcpy(data + qsizetype(y) * wpl, row, size_t(size.width())); };
    constexpr qint64 kScaledWhole = qint64(1) << 20; // below it, Qt scales another way
    const int w = grey.width(), h = grey.height();
    if (scale == 2 && qint64(w) * h >= kScaledWhole) {
        constexpr int kBandRows = 64;
        for (int top = 0; top < h; top += kBandRows) {
            const int rows = std::min(kBandRows, h - top);
            const int from = std::max(0, top - 1), to = std::min(h, top + rows + 1);
            const QImage band = grey.copy(0, from, w, to - from)
                                    .convertToFormat(QImage::Format_RGB32)
                                    .scaled(2 * w, 2 * (to - from), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_Grayscale8);
            if (band.isNull()) {
                pixDestroy(&pix);
                return nullptr;
            }
            for (int y = 0; y < 2 * rows; ++y)
                put(2 * top + y, band.constScanLine(2 * (top - from) + y));
        }
    } else {
        const QImage scaled = scale == 1 ? grey : grey.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.size() != size) {
            pixDestroy(&pix);
            return nullptr;
        }
        for (int y = 0; y < size.height(); ++y)
            put(y, scaled.constScanLine(y));
    }
    // A Pix keeps each four bytes of a row as one word, most significant first.
    pixEndianByteSwap(pix);
    return pix;
}

} // namespace brisolt::recognition
