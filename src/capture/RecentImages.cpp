/*
 * Lists a folder's recent images. The folder watcher's name rule gives the candidates, and a date
 * reader gives each file's dates, statx by default. Files dated before the cutoff drop out, and
 * the rest are stably sorted newest first and cut to the limit. The optional stop flag is polled
 * before each file.
 */
#include "RecentImages.h"

#include "capture/FolderWatcher.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace brisolt {

namespace {

QDateTime fromTimestamp(const statx_timestamp &t)
{
    // Nanoseconds are truncated to whole milliseconds: tv_sec 1 with tv_nsec 999,900,000 gives
    // 1000 + 999 = 1999 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000, Qt::UTC);
}

} // namespace

FileDates readFileDates(const QString &path)
{
    FileDates dates;
    struct statx st {};
    const QByteArray encoded = QFile::encodeName(path);
    if (::statx(AT_FDCWD, encoded.constData(), 0, STATX_BTIME | STATX_MTIME, &st) != 0)
        return dates;
    // A birth time of exactly zero counts as none, so recentImages falls back to the modification
    // time for that file.
    if ((st.stx_mask & STATX_BTIME) && (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0))
        dates.created = fromTimestamp(st.stx_btime);
    if (st.stx_mask & STATX_MTIME)
        dates.modified = fromTimestamp(st.stx_mtime);
    return dates;
}

QList<QUrl> recentImages(const QUrl &folder, int limit, int days, const Clock &clock, const FileDateReader &dates,
                         const std::atomic<bool> *stop)
{
    const QString folderPath = folder.toLocalFile();
    if (folderPath.isEmpty() || limit <= 0)
        return {};
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    const QStringList names = FolderWatcher::regularImageNames(folderPath, nullptr, stop);
    // With days = 7 the cutoff is now minus 604,800,000 ms; a file dated exactly at the cutoff
    // stays, since only earlier dates are skipped.
    const qint64 cutoffMs = clock.nowMs() - qint64(days) * 86400 * 1000;

    struct Dated {
        QUrl url;
        qint64 ms;
    };
    QList<Dated> kept;
    for (const QString &name : names) {
        // Stopping drops everything gathered so far, so a partial list never comes back.
        if (stopped())
            return {};
        const QString path = QDir::cleanPath(folderPath + QLatin1Char('/') + name);
        const FileDates fileDates = dates(path);
        const std::optional<QDateTime> date = fileDates.created ? fileDates.created : fileDates.modified;
        if (!date || date->toMSecsSinceEpoch() < cutoffMs)
            continue; // without any date a file counts as from the distant past
        kept.append({QUrl::fromLocalFile(path), date->toMSecsSinceEpoch()});
    }
    // Stable, so files with equal milliseconds keep the order regularImageNames listed them in.
    std::stable_sort(kept.begin(), kept.end(), [](const Dated &a, const Dated &b) { return a.ms > b.ms; });

    QList<QUrl> urls;
    for (qsizetype i = 0; i < kept.size() && i < limit; ++i)
        urls.append(kept[i].url);
    return urls;
}

} // namespace brisolt
