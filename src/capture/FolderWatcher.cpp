#include "FolderWatcher.h"

#include "app/Log.h"
#include "capture/ImageCompleteness.h"
#include "platform/WorkerPool.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>

#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisolt {

namespace {

// Entry changes of the folder, the writes that tell when a new file is
// complete, and the end of the watch itself.
constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVE_SELF
    | IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr quint32 kEntryChange = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_Q_OVERFLOW;
// What only a listing can tell after: events were lost, or the folder itself moved.
constexpr quint32 kNeedsListing = IN_MOVE_SELF | IN_Q_OVERFLOW;
constexpr quint32 kEntryAdded = IN_CREATE | IN_MOVED_TO;
constexpr quint32 kEntryRemoved = IN_DELETE | IN_MOVED_FROM;

} // namespace

// Owns the inotify descriptor and the thread that reads it. The thread reads
// the first listing once the watch is in place, then only reads events and
// forwards them; everything else happens on the watcher's thread. It is joined
// before the watcher goes, so it never posts to a dead object.
class FolderWatcher::Reader {
public:
    Reader(FolderWatcher *watcher, int inotifyFd, int wakeFd, QString folder)
        : m_inotify(inotifyFd)
        , m_wake(wakeFd)
        , m_folder(QFile::encodeName(folder))
        , m_thread([this, watcher, folder] { run(watcher, folder); })
    {
    }

    ~Reader()
    {
        m_stopping = true;
        const quint64 one = 1;
        if (::write(m_wake, &one, sizeof one) < 0) {
            // The thread then ends at its next wake-up; nothing more to do.
        }
        m_thread.join();
        ::close(m_inotify);
        ::close(m_wake);
    }

private:
    // Reads what is queued on the descriptor; true when the watch has ended.
    bool readEvents(QList<RawEvent> &events)
    {
        alignas(inotify_event) char buffer[64 * 1024];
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
                    events.append(describe(*event));
                p += sizeof(inotify_event) + event->len;
            }
        }
        return ended;
    }

    // An entry that appeared is looked at here, on its own, as the listing
    // would: whether it is a regular, visible file with an image name, or a
    // name that is not valid UTF-8.
    RawEvent describe(const inotify_event &event) const
    {
        const QByteArray raw = event.len ? QByteArray(event.name) : QByteArray();
        RawEvent described;
        described.mask = event.mask;
        described.name = QFile::decodeName(raw);
        if (!(event.mask & kEntryAdded) || (event.mask & IN_ISDIR) || raw.isEmpty() || raw.startsWith('.')
            || !isImageFileName(described.name))
            return described;
        if (QFile::encodeName(described.name) != raw) {
            described.undecodable = raw;
            return described;
        }
        // lstat: a link is never followed, whatever it points at.
        struct stat st {};
        described.regularImage = ::lstat((m_folder + '/' + raw).constData(), &st) == 0 && S_ISREG(st.st_mode);
        return described;
    }

    // Posts in order: the watcher sees the first listing before any event.
    bool forward(FolderWatcher *watcher, const QList<RawEvent> &events, bool ended)
    {
        if (!events.isEmpty())
            QMetaObject::invokeMethod(
                watcher, [watcher, events] { watcher->handleRawEvents(events); }, Qt::QueuedConnection);
        if (ended)
            QMetaObject::invokeMethod(
                watcher, [watcher] { watcher->handleCancel(); }, Qt::QueuedConnection);
        return ended;
    }

    void run(FolderWatcher *watcher, const QString &folder)
    {
        // The watch is already in place, so a file that arrives while the
        // listing is read has its event queued: whatever was created or moved
        // in by then is new, also when the listing already holds it.
        const Listing first = readListing(folder, &m_stopping);
        if (m_stopping)
            return;
        QList<RawEvent> meanwhile;
        const bool endedEarly = readEvents(meanwhile);
        // The set is built here too: for a large folder that is work the GUI
        // thread should not do.
        QSet<QString> known(first.names.cbegin(), first.names.cend());
        for (const RawEvent &event : meanwhile) {
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && !event.name.isEmpty())
                known.remove(event.name);
        }
        const QList<QByteArray> undecodable = first.undecodable;
        QMetaObject::invokeMethod(
            watcher, [watcher, known, undecodable] { watcher->handleFirstListing(known, undecodable); }, Qt::QueuedConnection);
        if (forward(watcher, meanwhile, endedEarly))
            return;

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
            const bool ended = readEvents(events);
            if (forward(watcher, events, ended))
                return;
        }
        QMetaObject::invokeMethod(
            watcher, [watcher] { watcher->handleCancel(); }, Qt::QueuedConnection);
    }

    int m_inotify;
    int m_wake;
    QByteArray m_folder;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

