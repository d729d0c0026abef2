#include "FolderReach.h"

#include "capture/FolderWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace brisolt {

namespace {

// Enough of the library's files to tell a renumbered drive from another one,
// and few enough to look at on the GUI thread.
constexpr int kSample = 100;

} // namespace

QString FolderReach::stateText(State state)
{
    switch (state) {
    case State::Reachable: return QStringLiteral("reachable");
    case State::Missing: return QStringLiteral("missing");
    case State::OtherFileSystem: return QStringLiteral("other_file_system");
    case State::Emptied: return QStringLiteral("emptied");
    }
    return {};
}

std::optional<quint64> FolderReach::deviceOf(const QString &path)
{
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || ::stat(encoded.constData(), &st) != 0)
        return std::nullopt;
    return quint64(st.st_dev);
}

QStringList FolderReach::storedFilesIn(const QSqlDatabase &library, const QString &folder, int limit)
{
    // Stored URLs are encoded the one way a local path encodes, so the rows
    // inside the folder are one range of the file index: from "<folder>/" up
    // to the next character after the slash.
    const QString prefix = QString::fromUtf8(QUrl::fromLocalFile(QDir::cleanPath(folder)).toEncoded()) + QLatin1Char('/');
    QString end = prefix;
    end.back() = QChar(u'/' + 1);
    QSqlQuery q(library);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(R"(SELECT "fileURL" FROM "Screenshot" WHERE "fileURL" >= ? AND "fileURL" < ? LIMIT ?)"));
    q.addBindValue(prefix);
    q.addBindValue(end);
    q.addBindValue(limit);
    QStringList paths;
    if (!q.exec())
        return paths;
    while (q.next())
        paths.append(QUrl::fromEncoded(q.value(0).toString().toUtf8()).toLocalFile());
    return paths;
}

bool FolderReach::holdsImageFile(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = path.isEmpty() ? nullptr : ::opendir(path.constData());
    if (!dir)
        return false;
    bool found = false;
    // The first one is enough: a folder of thousands is not read to its end.
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || !FolderWatcher::isImageFileName(QFile::decodeName(entry->d_name)))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

FolderReach FolderReach::judge(const QString &folder, std::optional<quint64> remembered, const DeviceOf &deviceOf,
                               const QSqlDatabase &library)
{
    FolderReach reach;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        reach.state = State::Missing;
        return reach;
    }
    reach.device = deviceOf(folder);
    const QStringList stored = storedFilesIn(library, folder, kSample);
    if (remembered && reach.device != remembered) {
        const bool ours = std::any_of(stored.cbegin(), stored.cend(), [](const QString &file) { return QFileInfo::exists(file); });
        // With no row from the folder nothing is at stake: a file system that
        // numbers its devices anew at each mount must not stop a new
        // library from being filled.
        if (!ours && !stored.isEmpty())
            reach.state = State::OtherFileSystem;
        return reach;
    }
    if (!stored.isEmpty() && !holdsImageFile(folder))
        reach.state = State::Emptied;
    return reach;
}

} // namespace brisolt
