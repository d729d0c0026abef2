#pragma once

#include "capture/RouteSteps.h"

#include <QCoroTask>

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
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
    Q_PROPERTY(brisolt::CapturePipeline *pipeline READ pipeline NOTIFY pipelineChanged)

public:
    LibraryService(PreferencesService &prefs, CaptureCardQueue &cards, PipelineReporter &reporter, RouteSteps routeSteps = {},
                   QObject *parent = nullptr);
    ~LibraryService() override;

    // A new pipeline over the context, handed to the capture card; then, in a
    // task of its own, the prune and, after it, the pixel-size back-fill.
    void configure(ModelContext &context);
    // Nothing without a watched folder or before configure. Otherwise stops
    // the earlier watcher, takes in the recent files of the folder in a task of
    // its own and starts a new watcher. A folder that is missing (renamed
    // away, its drive not mounted) is logged once and not watched.
    void startWatching();
    void stopWatching();

    bool isWatching() const { return m_isWatching; }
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
    void watcherChanged();
    void pipelineChanged();

private:
    void setIsWatching(bool watching);
    // True when a folder is named but is not there; says so once per absence.
    bool watchedFolderMissing(const QUrl &folder);
    // The next few arrivals, stored in one save, then shown on the card.
    void takeInSome();
    QCoro::Task<> takeIn(std::shared_ptr<CapturePipeline> pipeline, QList<QUrl> files);
    void showOnCard(Screenshot *shot);

    PreferencesService &m_prefs;
    CaptureCardQueue &m_cards;
    PipelineReporter &m_reporter;
    RouteSteps m_routeSteps;
    bool m_isWatching = false;
    bool m_missingFolderLogged = false;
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
};

} // namespace brisolt