QString FolderWatcher::couldNotOpenFolderText()
{
    return QStringLiteral("Could not open folder");
}

bool FolderWatcher::isImageFileName(const QString &fileName)
{
    static const QStringList extensions = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"),
                                           QStringLiteral("tiff")};
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && extensions.contains(fileName.mid(dot + 1).toLower());
}

FolderWatcher::Listing FolderWatcher::readListing(const QString &folder, const std::atomic<bool> *cancel)
{
    Listing listing;
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty())
        return listing;
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return listing;
    while (const dirent *entry = ::readdir(dir)) {
        if (cancel && *cancel)
            break;
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue; // hidden, and the two dot entries
        const QString name = QFile::decodeName(raw);
        if (!isImageFileName(name))
            continue;
        // lstat: a link is never followed, whatever it points at.
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        }
        if (!regular)
            continue;
        if (QFile::encodeName(name) != raw) {
            listing.undecodable.append(raw);
            continue;
        }
        listing.names.append(name);
    }
    ::closedir(dir);
    return listing;
}

void FolderWatcher::logUndecodable(const QList<QByteArray> &names, QSet<QByteArray> *logged)
{
    for (const QByteArray &raw : names) {
        if (logged && logged->contains(raw))
            continue;
        Log::error(Log::watcher(),
                   QStringLiteral("skipped file whose name is not valid UTF-8 name=%1").arg(Log::priv(QString::fromUtf8(raw))));
        if (logged)
            logged->insert(raw);
    }
}

QStringList FolderWatcher::regularImageNames(const QString &folder, QSet<QByteArray> *logged, const std::atomic<bool> *cancel)
{
    Listing listing = readListing(folder, cancel);
    logUndecodable(listing.undecodable, logged);
    return listing.names;
}

// The quick looks waiting for a worker, and the way back to the watcher for
// their verdicts. The watcher lets go of it at its end, under the mutex, so
// that no worker posts to it after.
struct FolderWatcher::QuickLooks {
    struct Look {
        quint64 id = 0;
        QString name;
        QString path;
        std::shared_ptr<std::atomic<qint64>> began;
    };
    std::mutex mutex;
    std::deque<Look> waiting;
    FolderWatcher *owner = nullptr;
    QElapsedTimer clock; // the watcher's

    // Runs `call` on the watcher's thread, unless the watcher has gone.
    void post(std::function<void(FolderWatcher &)> call)
    {
        std::lock_guard lock(mutex);
        if (owner)
            QMetaObject::invokeMethod(
                owner, [watcher = owner, call = std::move(call)] { call(*watcher); }, Qt::QueuedConnection);
    }
};

FolderWatcher::FolderWatcher(QUrl folder, NewFileHandler onNewFile, Reporting reporting, QObject *parent)
    : QObject(parent)
    , m_url(std::move(folder))
    , m_onNewFile(std::move(onNewFile))
    , m_reporting(std::move(reporting))
{
    m_clock.start();
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(coalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &FolderWatcher::handleEvent);
    m_check.setSingleShot(true);
    connect(&m_check, &QTimer::timeout, this, &FolderWatcher::checkPending);
    m_aging.setSingleShot(true);
    connect(&m_aging, &QTimer::timeout, this, [this] {
        startJudgements();
        ready({}); // a look that turned long leaves no quick look to wait for
    });
    m_handOn.setSingleShot(true);
    connect(&m_handOn, &QTimer::timeout, this, [this] { ready({}); });
    m_judge = [](const QString &path) { return imageCompleteness(path); };
    m_looks = std::make_shared<QuickLooks>();
    m_looks->owner = this;
    m_looks->clock = m_clock;
}

