#include "analysis/OCRService.h"

#include "analysis/AnalysisPool.h"
#include "analysis/TextPrefix.h"
#include "app/Log.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace brisolt {

namespace {

QString seconds(const QElapsedTimer &timer)
{
    return QString::number(timer.nsecsElapsed() / 1e9, 'f', 2);
}

// One recognition run, shared by the worker and the time-out. Whichever comes
// first delivers; the other finds the run delivered and does nothing.
class OCRState {
public:
    OCRState(QString name) : m_name(std::move(name))
    {
        m_start.start();
        m_promise.start();
    }

    QFuture<QString> future() { return m_promise.future(); }
    const QString &name() const { return m_name; }
    qint64 elapsedMs() const { return m_start.elapsed(); }

    bool delivered()
    {
        std::lock_guard lock(m_mutex);
        return m_resumed;
    }

    void finish(const QString &text)
    {
        if (!claim())
            return;
        Log::info(Log::ocr(), QStringLiteral("done name=%1 elapsed=%2s chars=%3")
                                  .arg(Log::priv(m_name), seconds(m_start))
                                  .arg(characterCount(text)));
        deliver(text);
    }

    void timeOut()
    {
        if (!claim())
            return;
        Log::error(Log::ocr(), QStringLiteral("TIMEOUT name=%1 elapsed=%2s \u2014 keeping file with empty OCR")
                                   .arg(Log::priv(m_name), seconds(m_start)));
        deliver(QString());
    }

    // Waits until the run is delivered or the deadline passes, whichever is first.
    void waitUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_until(lock, deadline, [this] { return m_resumed; });
    }

private:
    bool claim()
    {
        std::lock_guard lock(m_mutex);
        if (m_resumed)
            return false;
        m_resumed = true;
        return true;
    }

    void deliver(const QString &text)
    {
        m_promise.addResult(text);
        m_promise.finish();
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_resumed = false;
    QPromise<QString> m_promise;
    QElapsedTimer m_start;
    QString m_name;
};

bool cancelWhenDelivered(void *state, int)
{
    return static_cast<OCRState *>(state)->delivered();
}

void recognise(const std::shared_ptr<OCRState> &state, const QString &path, std::chrono::milliseconds limit)
{
    // Parallelism comes from running several files at once; one engine using
    // every core as well would only oversubscribe them.
    // Tesseract asks for a fixed team size in its network layers, which
    // overrides the thread count; allowing no active parallel level is what
    // keeps it on this thread (otherwise its idle team spins on the cores).
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);

    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        Log::error(Log::ocr(), QStringLiteral("decode failed name=%1").arg(Log::priv(state->name())));
        state->finish(QString());
        return;
    }
    if (state->delivered())
        return;
    image = image.convertToFormat(QImage::Format_Grayscale8);

    auto fail = [&](const QString &why) {
        if (state->delivered())
            return;
        Log::error(Log::ocr(), QStringLiteral("handler.perform failed name=%1 err=%2").arg(Log::priv(state->name()), why));
        state->finish(QString());
    };

    tesseract::TessBaseAPI api;
    // Dictionaries are what language correction runs on; without them the
    // engine reports what it sees, and starts faster.
    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
    std::vector<std::string> values = {"0", "0"};
    if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        fail(QStringLiteral("the English recognition data could not be loaded"));
        return;
    }
    api.SetVariable("debug_file", "/dev/null");
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(image.constBits(), image.width(), image.height(), 1, static_cast<int>(image.bytesPerLine()));
    api.SetSourceResolution(96);

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = cancelWhenDelivered;
    monitor.cancel_this = state.get();
    const qint64 remaining = limit.count() - state->elapsedMs();
    if (remaining <= 0) {
        state->timeOut();
        return;
    }
    monitor.set_deadline_msecs(static_cast<int32_t>(std::min<qint64>(remaining, INT32_MAX)));
    const int status = api.Recognize(&monitor);
    // The engine stops on its own deadline or once the time-out has delivered;
    // what it read until then is not the page's text.
    if (monitor.deadline_exceeded() || state->delivered()) {
        state->timeOut();
        return;
    }
    if (status != 0) {
        fail(QStringLiteral("recognition failed"));
        return;
    }

    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!utf8)
                continue;
            QString line = QString::fromUtf8(utf8.get());
            while (line.endsWith(QLatin1Char('\n')))
                line.chop(1);
            if (!line.trimmed().isEmpty())
                lines.append(line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.End();
    state->finish(lines.join(QLatin1Char('\n')));
}

} // namespace

OCRService::OCRService(std::chrono::milliseconds timeLimit, QThreadPool *pool)
    : m_timeLimit(timeLimit), m_pool(pool ? pool : analysisPool())
{
}

QFuture<QString> OCRService::extractTextFuture(const QString &filePath) const
{
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    if (info.exists() && info.size() > maxFileSize) {
        Log::info(Log::ocr(), QStringLiteral("skipped size_mb=%1 name=%2")
                                  .arg(info.size() / 1048576)
                                  .arg(Log::priv(name)));
        return QtFuture::makeReadyFuture(QString());
    }

    auto state = std::make_shared<OCRState>(name);
    Log::info(Log::ocr(), QStringLiteral("start name=%1").arg(Log::priv(name)));
    QFuture<QString> future = state->future();
    const auto limit = m_timeLimit;
    m_pool->start([state, filePath, limit] { recognise(state, filePath, limit); });
    // The time-out keeps its own thread so a pool busy with other files can
    // never delay it; the thread ends as soon as the run is delivered.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::thread([state, deadline] {
        state->waitUntil(deadline);
        state->timeOut();
    }).detach();
    return future;
}

QCoro::Task<QString> OCRService::extractText(QString filePath) const
{
    QFuture<QString> future = extractTextFuture(filePath);
    QString text = co_await future;
    co_return text;
}

} // namespace brisolt
