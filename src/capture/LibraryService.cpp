#include "LibraryService.h"

#include "app/Log.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "capture/CaptureCardQueue.h"
#include "capture/CapturePipeline.h"
#include "capture/FolderWatcher.h"
#include "capture/PipelineReporter.h"
#include "capture/RecentImages.h"
#include "platform/HeapRelease.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"
#include "platform/WorkerPool.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace brisolt {

namespace {

// Lets the event loop run (the window, the watcher) before the next step.
QCoro::Task<> nextTurn()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// The tasks below keep their pipeline alive; its context is checked after
// every pause, since a closed library takes it away.
QCoro::Task<> runUpkeep(std::shared_ptr<CapturePipeline> pipeline, QUrl watchedFolder, std::function<bool()> outOfReach)
{
    const QPointer<ModelContext> context(&pipeline->context());
    co_await nextTurn();
    if (ModelContext::isGone(context))
        co_return;
    co_await pipeline->pruneMissingFiles(watchedFolder, outOfReach);
    if (ModelContext::isGone(context))
        co_return;
    co_await pipeline->backfillDimensions();
    if (ModelContext::isGone(context))
        co_return;
    co_await pipeline->turnSizesUpright(watchedFolder, std::move(outOfReach));
    if (ModelContext::isGone(context))
        co_return;
    Log::info(Log::pipeline(), QStringLiteral("launch upkeep done"));
    releaseFreeHeap();
}

// Reads the headers of arriving files, one batch at a time.
WorkerPool &headerPool()
{
    static WorkerPool pool("image headers");
    return pool;
}

// Lists and dates the watched folder's recent files at launch.
WorkerPool &recentPool()
{
    static WorkerPool pool("recent files");
    return pool;
}

QCoro::Task<> ingestRecent(std::shared_ptr<CapturePipeline> pipeline, QUrl folder)
{
    const QPointer<ModelContext> context(&pipeline->context());
    co_await nextTurn();
    // Listing and dating every file of a large folder takes seconds: not on
    // the GUI thread, and given up when the program ends meanwhile.
    QFuture<QList<QUrl>> listing = recentPool().run([folder] {
        return recentImages(folder, LibraryService::recentLimit, LibraryService::recentDays, Clock::system(), readFileDates,
                            &recentPool().stopFlag());
    });
    const QList<QUrl> files = co_await listing;
    // The library may have closed while the folder was read; nothing was taken in then.
    if (ModelContext::isGone(context))
        co_return;
    for (const QUrl &file : files) {
        if (ModelContext::isGone(context))
            co_return;
        if (!pipeline->isKnown(file)) {
            pipeline->ingest(file);
            // The rest would fail the same way; they are taken in once space returns.
            if (pipeline->isStoreFull())
                co_return;
        }
        co_await nextTurn();
    }
    Log::info(Log::library(), QStringLiteral("recent images taken in count=%1").arg(files.size()));
    // The listing of a large folder is gone by now.
    releaseFreeHeap();
}

} // namespace

LibraryService::LibraryService(PreferencesService &prefs, CaptureCardQueue &cards, PipelineReporter &reporter, RouteSteps routeSteps,
                               QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_cards(cards)
    , m_reporter(reporter)
    , m_routeSteps(std::move(routeSteps))
{
    // A timer rather than posted calls: posted calls all run in one go, before
    // the windows get a turn.
    m_intake.setSingleShot(true);
    connect(&m_intake, &QTimer::timeout, this, &LibraryService::takeInSome);
    watchMounts();
    connect(&m_storeFullRetry, &StoreFullRetry::storeFullChanged, this, &LibraryService::isStoreFullChanged);
}

LibraryService::~LibraryService()
{
    m_mounts.reset();
    if (m_mountsFd >= 0)
        ::close(m_mountsFd);
}

void LibraryService::watchMounts()
{
    // A drive that comes or goes changes the mount table, which the kernel
    // signals as an exceptional condition on this open file.
    m_mountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountsFd < 0)
        return;
    m_mounts = std::make_unique<QSocketNotifier>(m_mountsFd, QSocketNotifier::Exception);
    connect(m_mounts.get(), &QSocketNotifier::activated, this, &LibraryService::recheckWatchedFolder);
}