FolderWatcher::~FolderWatcher()
{
    stop();
    std::lock_guard lock(m_looks->mutex);
    m_looks->owner = nullptr;
    m_looks->waiting.clear();
}

bool FolderWatcher::start(QString *error)
{
    m_stopRequested = false;
    m_firstListingDone = false;

    const QByteArray path = QFile::encodeName(m_url.toLocalFile());
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const bool watched =
        inotifyFd >= 0 && wakeFd >= 0 && !path.isEmpty() && ::inotify_add_watch(inotifyFd, path.constData(), kWatchMask) >= 0;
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
    m_reader = std::make_unique<Reader>(this, inotifyFd, wakeFd, m_url.toLocalFile());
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
    bool contentChanged = false;
    for (const RawEvent &event : events) {
        if (event.mask & (IN_DELETE_SELF | IN_UNMOUNT))
            m_folderGone = true;
        if (event.mask & kEntryChange)
            entriesChanged = true;
        if (event.mask & kNeedsListing)
            m_needsListing = true;
        else if ((event.mask & (kEntryAdded | kEntryRemoved)) && !event.name.isEmpty())
            m_entryEvents.append(event);
        const auto pending = m_pending.find(event.name);
        if (event.name.isEmpty() || pending == m_pending.end())
            continue; // a file not taken yet is judged once its burst is looked at
        if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            m_pending.erase(pending);
            contentChanged = true; // files found whole after it may have waited for it
            continue;
        }
        pending->dirty = true;
        pending->lastChangeMs = now;
        pending->changedWhileJudged = pending->judging != 0;
        contentChanged = true;
    }
    if (entriesChanged && !m_coalesce.isActive() && !m_stopRequested)
        m_coalesce.start();
    if (contentChanged)
        scheduleCheck(0);
}

void FolderWatcher::handleFirstListing(const QSet<QString> &known, const QList<QByteArray> &undecodable)
{
    if (!m_reader)
        return;
    logUndecodable(undecodable, &m_loggedUndecodable);
    m_knownFiles = known;
    m_firstListingDone = true;
    // A file that arrived meanwhile is listed again by the burst its own
    // events start, which the reader passes on right after this listing.
    if (m_listAgain) {
        m_listAgain = false;
        handleEvent();
    }
}

namespace {

// Listings of the watched folder, one at a time, never behind content checks.
WorkerPool &listingPool()
{
    static WorkerPool pool("folder listing");
    return pool;
}

} // namespace

void FolderWatcher::handleEvent()
{
    if (!m_reader)
        return; // the watch has ended: whatever is at the path now is not ours
    if (!m_firstListingDone || m_listing) {
        m_listAgain = true; // listed again once the running listing is in
        m_entryEvents.clear();
        return;
    }
    if (!m_needsListing) {
        applyEntryEvents();
        return;
    }
    // Only a listing tells what is there now; it makes the gathered events moot.
    m_needsListing = false;
    m_entryEvents.clear();
    m_listing = true;
    const QString folder = m_url.toLocalFile();
    // The comparison with the last listing is made on the worker too; the
    // known names are not changed while it runs.
    const QSet<QString> known = m_knownFiles;
    // The watcher may be gone when the listing ends: its result then goes nowhere.
    auto *watch = new QFutureWatcher<Relisting>(this);
    connect(watch, &QFutureWatcherBase::finished, this, [this, watch] {
        watch->deleteLater();
        m_listing = false;
        listed(watch->result());
        if (m_listAgain && m_reader) {
            m_listAgain = false;
            m_needsListing = true;
            handleEvent();
        }
    });
    watch->setFuture(listingPool().run([folder, known] {
        // A listing cut short by the program's end goes nowhere.
        Listing listing = readListing(folder, &listingPool().stopFlag());
        Relisting result;
        result.undecodable = std::move(listing.undecodable);
        for (const QString &name : std::as_const(listing.names)) {
            if (!known.contains(name))
                result.added.append(name);
        }
        result.current = QSet<QString>(listing.names.cbegin(), listing.names.cend());
        return result;
    }));
}

