#include "LaunchSequence.h"

#include "app/PreferencesService.h"

namespace brisolt::LaunchSequence {

QCoro::Task<> startUp(PreferencesService &prefs, LaunchSteps &steps)
{
    steps.startCrashReporter();
    steps.startAnalytics();
    // The start is a session's first event: it does not wait for the secret
    // store, which may answer only after the windows have reported theirs.
    // A user identified later still has it, as identification links the
    // events sent before it.
    steps.trackAppStarted(!prefs.hasCompletedOnboarding());
    QCoro::Task<std::optional<QString>> known = steps.currentUserId();
    const std::optional<QString> userId = co_await std::move(known);
    if (userId) {
        if (steps.analyticsIsStarted() && prefs.analyticsOptedIn())
            steps.identify(*userId);
    }
}

QCoro::Task<> runLaunchTask(PreferencesService &prefs, LaunchSteps &steps, QPointer<QObject> window)
{
    // Every later step reads or writes the library; the window says why it is not there.
    if (!steps.libraryIsOpen())
        co_return;
    steps.configureLibrary();
    steps.reEmbedStaleScreenshots();
    steps.fireStatsSnapshot();
    if (!prefs.watchedFolder().isEmpty())
        steps.startWatching();
    if (prefs.useBackend()) {
        co_await steps.refreshBalance();
        if (!window)
            co_return;
    }
    if (prefs.hasCompletedOnboarding()) {
        co_await steps.recoverInFlightRoutes(prefs.capsules());
        if (!window)
            co_return;
    }
}

void followWatchedFolder(PreferencesService &prefs, LaunchSteps &steps, QObject *window)
{
    if (!steps.libraryIsOpen())
        return;
    // Queued: the library's own pickers stop, set and start in one go, and
    // find the watch where they left it; reading the preference when settling
    // also makes several changes in one turn one move.
    QObject::connect(
        &prefs, &PreferencesService::watchedFolderChanged, window,
        [&prefs, &steps] {
            const QUrl folder = prefs.watchedFolder();
            if (folder.isEmpty()) {
                if (steps.isWatching() || !steps.watchedFolder().isEmpty())
                    steps.stopWatching();
            } else if (folder != steps.watchedFolder()) {
                steps.startWatching();
            }
        },
        Qt::QueuedConnection);
}

} // namespace brisolt::LaunchSequence
