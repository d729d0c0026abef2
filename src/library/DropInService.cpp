#include "library/DropInService.h"

#include "app/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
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
QByteArray temporaryPath(const QDir &folder)
{
    const QString name = QStringLiteral(".brisolt-drop-%1.part").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return QFile::encodeName(folder.filePath(name));
}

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
    QByteArray temporary;
    Fd out;
    while (out.fd < 0) {
        temporary = temporaryPath(folder);
        out.fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out.fd < 0 && errno != EEXIST) {
            outcome.error = errnoText(errno);
            return outcome;
        }
    }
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

} // namespace brisolt
