#include "library/DropInService.h"

#include "app/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brisolt {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes on every road out.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// What a copy cut short by the program's end fails with.
constexpr int kCutShort = ECANCELED;

// Whether the copy may go on to its next chunk.
bool goOn(const WorkerPool *pool)
{
    if (!pool)
        return true;
#ifdef BRISOLT_DEVELOPER_SWITCHES
    // BRISOLT_DEVELOPER_COPY_PAUSE_MS=n: each chunk of a copy, once written,
    // is said and held n ms (less when the program ends), so a quit can be
    // placed while a copy is under way.
    static const int pauseMs = qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_COPY_PAUSE_MS");
    if (pauseMs > 0) {
        Log::info(Log::library(), QStringLiteral("drop copy chunk written"));
        pool->rest(pauseMs);
    }
#endif
    return !pool->stopping();
}

// Writes all of `in` to `out`; errno on failure, kCutShort when stopped.
int copyContents(int in, int out, const WorkerPool *pool)
{
    static constexpr size_t chunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[chunk]);
    for (;;) {
        if (pool && pool->stopping())
            return kCutShort;
        const ssize_t got = ::read(in, buffer.get(), chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(out, buffer.get() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
        if (!goOn(pool))
            return kCutShort;
    }
}

// A hidden name of our own in the folder: the watcher leaves dot files alone.
constexpr char kPartPrefix[] = ".brisolt-drop-";
constexpr char kPartSuffix[] = ".part";
constexpr int kPartHexDigits = 16;

QString temporaryName()
{
    return QString::fromLatin1(kPartPrefix)
        + QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), kPartHexDigits, 16, QLatin1Char('0'))
        + QString::fromLatin1(kPartSuffix);
}

