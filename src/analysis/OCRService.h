#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <chrono>
#include <functional>

class QThreadPool;

namespace brisolt {

// Reads the text of one screenshot with Tesseract (English). Never fails for
// the caller: a file that is too large, cannot be decoded or takes too long
// gives the empty string. Every outcome is logged under "ocr".
//
// A picture of any size is read from the top down in strips, so memory stays a
// few strips however tall a full-page capture is.
class OCRService {
public:
    static constexpr qint64 maxFileSize = 20971520;
    static constexpr std::chrono::milliseconds defaultTimeLimit{25000};

    // What one run found.
    struct Reading {
        // Recognised lines joined by "\n", as the engine read them.
        QString text;
        // The picture could not be decoded, so no text was looked for: unlike
        // a picture without text, or one skipped for its size or time.
        bool unreadable = false;
        bool operator==(const Reading &) const = default;
    };

    // A strip of a page read in strips about to be read, as the thread that
    // reads it tells it: which one, of how many, and whether the last strip
    // of the page had been cut by then.
    struct StripStart {
        int index = 0;
        int count = 0;
        bool allCut = false;
    };
    using StripWatch = std::function<void(const StripStart &)>;

    explicit OCRService(std::chrono::milliseconds timeLimit = defaultTimeLimit, QThreadPool *pool = nullptr, StripWatch watch = {});

    QCoro::Task<QString> extractText(QString filePath) const;
    QCoro::Task<Reading> read(QString filePath) const;
    // The same as a future, for callers outside a coroutine. The result is
    // delivered exactly once: by the recognition or by the time limit.
    QFuture<Reading> readFuture(const QString &filePath) const;

    // For the program's end: cancels every run under way through the
    // engine's monitor, so the threads reading it stop after the strip under
    // way, and starts none after. Those runs are never delivered: whoever
    // awaits one is not resumed. Joins the thread that keeps the time limits.
    static void stopAll();

private:
    std::chrono::milliseconds m_timeLimit;
    QThreadPool *m_pool;
    StripWatch m_watch;
};

} // namespace brisolt
