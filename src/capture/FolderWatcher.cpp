#include "FolderWatcher.h"

#include "app/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace brisolt {

namespace {

// Entry changes of the folder, the writes that tell when a new file is
// complete, and the end of the watch itself.
constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
    | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr quint32 kEntryChange = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_Q_OVERFLOW;

} // namespace

// Owns the inotify descriptor and the thread that reads it. The thread only
// reads and forwards; everything else happens on the watcher's thread. It is
// joined before the watcher goes, so it never posts to a dead object.
class FolderWatcher::Reader {
public:
    Reader(FolderWatcher *watcher, int inotifyFd, int wakeFd)
        : m_inotify(inotifyFd), m_wake(wakeFd), m_thread([this, watcher] { run(watcher); })
    {
    }

    ~Reader()
    {
        const quint64 one = 1;
        if (::write(m_wake, &one, sizeof one) < 0) {
            // The thread then ends at its next wake-up; nothing more to do.
        }
        m_thread.join();
        ::close(m_inotify);
        ::close(m_wake);
    }

private:
    void run(FolderWatcher *watcher)
    {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents)
                return; // stop asked for
            QList<RawEvent> events;
            bool ended = false;
            for (;;) {
                const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (errno != EAGAIN)
                        ended = true;
                    break;
                }
                if (n == 0)
                    break;
                for (char *p = buffer; p < buffer + n;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(p);
                    if (event->mask & IN_IGNORED)
                        ended = true; // the kernel dropped the watch: folder deleted or unmounted
                    else
                        events.append({event->mask, event->len ? QString::fromLocal8Bit(event->name) : QString()});
                    p += sizeof(inotify_event) + event->len;
                }
            }
            if (!events.isEmpty())
                QMetaObject::invokeMethod(watcher, [watcher, events] { watcher->handleRawEvents(events); }, Qt::QueuedConnection);
            if (ended) {
                QMetaObject::invokeMethod(watcher, [watcher] { watcher->handleCancel(); }, Qt::QueuedConnection);
                return;
            }
        }
        QMetaObject::invokeMethod(watcher, [watcher] { watcher->handleCancel(); }, Qt::QueuedConnection);
    }

    int m_inotify;
    int m_wake;
    std::thread m_thread;
};

QString FolderWatcher::couldNotOpenFolderText()
{
    return QStringLiteral("Could not open folder");
}

bool FolderWatcher::isImageFileName(const QString &fileName)
{
    static const QStringList extensions = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                           QStringLiteral("heic"), QStringLiteral("tiff")};
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && extensions.contains(fileName.mid(dot + 1).toLower());
}

FolderWatcher::FolderWatcher(QUrl folder, NewFileHandler onNewFile, Reporting reporting, QObject *parent)
    : QObject(parent), m_url(std::move(folder)), m_onNewFile(std::move(onNewFile)), m_reporting(std::move(reporting))
{
    m_clock.start();
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(settleMs);
    connect(&m_coalesce, &QTimer::timeout, this, &FolderWatcher::handleEvent);
    m_pendingTick.setInterval(settleMs);
    connect(&m_pendingTick, &QTimer::timeout, this, &FolderWatcher::checkPending);
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

QList<QUrl> FolderWatcher::listImages() const
{
    const QString folder = m_url.toLocalFile();
    QList<QUrl> images;
    if (folder.isEmpty())
        return images;
    // Files only (no folders, devices or sockets), hidden entries left out.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &name : names) {
        if (isImageFileName(name))
            images.append(QUrl::fromLocalFile(QDir::cleanPath(folder + QLatin1Char('/') + name)));
    }
    return images;
}