void FolderWatcher::listed(const Relisting &listing)
{
    if (!m_reader)
        return;
    logUndecodable(listing.undecodable, &m_loggedUndecodable);
    m_knownFiles = listing.current;
    takeNew(listing.added);
}

void FolderWatcher::applyEntryEvents()
{
    const QList<RawEvent> events = std::exchange(m_entryEvents, {});
    QStringList added;
    QList<QByteArray> undecodable;
    for (const RawEvent &event : events) {
        if (event.mask & kEntryRemoved) {
            m_knownFiles.remove(event.name);
            added.removeAll(event.name);
        } else if (!event.undecodable.isEmpty()) {
            undecodable.append(event.undecodable);
        } else if (event.regularImage && !m_knownFiles.contains(event.name)) {
            // A file moved over a known one is that file changed, not a new one.
            m_knownFiles.insert(event.name);
            added.append(event.name);
        }
    }
    logUndecodable(undecodable, &m_loggedUndecodable);
    takeNew(added);
}

void FolderWatcher::takeNew(const QStringList &added)
{
    Log::info(Log::watcher(), QStringLiteral("fired total=%1 new=%2").arg(m_knownFiles.size()).arg(added.size()));
    if (added.isEmpty())
        return;
    Log::info(Log::watcher(), QStringLiteral("new files=%1").arg(Log::priv(added.join(QStringLiteral(", ")))));

    const qint64 now = m_clock.elapsed();
    const QString folder = m_url.toLocalFile();
    for (const QString &name : added) {
        Pending file;
        file.url = QUrl::fromLocalFile(QDir::cleanPath(folder + QLatin1Char('/') + name));
        file.lastChangeMs = now;
        file.arrival = ++m_lastId;
        m_pending.insert(name, file);
    }
    scheduleCheck(0);
}

void FolderWatcher::scheduleCheck(int delayMs)
{
    if (m_check.isActive() && m_check.remainingTime() <= delayMs)
        return;
    m_check.start(delayMs);
}

namespace {

// Size and modification time without following a link; nothing for anything
// but a regular file.
std::optional<std::pair<qint64, qint64>> regularFileStamp(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::make_pair(qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

// Content checks read files, which may be slow to answer: never on the GUI thread,
// and not behind long work in the shared pool. The watcher itself keeps to
// its lanes, so that the pool never queues a judgement behind another.
WorkerPool &judgingPool()
{
    static WorkerPool pool("folder judging", FolderWatcher::quickLane + FolderWatcher::longLane);
    return pool;
}

// How often files still waiting are looked at without an event: changes made
// over a network file system, and the end of the wait for a file left incomplete.
constexpr int kIdleLookMs = 250;

} // namespace

void FolderWatcher::checkPending()
{
    const qint64 now = m_clock.elapsed();
    QList<Whole> taken;
    bool waiting = false; // for a change, or for the wait to run out
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->judging) {
            ++it; // looked at again once its judgement is in
            continue;
        }
        const auto stamp = regularFileStamp(it->url.toLocalFile());
        if (!stamp) {
            it = m_pending.erase(it); // gone again, or no longer a plain file
            continue;
        }
        if (stamp->first != it->size || stamp->second != it->modifiedNs) {
            if (it->size >= 0)
                it->lastChangeMs = now;
            it->size = stamp->first;
            it->modifiedNs = stamp->second;
            it->dirty = true;
        }
        if (!it->dirty && now - it->lastChangeMs >= m_incompleteWaitMs) {
            Log::info(Log::watcher(),
                      QStringLiteral("taking incomplete file as it is name=%1 size=%2").arg(Log::priv(it.key())).arg(it->size));
            taken.append({it->arrival, it->url});
            it = m_pending.erase(it);
            continue;
        }
        waiting = waiting || !it->dirty;
        ++it;
    }
    startJudgements();
    if (waiting)
        scheduleCheck(kIdleLookMs);
    ready(taken);
}

