/*
 * Starts screenshot readings on a thread pool and hands each back as a QFuture owned by a shared
 * OCRState. Each state is registered with Runs::shared(), which holds its deadline and can stop or
 * expire it. Oversized files go to a quick header check, and others go to recognise(). read() and
 * extractText() only await that future. The static members forward to the process-wide run and
 * counter state. Cut's code() and fromCode() turn a cut reading into compact JSON and back, and
 * fromCode() rejects anything inconsistent.
 */
#include "analysis/OCRService.h"

#include "analysis/AnalysisPool.h"
#include "analysis/PageScheduling.h"
#include "analysis/RecognitionEngines.h"
#include "analysis/RecognitionRuns.h"
#include "app/Log.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <memory>

namespace brisolt {

using namespace recognition;

OCRService::OCRService(std::chrono::milliseconds timeLimit, QThreadPool *pool, StripWatch watch, LineWatch lineWatch)
    : m_timeLimit(timeLimit)
    , m_pool(pool ? pool : analysisPool())
    , m_watch(std::move(watch))
    , m_lineWatch(std::move(lineWatch))
{
}

QFuture<Reading> OCRService::readFuture(const QString &filePath) const
{
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    // A missing file is not skipped here; it goes on to recognition like any other.
    const bool skipped = info.exists() && info.size() > maxFileSize;
    if (skipped)
        Log::info(Log::ocr(), QStringLiteral("skipped size_mb=%1 name=%2").arg(info.size() / 1048576).arg(Log::priv(name)));

    auto state = std::make_shared<OCRState>(name, m_timeLimit, m_watch, m_lineWatch);
    QFuture<Reading> future = state->future();
    const auto limit = m_timeLimit;
    // The deadline is fixed now, so time spent queued in the pool counts against the limit. When
    // Runs refuses the run after stopAll(), nothing is queued and the future is returned as it is.
    if (!Runs::shared().add(state, std::chrono::steady_clock::now() + limit)) {
        Log::info(Log::ocr(), QStringLiteral("not started at quit name=%1").arg(Log::priv(name)));
        return future;
    }
    QThreadPool *pool = m_pool;
    if (skipped) {
        // Not read for its size; but one too large to read at all says that
        // first, as its card does. Its headers are judged off this thread,
        // ahead of the strips of pages waiting.
        pool->start(
            [state, filePath] {
                // The time limit may already have ended the run before this task got a thread.
                // saidTooLarge() returning false means no too-large reading was given, so the
                // plain skipped result is delivered instead.
                if (!state->over() && !saidTooLarge(*state, filePath))
                    state->skip();
            },
            1);
        return future;
    }
    Log::info(Log::ocr(), QStringLiteral("start name=%1").arg(Log::priv(name)));
    // Shared so that the object recognise() uses by reference lives as long as the task holding
    // it.
    auto waiting = std::make_shared<WaitingPage>();
    pool->start([state, filePath, limit, pool, waiting] {
        const AtWork atWork;
        recognise(state, filePath, limit, pool, *waiting);
    });
    return future;
}

namespace {

QList<std::pair<int, int>> runsOf(const QList<int> &parts)
{
    QList<std::pair<int, int>> runs;
    for (const int part : parts) {
        // Assumes ascending parts, which is how partsOf() accepts them: [1,2,3,5,7,8] gives (1,3),
        // (5,5), (7,8).
        if (!runs.isEmpty() && runs.last().second + 1 == part)
            runs.last().second = part;
        else
            runs.append({part, part});
    }
    return runs;
}

QJsonArray jsonOf(const QList<int> &parts)
{
    QJsonArray array;
    for (const int part : parts)
        array.append(part);
    return array;
}

// Parts numbered from 1 to `count`, each after the one before; nothing when
// `value` is not such a list.
std::optional<QList<int>> partsOf(const QJsonValue &value, int count)
{
    if (!value.isArray())
        return std::nullopt;
    QList<int> parts;
    for (const QJsonValue part : value.toArray()) {
        // toInteger() gives 0 for a fraction such as 2.5, so it fails the lower bound. Duplicates
        // and descending numbers fail the order check: [2,2] and [3,1] are both rejected.
        const qint64 number = part.toInteger(0);
        if (!part.isDouble() || number < 1 || number > count || (!parts.isEmpty() && number <= parts.last()))
            return std::nullopt;
        parts.append(int(number));
    }
    return parts;
}

} // namespace

QList<std::pair<int, int>> OCRService::Cut::readRuns() const
{
    return runsOf(read);
}

QList<std::pair<int, int>> OCRService::Cut::partlyRuns() const
{
    return runsOf(partly);
}

QString OCRService::Cut::code() const
{
    // For example {"limitMs":25000,"parts":4,"read":[1,2]}.
    QJsonObject object{
        {QStringLiteral("limitMs"), qint64(limit.count())}, {QStringLiteral("parts"), this->parts}, {QStringLiteral("read"), jsonOf(read)}};
    // Absent when none: as cuts were kept before a part could be read in part.
    if (!partly.isEmpty())
        object.insert(QStringLiteral("partly"), jsonOf(partly));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<OCRService::Cut> OCRService::Cut::fromCode(const QString &code)
{
    // Text that is not a JSON object yields an empty object, which then fails the limitMs check.
    const QJsonObject object = QJsonDocument::fromJson(code.toUtf8()).object();
    const QJsonValue limit = object.value(QStringLiteral("limitMs"));
    const QJsonValue parts = object.value(QStringLiteral("parts"));
    // The limit must be a positive integer, and parts may be 0. With 0 parts, any listed part is
    // out of range, so read and partly must be empty.
    if (!limit.isDouble() || limit.toInteger(-1) <= 0 || !parts.isDouble() || parts.toInteger(-1) < 0)
        return std::nullopt;
    Cut cut{std::chrono::milliseconds(limit.toInteger()), int(parts.toInteger())};
    const std::optional<QList<int>> read = partsOf(object.value(QStringLiteral("read")), cut.parts);
    const QJsonValue partlyValue = object.value(QStringLiteral("partly"));
    // A missing "partly" means none. One that is present but malformed rejects the whole code.
    const std::optional<QList<int>> partly = partlyValue.isUndefined() ? QList<int>() : partsOf(partlyValue, cut.parts);
    if (!read || !partly)
        return std::nullopt;
    cut.read = *read;
    cut.partly = *partly;
    // A part is read whole or in part, not both.
    for (const int part : cut.partly) {
        if (cut.read.contains(part))
            return std::nullopt;
    }
    return cut;
}

void OCRService::stopAll()
{
    Runs::shared().stop();
}

int OCRService::threadsAtWork()
{
    return workingThreads().load();
}

int OCRService::enginesHeld()
{
    return heldEngines().load();
}

void OCRService::timeOutAll()
{
    Runs::shared().expireAll();
}

QCoro::Task<Reading> OCRService::read(QString filePath) const
{
    // filePath is taken by value so the coroutine frame keeps its own copy across the suspension.
    QFuture<Reading> future = readFuture(filePath);
    Reading reading = co_await future;
    co_return reading;
}

QCoro::Task<QString> OCRService::extractText(QString filePath) const
{
    QFuture<Reading> future = readFuture(filePath);
    Reading reading = co_await future;
    co_return reading.text;
}

} // namespace brisolt
