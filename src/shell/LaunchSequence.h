#pragma once

#include "app/CapsuleTaxonomy.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <optional>

namespace brisolt {

class PreferencesService;

// The services the start of the program touches, in the order it touches
// them. The program passes its real services; tests pass a recording double.
class LaunchSteps {
public:
    virtual ~LaunchSteps() = default;

    // Process start-up, before any window exists.
    virtual void startCrashReporter() = 0;
    virtual void startAnalytics() = 0;
    virtual bool analyticsIsStarted() const = 0;
    // Known once the secret store has answered, which may take long (a
    // keyring waiting to be unlocked).
    virtual QCoro::Task<std::optional<QString>> currentUserId() = 0;
    virtual void identify(const QString &userId) = 0;
    virtual void trackAppStarted(bool isFirstLaunch) = 0;

    // Whether the library file could be opened (it is, on first ask). When
    // not, it is left alone: nothing is configured, watched or reported.
    virtual bool libraryIsOpen() = 0;
    // The library window's launch task and folder handling.
    virtual void configureLibrary() = 0;
    // Starts bringing vectors of another embedder up to date; not awaited.
    virtual void reEmbedStaleScreenshots() = 0;
    virtual void fireStatsSnapshot() = 0;
    virtual void startWatching() = 0;
    virtual void stopWatching() = 0;
    virtual bool isWatching() const = 0;
    // The folder watching was last started on (also when that failed);
    // empty once stopped.
    virtual QUrl watchedFolder() const = 0;
    virtual QCoro::Task<> refreshBalance() = 0;
    virtual QCoro::Task<> recoverInFlightRoutes(QList<Capsule> capsules) = 0;
};

namespace LaunchSequence {

// Crash reporter, analytics, the start event, identification of a known user.
// The first three are done when this returns; identification follows when the
// stored identity is known, so the windows never wait for the secret store.
// `prefs` and `steps` must outlive the task.
QCoro::Task<> startUp(PreferencesService &prefs, LaunchSteps &steps);

// Runs once per process when the library window first shows, and does nothing
// when the library cannot be opened. Every step after an await checks that the
// window is still there.
QCoro::Task<> runLaunchTask(PreferencesService &prefs, LaunchSteps &steps, QPointer<QObject> window);

// Keeps the watch on the folder of the preferences, whoever sets it: starts
// watching when a folder is set, moves the watch when another one is chosen
// (the folder's files are taken in as when watching starts) and stops when it
// is cleared. Settled on the next turn of the event loop, so a picker that
// restarts the watch itself is not restarted twice. Nothing is ever watched
// while the library cannot be opened.
void followWatchedFolder(PreferencesService &prefs, LaunchSteps &steps, QObject *window);

} // namespace LaunchSequence
} // namespace brisolt