void FolderWatcher::startJudgements()
{
    const qint64 now = m_clock.elapsed();
    int queued = 0; // quick looks no worker has begun
    int stuck = 0;  // quick looks begun longJudgementMs ago or more
    int slow = 0;
    qint64 nextAging = -1;
    for (const Judgement &judgement : std::as_const(m_judgements)) {
        if (judgement.longLane) {
            ++slow;
            continue;
        }
        const qint64 began = judgement.began->load();
        // One not begun yet is looked at again once it may have run long.
        const qint64 left = began < 0 ? m_longJudgementMs : m_longJudgementMs - (now - began);
        if (left <= 0) {
            ++stuck;
            ++slow;
        } else {
            queued += began < 0;
            nextAging = nextAging < 0 ? left : std::min(nextAging, left);
        }
    }
    // Files to look at in arrival order; those for the long lane apart, the
    // ones never judged there before first, the newest first.
    QList<std::pair<quint64, QString>> looks;
    QList<std::tuple<bool, quint64, QString>> longOnes;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (!it->dirty || it->judging)
            continue;
        if (it->tookLong)
            longOnes.append({it->judgedLong, ~it->arrival, it.key()});
        else
            looks.append({it->arrival, it.key()});
    }
    std::sort(looks.begin(), looks.end());
    std::sort(longOnes.begin(), longOnes.end());
    for (const auto &[arrival, name] : std::as_const(looks)) {
        startJudgement(name, m_pending[name], false);
        ++queued;
        nextAging = nextAging < 0 ? m_longJudgementMs : std::min<qint64>(nextAging, m_longJudgementMs);
    }
    // Workers for the quick looks, beside those stuck on a look that ran
    // long; never more at once than the lanes hold.
    const int most = quickLane + longLane;
    const int longRunning = slow - stuck;
    while (queued > 0 && m_quickWorkers - stuck < quickLane && m_quickWorkers + longRunning < most && startQuickWorker())
        --queued;
    for (const auto &[before, order, name] : std::as_const(longOnes)) {
        if (slow >= longLane || m_quickWorkers + slow - stuck >= most)
            break;
        startJudgement(name, m_pending[name], true);
        ++slow;
    }
    // A look that runs long leaves the quick lane to the files behind it.
    if (nextAging >= 0)
        m_aging.start(int(nextAging));
    else
        m_aging.stop();
}

void FolderWatcher::startJudgement(const QString &name, Pending &file, bool longLane)
{
    const quint64 id = ++m_lastId;
    file.judging = id;
    file.changedWhileJudged = false;
    file.judgedLong = file.judgedLong || longLane;
    auto began = std::make_shared<std::atomic<qint64>>(longLane ? m_clock.elapsed() : -1);
    m_judgements.insert(id, Judgement{began, longLane});
    if (!longLane) {
        std::lock_guard lock(m_looks->mutex);
        m_looks->waiting.push_back({id, name, file.url.toLocalFile(), std::move(began)});
        return;
    }
    // The watcher may be gone when the judgement ends: its verdict then goes nowhere.
    auto *watch = new QFutureWatcher<Verdict>(this);
    connect(watch, &QFutureWatcherBase::finished, this, [this, watch, id, name] {
        watch->deleteLater();
        judged(id, name, watch->result());
    });
    watch->setFuture(judgingPool().run(
        [judge = m_judge, path = file.url.toLocalFile()] {
            QElapsedTimer took;
            took.start();
            // The program is ending: nobody takes the file in.
            if (judgingPool().stopping())
                return Verdict{};
            const ImageCompleteness completeness = judge(path);
            return Verdict{completeness, took.elapsed()};
        },
        Verdict{}));
}

bool FolderWatcher::startQuickWorker()
{
    const bool started = judgingPool().start([looks = m_looks, judge = m_judge] {
        for (;;) {
            QuickLooks::Look look;
            {
                std::lock_guard lock(looks->mutex);
                if (looks->waiting.empty() || judgingPool().stopping())
                    break;
                look = std::move(looks->waiting.front());
                looks->waiting.pop_front();
            }
            const qint64 began = looks->clock.elapsed();
            look.began->store(began);
            const Verdict verdict{judge(look.path), looks->clock.elapsed() - began};
            looks->post([id = look.id, name = look.name, verdict](FolderWatcher &watcher) { watcher.judged(id, name, verdict); });
        }
        looks->post([](FolderWatcher &watcher) {
            --watcher.m_quickWorkers;
            watcher.startJudgements(); // a look queued as it ended
        });
    });
    m_quickWorkers += started;
    return started;
}

