#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <QList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <optional>

namespace brisolt {

// The dates of one file as the file system keeps them.
struct FileDates {
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
};
using FileDateReader = std::function<FileDates(const QString &path)>;

// Birth time when the file system records one, and the modification time.
FileDates readFileDates(const QString &path);

// The image files already in a folder (the watcher's rule: regular, not hidden,
// one of the five extensions in any letter case; not in subfolders), newest
// first by creation date, or by modification date for a file without one,
// keeping those dated within the last `days` days, at most `limit` of them.
// Files with equal dates keep the listing's order. Never fails: a missing or
// unreadable folder gives an empty list. A folder of many files takes long:
// once `stop` is set (the program is ending) it gives up between two files,
// with an empty list.
QList<QUrl> recentImages(const QUrl &folder, int limit, int days, const Clock &clock = Clock::system(),
                         const FileDateReader &dates = readFileDates, const std::atomic<bool> *stop = nullptr);

} // namespace brisolt