void LibraryService::configure(ModelContext &context)
{
    m_pipeline = std::make_shared<CapturePipeline>(context, m_reporter, m_routeSteps);
    m_storeFullRetry.follow(m_pipeline.get());
    Q_EMIT pipelineChanged();
    m_cards.attach(m_pipeline.get(), &m_prefs);
    // The folder as stored, also when it does not resolve: the prune holds off
    // while it is out of reach instead of taking every row for a deleted file.
    const QUrl stored = m_prefs.storedWatchedFolder();
    setFolderUnavailable(!judgeFolder(stored).reachable());
    std::function<bool()> outOfReach;
    if (!stored.isEmpty()) {
        // Judged again as the prune goes: the drive may leave meanwhile.
        // Neither is held beyond its life: a copy of the library's connection
        // kept here would still be in use when the library closes at quit.
        const QPointer<PreferencesService> prefs(&m_prefs);
        const QPointer<ModelContext> library(&context);
        outOfReach = [prefs, library, deviceOf = m_deviceOf, path = stored.toLocalFile()] {
            return !prefs || !library || !FolderReach::judge(path, prefs->watchedFolderDevice(), deviceOf, library->database()).reachable();
        };
    }
    runUpkeep(m_pipeline, stored, std::move(outOfReach));
}

FolderReach LibraryService::judgeFolder(const QUrl &folder)
{
    if (folder.isEmpty() || !m_pipeline)
        return {};
    const FolderReach reach =
        FolderReach::judge(folder.toLocalFile(), m_prefs.watchedFolderDevice(), m_deviceOf, m_pipeline->context().database());
    if (reach.reachable()) {
        m_unreachableLogged = false;
        if (reach.device)
            m_prefs.setWatchedFolderDevice(reach.device);
        return reach;
    }
    if (!m_unreachableLogged) {
        if (reach.state == FolderReach::State::Missing)
            Log::error(Log::library(),
                       QStringLiteral("watched folder missing, nothing is watched path=%1").arg(Log::priv(folder.toLocalFile())));
        else
            Log::error(Log::library(),
                       QStringLiteral("watched folder unavailable, nothing is watched reason=%1 path=%2")
                           .arg(FolderReach::stateText(reach.state), Log::priv(folder.toLocalFile())));
        m_unreachableLogged = true;
    }
    return reach;
}

void LibraryService::setFolderUnavailable(bool unavailable)
{
    if (m_folderUnavailable == unavailable)
        return;
    m_folderUnavailable = unavailable;
    Q_EMIT watchedFolderUnavailableChanged();
}

void LibraryService::setIsWatching(bool watching)
{
    if (m_isWatching == watching)
        return;
    m_isWatching = watching;
    Q_EMIT isWatchingChanged();
}

void LibraryService::startWatching()
{
    const QUrl folder = m_prefs.watchedFolder();
    if (!m_pipeline)
        return;
    if (folder.isEmpty()) {
        setFolderUnavailable(!judgeFolder(m_prefs.storedWatchedFolder()).reachable());
        return;
    }
    m_folder = folder;
    watch(folder);
}

void LibraryService::recheckWatchedFolder()
{
    if (!m_pipeline)
        return;
    if (m_isWatching && m_watcher) {
        const QUrl watched = m_watcher->url();
        if (m_deviceOf(watched.toLocalFile()) == m_watchedDevice)
            return;
        // A drive mounted over the folder, or gone without word from the watch.
        Log::info(Log::library(), QStringLiteral("watched folder changed file system, watching stopped"));
        endWatch();
        watch(watched);
        return;
    }
    if (!m_folderUnavailable)
        return; // not watching for another reason: not started, or it failed to start
    const QUrl folder = m_prefs.watchedFolder().isEmpty() ? m_prefs.storedWatchedFolder() : m_prefs.watchedFolder();
    if (!folder.isEmpty()) {
        m_folder = folder;
        watch(folder);
    }
}