bool FolderWatcher::start(QString *error)
{
    const QList<QUrl> initial = listImages();
    m_knownFiles = QSet<QUrl>(initial.begin(), initial.end());
    m_stopRequested = false;

    const QByteArray path = QFile::encodeName(m_url.toLocalFile());
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const bool watched = inotifyFd >= 0 && wakeFd >= 0 && !path.isEmpty()
        && ::inotify_add_watch(inotifyFd, path.constData(), kWatchMask) >= 0;
    if (!watched) {
        if (inotifyFd >= 0)
            ::close(inotifyFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
        const QString description = couldNotOpenFolderText();
        if (m_reporting.startFailed)
            m_reporting.startFailed(description);
        if (error)
            *error = description;
        return false;
    }
    m_reader = std::make_unique<Reader>(this, inotifyFd, wakeFd);
    return true;
}

void FolderWatcher::stop()
{
    m_stopRequested = true;
    m_reader.reset();
    m_coalesce.stop();
}

void FolderWatcher::handleRawEvents(const QList<RawEvent> &events)
{
    const qint64 now = m_clock.elapsed();
    bool entriesChanged = false;
    for (const RawEvent &event : events) {
        if (event.mask & kEntryChange)
            entriesChanged = true;
        if (event.name.isEmpty() || !isImageFileName(event.name))
            continue;
        if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            m_activity.remove(event.name);
            continue;
        }
        Activity &activity = m_activity[event.name];
        activity.lastMs = now;
        if (event.mask & (IN_CREATE | IN_MODIFY))
            activity.closed = false;
        if (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
            activity.closed = true;
    }
    if (entriesChanged && !m_coalesce.isActive() && !m_stopRequested)
        m_coalesce.start();
}

void FolderWatcher::handleEvent()
{
    const QList<QUrl> listing = listImages();
    const QSet<QUrl> current(listing.begin(), listing.end());
    const QSet<QUrl> added = current - m_knownFiles;
    m_knownFiles = current;

    Log::info(Log::watcher(), QStringLiteral("fired total=%1 new=%2").arg(current.size()).arg(added.size()));
    if (!added.isEmpty()) {
        QStringList names;
        for (const QUrl &url : added)
            names << url.fileName();
        Log::info(Log::watcher(), QStringLiteral("new files=%1").arg(Log::priv(names.join(QStringLiteral(", ")))));
    }

    const qint64 now = m_clock.elapsed();
    for (const QUrl &url : added) {
        const QString name = url.fileName();
        if (!m_activity.contains(name))
            m_activity.insert(name, Activity{false, now});
        m_pending.insert(name, Pending{url, -1});
    }
    // Only the files still waiting need their write history.
    for (auto it = m_activity.begin(); it != m_activity.end();) {
        if (!m_pending.contains(it.key()) && now - it->lastMs > idleCompleteMs)
            it = m_activity.erase(it);
        else
            ++it;
    }
    if (!m_pending.isEmpty() && !m_pendingTick.isActive())
        m_pendingTick.start();
}

void FolderWatcher::checkPending()
{
    const qint64 now = m_clock.elapsed();
    QList<QUrl> ready;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const QFileInfo info(it->url.toLocalFile());
        if (!info.isFile()) {
            it = m_pending.erase(it); // gone again before it was complete
            continue;
        }
        const qint64 size = info.size();
        const Activity activity = m_activity.value(it.key());
        const qint64 quietMs = now - activity.lastMs;
        const bool settled = size == it->lastSize;
        // After stop() no more close events can come: only a file already seen
        // closed can still be known to be complete.
        const bool complete = activity.closed ? quietMs >= settleMs : (!m_stopRequested && quietMs >= idleCompleteMs);
        if (complete && settled) {
            ready.append(it->url);
            m_activity.remove(it.key());
            it = m_pending.erase(it);
            continue;
        }
        if (m_stopRequested && !activity.closed) {
            it = m_pending.erase(it);
            continue;
        }
        it->lastSize = size;
        ++it;
    }
    if (m_pending.isEmpty())
        m_pendingTick.stop();
    // A receiver may stop and drop the watcher from inside the callback.
    const QPointer<FolderWatcher> alive(this);
    for (const QUrl &url : ready) {
        if (!alive)
            return;
        if (m_onNewFile)
            m_onNewFile(url);
    }
}

void FolderWatcher::handleCancel()
{
    // The reader has ended on its own; release its descriptors.
    m_reader.reset();
    if (m_stopRequested)
        return;
    Log::error(Log::watcher(), QStringLiteral("watcher cancelled unexpectedly"));
    if (m_reporting.unexpectedStop)
        m_reporting.unexpectedStop(QStringLiteral("FolderWatcher inotify watch cancelled without an explicit stop()"));
}

} // namespace brisolt