// Whether `name` is a temporary copy's, exactly as temporaryName() makes them.
bool isPartName(const QByteArray &name)
{
    const qsizetype prefix = qsizetype(sizeof kPartPrefix - 1);
    const qsizetype suffix = qsizetype(sizeof kPartSuffix - 1);
    if (name.size() != prefix + kPartHexDigits + suffix || !name.startsWith(kPartPrefix) || !name.endsWith(kPartSuffix))
        return false;
    for (const char c : name.mid(prefix, kPartHexDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The temporary files this process's copies are writing, by name (the name
// alone is random enough to tell them, in whatever folder). A name is made,
// created and entered under the lock, and a tidy looks and removes under it,
// so no tidy takes a copy under way for one left by an earlier run.
struct PartsInUse {
    std::mutex mutex;
    QSet<QByteArray> names;
};

PartsInUse &partsInUse()
{
    // Never destroyed: a copy may still be leaving while statics go.
    static PartsInUse *parts = new PartsInUse;
    return *parts;
}

// A copy's temporary file, created free of any other, and its name given
// back when the copy is done with it.
struct Part {
    QByteArray path;
    QByteArray name;
    ~Part()
    {
        if (name.isEmpty())
            return;
        PartsInUse &parts = partsInUse();
        std::lock_guard lock(parts.mutex);
        parts.names.remove(name);
    }

    // The descriptor, or -1 with errno set.
    int create(const QDir &folder)
    {
        PartsInUse &parts = partsInUse();
        std::lock_guard lock(parts.mutex);
        for (;;) {
            const QString candidate = temporaryName();
            const QByteArray candidatePath = QFile::encodeName(folder.filePath(candidate));
            const int fd = ::open(candidatePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd >= 0) {
                path = candidatePath;
                name = candidate.toLatin1();
                parts.names.insert(name);
            }
            return fd;
        }
    }
};

// Gives the finished copy its name, never replacing a file there: 0, or
// errno (EEXIST when the name is taken).
int placeWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot rename without replacing: a second link
    // fails the same way on a taken name, then the temporary one goes.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

DropInService::DropInService(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<Outcome>>();
}

DropInService::~DropInService()
{
    m_tidy.stop();
    m_pool.stop();
}

DropInService &DropInService::shared()
{
    static DropInService service;
    return service;
}

QString DropInService::candidateName(const QString &fileName, int n)
{
    if (n <= 0)
        return fileName;
    // The extension is what follows the last dot; a leading dot (".notes") starts a name, not an extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && dot < fileName.size() - 1;
    const QString base = hasExtension ? fileName.left(dot) : fileName;
    const QString suffix = hasExtension ? fileName.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
}

DropInService::Outcome DropInService::copyInto(const QString &sourcePath, const QString &folderPath, const WorkerPool *pool)
{
    Outcome outcome;
    outcome.name = QFileInfo(sourcePath).fileName();
    // Non-blocking, so a named pipe dropped by mistake cannot hang the copy.
    Fd in{::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (in.fd < 0) {
        outcome.error = errnoText(errno);
        return outcome;
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) {
        outcome.error = errnoText(errno);
        return outcome;
    }
    if (S_ISDIR(st.st_mode)) {
        outcome.status = Outcome::SkippedFolder;
        return outcome;
    }
    if (!S_ISREG(st.st_mode)) {
        outcome.error = QCoreApplication::translate("DropInService", "Not a regular file");
        return outcome;
    }
    ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);

    const QDir folder(folderPath);
    Part part;
    Fd out{part.create(folder)};
    if (out.fd < 0) {
        outcome.error = errnoText(errno);
        return outcome;
    }
    const QByteArray &temporary = part.path;
    int error = copyContents(in.fd, out.fd, pool);
    if (error == 0 && ::close(std::exchange(out.fd, -1)) != 0)
        error = errno;
    for (int n = 0; error == 0; ++n) {
        const QString name = candidateName(outcome.name, n);
        error = placeWithoutReplacing(temporary, QFile::encodeName(folder.filePath(name)));
        if (error == EEXIST) {
            error = 0;
            continue;
        }
        if (error == 0) {
            outcome.status = Outcome::Copied;
            outcome.copiedAs = name;
            return outcome;
        }
    }
    // The temporary file is ours alone and was never taken in: it goes.
    ::unlink(temporary.constData());
    outcome.error =
        error == kCutShort ? QCoreApplication::translate("DropInService", "Cut short: the program is ending") : errnoText(error);
    return outcome;
}

QList<DropInService::Outcome> DropInService::copyAll(const QList<QUrl> &urls, const QString &folderPath, const WorkerPool *pool)
{
    QList<Outcome> outcomes;
    for (const QUrl &url : urls) {
        if (pool && pool->stopping())
            break;
        Outcome outcome;
        if (url.isLocalFile()) {
            outcome = copyInto(url.toLocalFile(), folderPath, pool);
        } else {
            outcome.name = url.fileName();
            outcome.error = QCoreApplication::translate("DropInService", "Not a local file");
        }
        if (outcome.status == Outcome::Failed)
            Log::error(Log::library(), QStringLiteral("drop copy failed name=%1 err=%2").arg(Log::priv(outcome.name), outcome.error));
        else if (outcome.status == Outcome::SkippedFolder)
            Log::info(Log::library(), QStringLiteral("drop skipped folder name=%1").arg(Log::priv(outcome.name)));
        outcomes.append(outcome);
    }
    return outcomes;
}

bool DropInService::drop(const QList<QUrl> &urls, const QUrl &folder)
{
    if (urls.isEmpty())
        return false;
    if (folder.isEmpty())
        return true;
    const QString folderPath = folder.toLocalFile();
    // The destructor stops the pool, so the service outlives every copy; a
    // report still queued when it goes is dropped with it. Once the program
    // has ended its pools, nothing is copied any more.
    m_pool.start([this, urls, folderPath] {
        const QList<Outcome> outcomes = copyAll(urls, folderPath, &m_pool);
        QMetaObject::invokeMethod(
            this, [this, outcomes] { Q_EMIT finished(outcomes); }, Qt::QueuedConnection);
    });
    return true;
}

void DropInService::waitForDone()
{
    m_pool.waitForDone();
}

int DropInService::removeLeftPartsIn(const QString &folderPath, const WorkerPool *pool)
{
    // The folder itself may be a link the user chose; what is in it is not followed.
    const int dirFd = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return -1;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return -1;
    }
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    int removed = 0;
    PartsInUse &parts = partsInUse();
    while (const dirent *entry = ::readdir(dir)) {
        if (pool && pool->stopping())
            break;
        const QByteArray name(entry->d_name);
        if (!isPartName(name))
            continue;
        std::lock_guard lock(parts.mutex);
        if (parts.names.contains(name))
            continue;
        struct stat st {};
        // Never a link, a folder or a device of that name; unlink removes
        // the entry itself, never what a link points to.
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(dirFd, name.constData(), 0) == 0)
            ++removed;
    }
    return removed;
}

void DropInService::removeLeftParts(const QUrl &folder)
{
    if (folder.isEmpty() || !folder.isLocalFile())
        return;
    const QString folderPath = folder.toLocalFile();
    // Listing a large folder takes a while: not on the GUI thread.
    m_tidy.start([this, folderPath] {
        const int removed = removeLeftPartsIn(folderPath, &m_tidy);
        if (removed < 0)
            Log::info(Log::library(), QStringLiteral("left drop copies not looked for: folder unreadable"));
        else
            Log::info(Log::library(), QStringLiteral("left drop copies removed count=%1").arg(removed));
    });
}

} // namespace brisolt