void FolderWatcher::judged(quint64 id, const QString &name, Verdict verdict)
{
    m_judgements.remove(id);
    QList<Whole> whole;
    const auto it = m_pending.find(name);
    if (it != m_pending.end() && it->judging == id) {
        it->judging = 0;
        it->tookLong = it->tookLong || verdict.tookMs >= m_longJudgementMs;
        // A file that changed while it was read is judged again.
        if (it->changedWhileJudged) {
            it->changedWhileJudged = false;
        } else if (verdict.completeness == ImageCompleteness::Incomplete) {
            it->dirty = false; // waits for the next change, looked for now and then
            scheduleCheck(kIdleLookMs);
        } else {
            whole.append({it->arrival, it->url});
            m_pending.erase(it);
        }
    }
    // The lane it leaves goes to the next file waiting for one; one that
    // changed meanwhile is judged again.
    startJudgements();
    ready(whole);
}

std::optional<quint64> FolderWatcher::firstQuickLook() const
{
    const qint64 now = m_clock.elapsed();
    std::optional<quint64> first;
    for (const Pending &file : m_pending) {
        bool quick = false;
        if (file.judging) {
            const auto judgement = m_judgements.constFind(file.judging);
            if (judgement != m_judgements.cend() && !judgement->longLane) {
                const qint64 began = judgement->began->load();
                quick = began < 0 || now - began < m_longJudgementMs;
            }
        } else {
            quick = file.dirty && !file.tookLong;
        }
        if (quick && (!first || file.arrival < *first))
            first = file.arrival;
    }
    return first;
}

void FolderWatcher::ready(const QList<Whole> &files)
{
    if (m_ready.isEmpty())
        m_readySinceMs = m_clock.elapsed();
    m_ready += files;
    if (m_ready.isEmpty())
        return;
    // Two quick looks run side by side, and the later file's may end first.
    std::sort(m_ready.begin(), m_ready.end(), [](const Whole &a, const Whole &b) { return a.arrival < b.arrival; });
    const std::optional<quint64> first = firstQuickLook();
    const qint64 waited = m_clock.elapsed() - m_readySinceMs;
    if (first && waited < handOnGatherMs) {
        m_handOn.start(int(handOnGatherMs - waited));
        return;
    }
    m_handOn.stop();
    // What came after a file still in a quick look waits for its verdict,
    // which is in, or turns long, within longJudgementMs; its ending calls
    // this again.
    const auto after =
        first ? std::find_if(m_ready.cbegin(), m_ready.cend(), [&](const Whole &w) { return w.arrival > *first; }) : m_ready.cend();
    QList<Whole> now(m_ready.cbegin(), after);
    m_ready.erase(m_ready.cbegin(), after);
    m_readySinceMs = m_clock.elapsed();
    handOn(now);
}

void FolderWatcher::handOn(const QList<Whole> &ready)
{
    // A receiver may stop and drop the watcher from inside the callback.
    const QPointer<FolderWatcher> alive(this);
    for (const Whole &file : ready) {
        if (!alive)
            return;
        if (m_onNewFile)
            m_onNewFile(file.url);
    }
}

void FolderWatcher::handleCancel()
{
    // The reader has ended on its own; release its descriptors.
    m_reader.reset();
    m_coalesce.stop();
    if (m_stopRequested)
        return;
    // A folder the user deleted, or a drive that went away, is nothing to
    // report: the watch just ends and the library shows the folder as missing.
    if (m_folderGone || !QFileInfo(m_url.toLocalFile()).isDir()) {
        Log::info(Log::watcher(), QStringLiteral("watched folder gone, watching stopped"));
        Q_EMIT folderGone();
        return;
    }
    Log::error(Log::watcher(), QStringLiteral("watcher cancelled unexpectedly"));
    if (m_reporting.unexpectedStop)
        m_reporting.unexpectedStop(QStringLiteral("FolderWatcher inotify watch cancelled without an explicit stop()"));
}

} // namespace brisolt
