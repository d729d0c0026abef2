#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QSize>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QThreadPool;

namespace brisolt {

// Reads the text of one screenshot with Tesseract (English). Never fails for
// the caller: a file that is too large or cannot be decoded gives the empty
// string, one that takes too long what was read by then. Every outcome is
// logged under "ocr".
//
// A picture of any size is read from the top down in strips, so memory stays a
// few strips however tall a full-page capture is.
class OCRService {
public:
    static constexpr qint64 maxFileSize = 20971520;
    static constexpr std::chrono::milliseconds defaultTimeLimit{25000};

    // Recognition stopped at its time limit: how much of the page it read.
    // A page is read in parts, strips from the top down; those read whole by
    // then are kept, and they need not follow each other (several are read
    // side by side, and one may end before another above it). Of those under
    // way, the lines read by then are kept.
    struct Cut {
        std::chrono::milliseconds limit{0};
        // How many parts the page was cut into; 0 when its reading had not
        // begun.
        int parts = 0;
        // Those read whole, numbered from the top from 1, in order.
        QList<int> read;
        // Those under way at the limit whose lines read by then are kept,
        // numbered and ordered as `read`.
        QList<int> partly;
        bool operator==(const Cut &) const = default;

        // The parts read as runs of neighbours, first and last of each.
        QList<std::pair<int, int>> readRuns() const;
        // The same of the parts read in part.
        QList<std::pair<int, int>> partlyRuns() const;
        // As the library keeps it, and back: nothing from a value that is
        // not one.
        QString code() const;
        static std::optional<Cut> fromCode(const QString &code);
    };

    // What one run found.
    struct Reading {
        // Recognised lines joined by "\n", as the engine read them.
        QString text;
        // The picture could not be decoded, so no text was looked for: unlike
        // a picture without text, or one skipped for its size or time.
        bool unreadable = false;
        // Set when the time limit cut the reading short: the text is that of
        // the parts read.
        std::optional<Cut> cut;
        // Not decoded for what reading it would cost (and so unreadable):
        // the picture's size as seen.
        std::optional<QSize> tooLarge;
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
    // The engine is about to recognise the next line (counted from 0) of a
    // strip (by its index), or a piece of one where it found columns; the
    // thread that reads it tells it. A cancel or the time limit stops the
    // strip before the next line.
    using LineWatch = std::function<void(int strip, int line)>;

    explicit OCRService(std::chrono::milliseconds timeLimit = defaultTimeLimit, QThreadPool *pool = nullptr, StripWatch watch = {},
                        LineWatch lineWatch = {});

    QCoro::Task<QString> extractText(QString filePath) const;
    QCoro::Task<Reading> read(QString filePath) const;
    // The same as a future, for callers outside a coroutine. The result is
    // delivered exactly once: by the recognition or by the time limit.
    QFuture<Reading> readFuture(const QString &filePath) const;

    // For the program's end: cancels every run under way through the
    // engine's monitor, so the threads reading it stop after the line under
    // way (or, while the engine is still finding a strip's lines, before its
    // first), and starts none after. Those runs are never delivered: whoever
    // awaits one is not resumed. Joins the thread that keeps the time limits.
    static void stopAll();
    // The threads of the pools at work for recognition runs now.
    static int threadsAtWork();
    // The recognition engines the pools' threads hold now. Once the runs are
    // stopped, a thread lets its engine go as it leaves its task.
    static int enginesHeld();
    // Ends the time limit of every run under way now, as if each had reached
    // it: what a test does rather than wait a limit out.
    static void timeOutAll();

private:
    std::chrono::milliseconds m_timeLimit;
    QThreadPool *m_pool;
    StripWatch m_watch;
    LineWatch m_lineWatch;
};

} // namespace brisolt
