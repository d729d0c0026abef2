#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <chrono>

class QThreadPool;

namespace brisolt {

// Reads the text of one screenshot with Tesseract (English). Never fails for
// the caller: a file that is too large, cannot be decoded or takes too long
// gives the empty string. Every outcome is logged under "ocr".
class OCRService {
public:
    static constexpr qint64 maxFileSize = 20971520;
    static constexpr std::chrono::milliseconds defaultTimeLimit{25000};

    explicit OCRService(std::chrono::milliseconds timeLimit = defaultTimeLimit, QThreadPool *pool = nullptr);

    // Recognised lines joined by "\n", as the engine read them.
    QCoro::Task<QString> extractText(QString filePath) const;
    // The same as a future, for callers outside a coroutine. The result is
    // delivered exactly once: by the recognition or by the time limit.
    QFuture<QString> extractTextFuture(const QString &filePath) const;

private:
    std::chrono::milliseconds m_timeLimit;
    QThreadPool *m_pool;
};

} // namespace brisolt
