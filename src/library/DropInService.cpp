#include "library/DropInService.h"

#include "app/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRunnable>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes all of `in` to `out`; errno on failure.
int copyContents(int in, int out)
{
    static constexpr size_t chunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[chunk]);
    for (;;) {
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
    }
}

} // namespace

DropInService::DropInService(QObject *parent)
    : QObject(parent)
{
    // One drop after another, in the order they were made.
    m_pool.setMaxThreadCount(1);
    qRegisterMetaType<QList<Outcome>>();
}

DropInService::~DropInService()
{
    m_pool.waitForDone();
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

DropInService::Outcome DropInService::copyInto(const QString &sourcePath, const QString &folderPath)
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
    for (int n = 0;; ++n) {
        const QString name = candidateName(outcome.name, n);
        const QByteArray target = QFile::encodeName(folder.filePath(name));
        Fd out{::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
        if (out.fd < 0) {
            if (errno == EEXIST)
                continue;
            outcome.error = errnoText(errno);
            return outcome;
        }
        int error = copyContents(in.fd, out.fd);
        if (error == 0 && ::close(out.fd) != 0)
            error = errno;
        out.fd = error == 0 ? -1 : out.fd;
        if (error != 0) {
            // The half-written file is ours alone: it goes, before it is closed,
            // so the watcher never sees it finished.
            ::unlink(target.constData());
            outcome.error = errnoText(error);
            return outcome;
        }
        outcome.status = Outcome::Copied;
        outcome.copiedAs = name;
        return outcome;
    }
}

QList<DropInService::Outcome> DropInService::copyAll(const QList<QUrl> &urls, const QString &folderPath)
{
    QList<Outcome> outcomes;
    for (const QUrl &url : urls) {
        Outcome outcome;
        if (url.isLocalFile()) {
            outcome = copyInto(url.toLocalFile(), folderPath);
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
    // The destructor waits for the pool, so the service outlives every copy;
    // a report still queued when it goes is dropped with it.
    m_pool.start([this, urls, folderPath] {
        const QList<Outcome> outcomes = copyAll(urls, folderPath);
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