void LibraryService::watch(const QUrl &folder)
{
    endWatch();
    const FolderReach reach = judgeFolder(folder);
    setFolderUnavailable(!reach.reachable());
    if (!reach.reachable())
        return; // not a failure of ours: the user moved it, or its drive is away

    std::shared_ptr<CapturePipeline> pipeline = m_pipeline;
    ingestRecent(pipeline, folder);

    FolderWatcher::Reporting reporting;
    reporting.startFailed = [this](const QString &description) {
        m_reporter.capture(CrashReporter::Error{QStringLiteral("FolderWatcher"), description}, CrashReportTag::WatcherStartFailed, {});
    };
    reporting.unexpectedStop = [this](const QString &message) {
        m_reporter.capture(message, CrashReporter::Level::Error, CrashReportTag::WatcherUnexpectedStop, {});
    };
    auto watcher = std::make_unique<FolderWatcher>(
        folder,
        [this, pipeline](const QUrl &file) {
            // The first in line is the next card's: its picture is decoded
            // while the row is written. Files behind it wait their turn.
            if (m_arrivals.isEmpty())
                m_cards.expect(file);
            // Taken in on a later turn, so nothing the card does can reach back into the watcher.
            m_arrivals.append({file, pipeline});
            if (!m_intake.isActive()) {
                const bool busy = m_sinceIntake.isValid() && m_sinceIntake.elapsed() < intakeGatherMs;
                m_intake.start(busy ? intakeGatherMs : 0);
            }
        },
        std::move(reporting));
    QString error;
    if (!watcher->start(&error)) {
        Log::error(Log::library(), QStringLiteral("folder watcher failed to start err=%1").arg(error));
        setIsWatching(false);
        return;
    }
    // A deleted folder or an unmounted drive ends the watch quietly; the
    // library then shows the folder as unavailable until it is back.
    FolderWatcher *started = watcher.get();
    connect(started, &FolderWatcher::folderGone, this, [this, started] {
        QTimer::singleShot(0, this, [this, started] {
            if (m_watcher.get() != started)
                return;
            endWatch();
            setFolderUnavailable(true);
        });
    });
    m_watchedDevice = reach.device;
    m_watcher = std::move(watcher);
    Q_EMIT watcherChanged();
    setIsWatching(true);
}

void LibraryService::takeInRecent()
{
    if (m_isWatching && m_pipeline)
        ingestRecent(m_pipeline, m_prefs.watchedFolder());
}

void LibraryService::stopWatching()
{
    m_folder.clear();
    endWatch();
}

void LibraryService::endWatch()
{
    if (m_watcher)
        m_watcher->stop();
    m_watcher.reset();
    Q_EMIT watcherChanged();
    setIsWatching(false);
}

void LibraryService::takeInSome()
{
    if (m_reading)
        return; // the batch being read goes first; it starts the next one
    // One batch at a time, all for the pipeline of the oldest arrival.
    const std::shared_ptr<CapturePipeline> pipeline = m_arrivals.isEmpty() ? nullptr : m_arrivals.first().pipeline;
    QList<QUrl> files;
    while (!m_arrivals.isEmpty() && files.size() < intakePerTurn && m_arrivals.first().pipeline == pipeline)
        files.append(m_arrivals.takeFirst().file);
    if (files.isEmpty())
        return;
    m_sinceIntake.start();
    takeIn(pipeline, files);
}

QCoro::Task<> LibraryService::takeIn(std::shared_ptr<CapturePipeline> pipeline, QList<QUrl> files)
{
    const QPointer<LibraryService> self(this);
    m_reading = true;
    for (const QUrl &file : files)
        Log::info(Log::library(), QStringLiteral("new file from watcher name=%1").arg(Log::priv(file.fileName())));
    // Reading the images' headers is file work: not on the GUI thread, and
    // not queued behind long work in the shared pool, as a new shot's card waits for it.
    QFuture<CapturePipeline::PixelSizes> reading = headerPool().run([files] { return CapturePipeline::readPixelSizes(files); });
    const CapturePipeline::PixelSizes sizes = co_await reading;
    if (!self)
        co_return;
    m_reading = false;
    const QList<Screenshot *> shots = pipeline->ingestAll(files, sizes);
    for (Screenshot *shot : shots) {
        // Not stored for want of space: the library window says so.
        if (!shot && pipeline->isStoreFull())
            continue;
        showOnCard(shot);
    }
    if (!m_arrivals.isEmpty() && !m_intake.isActive())
        m_intake.start(0);
}

void LibraryService::showOnCard(Screenshot *shot)
{
    if (shot) {
        Log::info(Log::library(), QStringLiteral("showing HUD shot=%1").arg(uuidString(shot->id())));
        m_cards.enqueue(shot);
        return;
    }
    Log::error(Log::library(), QStringLiteral("shot lookup returned nil — HUD not shown"));
    m_reporter.capture(QStringLiteral("Ingest succeeded but pipeline.mostRecentShot returned nil — HUD never shown"),
                       CrashReporter::Level::Error, CrashReportTag::HUDPresentFailed, {});
    m_reporter.track(AnalyticsEvent::errorHudFailedToShow(HUDFailedCategory::ShotLookupNil));
}

} // namespace brisolt
