/*
 * Stores every Qt log message in one process-wide list behind a mutex, since messages can come
 * from any thread. A sink clears that list and installs record when it is built, and restores the
 * earlier handler when it is destroyed. Queries copy the list under the lock and filter the copy.
 */
#include "RecordingLogSink.h"

#include <QMutex>
#include <QStringList>

namespace brisolt::test {

namespace {
QMutex mutex;
QList<RecordingLogSink::Entry> recorded;

void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker lock(&mutex);
    // Messages without a category are filed as "default". They are not passed on to the earlier
    // handler.
    recorded.append({QString::fromLatin1(context.category ? context.category : "default"), type, message});
}
} // namespace

RecordingLogSink::RecordingLogSink()
{
    clear();
    m_previous = qInstallMessageHandler(record);
}

RecordingLogSink::~RecordingLogSink()
{
    qInstallMessageHandler(m_previous);
}

QList<RecordingLogSink::Entry> RecordingLogSink::entries() const
{
    QMutexLocker lock(&mutex);
    return recorded;
}

QStringList RecordingLogSink::messages(const QString &categorySuffix) const
{
    QStringList out;
    for (const Entry &e : entries()) {
        if (categorySuffix.isEmpty() || e.category.endsWith(categorySuffix))
            out << e.message;
    }
    return out;
}

bool RecordingLogSink::contains(const QString &fragment) const
{
    return count(fragment) > 0;
}

int RecordingLogSink::count(const QString &fragment) const
{
    int n = 0;
    // An entry counts once, however often the fragment occurs in it.
    for (const Entry &e : entries())
        n += e.message.contains(fragment) ? 1 : 0;
    return n;
}

void RecordingLogSink::clear()
{
    QMutexLocker lock(&mutex);
    recorded.clear();
}

} // namespace brisolt::test
