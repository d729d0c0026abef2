#pragma once

#include "capture/FolderReach.h"
#include "capture/RouteSteps.h"
#include "capture/StoreFullRetry.h"

#include <QCoroTask>

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace brisolt {

class CaptureCardQueue;
class CapturePipeline;
class FolderWatcher;
class ModelContext;
class PipelineReporter;
class PreferencesService;
class Screenshot;

// Connects the watched folder to the library and to the capture card: owns
// the library window's pipeline and the running folder watcher. Each new file
// is taken in and shown on the card; files already in the folder when
// watching starts are taken in quietly. GUI thread only.
class LibraryService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWatching READ isWatching NOTIFY isWatchingChanged)
    Q_PROPERTY(bool isWatchedFolderUnavailable READ isWatchedFolderUnavailable NOTIFY watchedFolderUnavailableChanged)
    Q_PROPERTY(brisolt::CapturePipeline *pipeline READ pipeline NOTIFY pipelineChanged)

public:
    LibraryService(PreferencesService &prefs, CaptureCardQueue &cards, PipelineReporter &reporter, RouteSteps routeSteps = {},
                   QObject *parent = nullptr);
    ~LibraryService() override;

    // A new pipeline over the context, handed to the capture card; then, in a
    // task of its own, the prune, after it the pixel-size back-fill, and the
    // turning upright of sizes earlier versions stored unturned while that
    // is not done. The prune and the turning hold off while the watched
    // folder is out of reach.
    void configure(ModelContext &context);
    // Nothing without a watched folder or before configure. Otherwise stops
    // the earlier watcher, takes in the recent files of the folder in a task of
    // its own and starts a new watcher. A folder out of reach (renamed away,
    // its drive not mounted: see FolderReach) is logged once, shown as
    // unavailable and not watched.
    void startWatching();
    void stopWatching();
    // The folder watching was last started on, also when it is out of reach
    // or its watch failed to start; empty once watching is stopped. Whoever
    // follows the preference compares it with the folder chosen since.
    QUrl watchedFolder() const { return m_folder; }
    // Looks at the watched folder again, as when the system's mounts change:
    // a watch whose folder is no longer on the file system it started on
    // ends, and a folder out of reach that is back is watched again.
    void recheckWatchedFolder();

    bool isWatching() const { return m_isWatching; }
    // The watched folder is out of reach, or its watch ended with its drive.
    bool isWatchedFolderUnavailable() const { return m_folderUnavailable; }
    // Where the folder's file system is read; the system's unless replaced.
    void setDeviceProbe(FolderReach::DeviceOf deviceOf) { m_deviceOf = std::move(deviceOf); }
    // The library's disk is full: new files are not recorded until space returns.
    bool isStoreFull() const { return m_storeFullRetry.isStoreFull(); }
    StoreFullRetry &storeFullRetry() { return m_storeFullRetry; }
    FolderWatcher *watcher() const { return m_watcher.get(); }
    CapturePipeline *pipeline() const { return m_pipeline.get(); }

    // The most files the start of watching takes in, and how far back they may date.
    static constexpr int recentLimit = 500;
    static constexpr int recentDays = 3650;
    // New files are taken in a batch at a time, the event loop running
    // between: a burst of hundreds must not hold the windows still while it
    // is stored, nor make them redraw for every file.
    static constexpr int intakePerTurn = 32;
    // A file after a quiet spell is taken in at once; while files keep
    // coming, the next batch gathers this long first.
    static constexpr int intakeGatherMs = 250;

Q_SIGNALS:
    void isWatchingChanged();
    void watchedFolderUnavailableChanged();
    void isStoreFullChanged();
    void watcherChanged();
    void pipelineChanged();

private:
    void setIsWatching(bool watching);
    void setFolderUnavailable(bool unavailable);
    // Judges the folder against the file system it was watched on; says once
    // per absence when it is out of reach, and remembers the file system of a
    // folder within reach. Nothing to judge without a folder or a library.
    FolderReach judgeFolder(const QUrl &folder);
    void watch(const QUrl &folder);
    // Ends the running watch; the folder stays the one to watch.
    void endWatch();
    void watchMounts();
    // The next few arrivals, stored in one save, then shown on the card.
    void takeInSome();
    QCoro::Task<> takeIn(std::shared_ptr<CapturePipeline> pipeline, QList<QUrl> files);
    void showOnCard(Screenshot *shot);
    // The folder's recent files not stored yet, in a task of its own, while watching.
    void takeInRecent();

    PreferencesService &m_prefs;
    CaptureCardQueue &m_cards;
    PipelineReporter &m_reporter;
    RouteSteps m_routeSteps;
    bool m_isWatching = false;
    bool m_folderUnavailable = false;
    bool m_unreachableLogged = false;
    QUrl m_folder; // see watchedFolder()
    FolderReach::DeviceOf m_deviceOf = &FolderReach::deviceOf;
    std::optional<quint64> m_watchedDevice; // of the folder of the running watch
    int m_mountsFd = -1;
    std::unique_ptr<QSocketNotifier> m_mounts;
    std::unique_ptr<FolderWatcher> m_watcher;
    // Shared with the tasks and the watcher callback that work with it, so a
    // pipeline replaced by a later configure lives until they are done.
    std::shared_ptr<CapturePipeline> m_pipeline;
    // Files the watcher handed on and not taken in yet, oldest first, each
    // with the pipeline that was current when it arrived.
    struct Arrival {
        QUrl file;
        std::shared_ptr<CapturePipeline> pipeline;
    };
    QList<Arrival> m_arrivals;
    QTimer m_intake;
    QElapsedTimer m_sinceIntake;
    bool m_reading = false; // a batch's pixel sizes are being read off the GUI thread
    StoreFullRetry m_storeFullRetry{[this] { takeInRecent(); }};
};

} // namespace brisolt
