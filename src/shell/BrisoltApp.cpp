#include "BrisoltApp.h"

#include "AppController.h"
#include "LaunchSequence.h"
#include "LibraryUpgradeScene.h"
#include "ProgramLaunchSteps.h"
#include "ProgramScenes.h"
#include "SceneRenderer.h"
#include "TrayIcon.h"
#include "analysis/AnalysisPool.h"
#include "analysis/OCRService.h"
#include "app/ColorScheme.h"
#include "app/Keychain.h"
#include "app/Library.h"
#include "app/Log.h"
#include "app/PreferencesService.h"
#include "backend/AuthService.h"
#include "capture/DesktopScreenshotTool.h"
#include "design/ScreenshotThumbnailCache.h"
#include "design/Theme.h"
#include "platform/HeapRelease.h"
#include "platform/ImageLimits.h"
#include "platform/NetworkCall.h"
#include "platform/SessionPlatform.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerPool.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"
#include "window/SidebarCoordinator.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <utility>

#include "ProgramQmlModules.h"

namespace brisolt {

namespace {

// What the program lets go of at its end, in order. The library first: its
// last edit is kept however the rest goes. Then what analytics still has
// queued, in what the termination grace leaves of its time. Made before
// anything that uses them, so that the store and the clients are destroyed
// after all of those and before the application object.
class ProgramEnd {
public:
    explicit ProgramEnd(TerminationSignals &termination)
        : m_termination(termination)
    {
    }
    ~ProgramEnd()
    {
        leave();
        step("windows gone");
        AnalysisPool::stop(); // and what the analysis was handed while analytics flushed, or still ran
        step("analysis joined");
        // The windows are gone by now, and with them whoever asked for thumbnails.
        ScreenshotThumbnailCache::shared().stopDecoding();
        // A key typed just before the quit that the keyring has not taken
        // (its unlock prompt still up, or no keyring at all) is told at the
        // next start rather than lost without a word.
        if (const QList<Keychain::Unsaved> unsaved = Keychain::finish(keyringWait()); !unsaved.isEmpty())
            AuthService::shared().noteUnsavedAtEnd(unsaved);
        WorkerPool::stopAll();
        Analytics::end(std::chrono::milliseconds(0));
        CrashReporter::end();
        // Last, once nothing above can send a call or change a default: their threads go before main() returns.
        NetworkCall::endSharedSession();
        UserDefaults::standard().finishWriting();
        step("ended");
    }
    ProgramEnd(const ProgramEnd &) = delete;
    ProgramEnd &operator=(const ProgramEnd &) = delete;

    // Saves the library and stops its threads, then flushes analytics.
    void leave()
    {
        if (std::exchange(m_left, true))
            return;
        // From here the way out is bounded, whatever ended the loop: a
        // window, the tray's Quit or a signal.
        m_termination.boundTheEnd();
        step("loop left");
        // The threads this end waits for free what they held as they leave:
        // none of them waits for a trim of the heap, nor does the end.
        endHeapRelease();
        // Recognition runs end as cancelled, not as pictures that could not
        // be read; then every decode under way (a page's bands, the card's or
        // the sheet's picture) gives up at its next band, so that none holds
        // up the way out.
        OCRService::stopAll();
        ImageLimits::stopAll();
        // No route may resume into a library that has gone.
        AnalysisPool::stopForTheLibrary();
        step("analysis stopped");
        m_library.quit();
        step("library closed");
        // Whatever the windows' destructors and the rest of the way out
        // take: on a machine busy three times over, more than 500 ms.
        constexpr std::chrono::milliseconds keptForTheRest{1000};
        constexpr std::chrono::milliseconds longestFlush{2000};
        std::chrono::milliseconds flush = longestFlush;
        if (const auto left = m_termination.graceLeft())
            flush = std::clamp(*left - keptForTheRest, std::chrono::milliseconds(0), longestFlush);
        Log::info(Log::startup(), QStringLiteral("analytics flush at quit within_ms=%1").arg(flush.count()));
        Analytics::end(flush);
    }

private:
    // Where the way out has got to, against what is left of the grace: a quit
    // on a busy machine is told apart from the log.
    void step(const char *where)
    {
        if (!Log::startup().isDebugEnabled())
            return;
        if (const auto left = m_termination.graceLeft())
            Log::debug(Log::startup(), QStringLiteral("quit step=%1 grace_left_ms=%2").arg(QLatin1String(where)).arg(left->count()));
    }

    // A key left in the settings field is being written since the loop
    // ended: it gets what the grace leaves, at most the program's own grace
    // (a test's longer one included). A prompt still open then stays the
    // user's: the call is left to the process's end.
    std::chrono::milliseconds keyringWait()
    {
        constexpr std::chrono::milliseconds keptForTheEnd{200};
        const auto left = m_termination.graceLeft().value_or(TerminationSignals::programGrace);
        return std::clamp(left - keptForTheEnd, std::chrono::milliseconds(0), TerminationSignals::programGrace);
    }

    TerminationSignals &m_termination;
    Library::Owner m_library;
    bool m_left = false;
};

} // namespace

#ifdef BRISOLT_DEVELOPER_SWITCHES
namespace {

// BRISOLT_DEVELOPER_STALL_GUI=1: once the event loop runs, the GUI thread
// opens a write to the library and then never returns, as a stuck loop or a
// long write would, so the end by a termination signal can be tried.
void stallOnRequest()
{
    if (qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_STALL_GUI") != 1)
        return;
    QTimer::singleShot(0, [] {
        QSqlQuery write(Library::store().database());
        const bool open = write.exec(QStringLiteral("BEGIN IMMEDIATE"))
            && write.exec(QStringLiteral(R"(INSERT INTO "Bucket" ("id", "name", "createdAt") VALUES ('%1', 'unfinished', 0))")
                              .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
        Log::info(Log::startup(), QStringLiteral("GUI thread stalled on purpose write_open=%1").arg(open));
        for (volatile bool stuck = true; stuck;) {}
    });
}

} // namespace
#endif

int BrisoltApp::run(int argc, char *argv[])
{
    Log::installMessageHandler();
    const QString session = SessionPlatform::choose();
    QApplication app(argc, argv);
    if (!session.isEmpty())
        Log::info(Log::startup(), session);
    QApplication::setApplicationName(QStringLiteral("Brisolt"));
    QApplication::setOrganizationDomain(QStringLiteral("brisolt.org"));
    QApplication::setDesktopFileName(QStringLiteral("org.brisolt.Brisolt"));
    // The library window can be closed while the tray keeps the program running.
    QApplication::setQuitOnLastWindowClosed(false);

    // Logout ends the program with SIGTERM: quit through the event loop so the
    // library is saved and the single-instance socket removed, or, when the GUI
    // thread does not get there in time, end the process anyway. In place
    // before the socket exists, so whoever sees the socket can end the program.
    std::chrono::milliseconds grace = TerminationSignals::programGrace;
#ifdef BRISOLT_DEVELOPER_SWITCHES
    // A sanitizer build on a loaded machine can take longer than the grace
    // to quit cleanly; tests of that clean path give it the time it needs.
    if (const int ms = qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"); ms > 0)
        grace = std::chrono::milliseconds(ms);
#endif
    TerminationSignals termination(grace);
    ProgramEnd end(termination);
    SingleInstance instance;
    if (instance.notifyRunningInstance())
        return 0;
    instance.listen();
    Log::info(Log::startup(), SceneRenderer::choose());

    // The hooks must be in place before the shared preferences first come into
    // being: from then on each analytics choice reaches the client.
    PreferencesHooks hooks;
    DesktopScreenshotTool::fillThumbnailHooks(hooks);
    hooks.setAnalyticsOptedIn = &Analytics::setOptedIn;
    PreferencesService::setSharedHooks(std::move(hooks));
    PreferencesService &prefs = PreferencesService::shared();
    // Restores the library window's selection and open rows before any window exists.
    SidebarCoordinator::shared();
    ColorScheme::shared();
    Theme::shared();

    if (termination.requested())
        return 0;
    // Also a crash while the library is upgraded is reported.
    CrashReporter::start();
    // A library of an older schema is brought up to date before anything
    // opens it, with a window of its own saying so.
    if (LibraryUpgradeScene::needed()) {
        LibraryUpgradeScene upgrade;
        // A signal that came as the upgrade ended is asked for again before any window is made.
        if (!upgrade.run(termination, instance) || termination.requested())
            return 0;
    }
    ProgramLaunchSteps steps;
    // Not awaited: the windows come up while the secret store answers.
    LaunchSequence::startUp(prefs, steps);

    AppController controller(prefs, steps);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &controller, &AppController::openLibrary);
    TrayIcon tray(controller);
    // Without a tray, closing the library window is leaving the program;
    // once a tray is there, the program stays in it.
    const auto followTray = [&tray] { QApplication::setQuitOnLastWindowClosed(!tray.available()); };
    followTray();
    QObject::connect(&tray, &TrayIcon::availableChanged, &app, followTray);

    ProgramScenes scenes(steps, controller, tray);
    if (!scenes.loaded())
        return 1;
    // Asked to quit while the windows were made: leave as the event loop would.
    if (termination.requested())
        return 0;
    // When the first window is on screen, as wall-clock time, so start-up can
    // be measured from outside (org.brisolt.Brisolt.startup.debug=true).
    if (Log::startup().isDebugEnabled()) {
        for (QWindow *top : QGuiApplication::topLevelWindows()) {
            auto *window = qobject_cast<QQuickWindow *>(top);
            if (!window)
                continue;
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = QObject::connect(window, &QQuickWindow::frameSwapped, window, [once, window] {
                if (!window->isVisible())
                    return;
                QObject::disconnect(*once);
                Log::debug(Log::startup(), QStringLiteral("first frame epoch_ms=%1").arg(QDateTime::currentMSecsSinceEpoch()));
            });
        }
        // Each time the GUI thread was kept from its event loop for more than a frame.
        auto *beat = new QTimer(&app);
        auto *since = new QElapsedTimer;
        since->start();
        QObject::connect(beat, &QTimer::timeout, beat, [since] {
            const qint64 late = since->restart() - 5;
            if (late > 16)
                Log::debug(Log::startup(), QStringLiteral("gui stall ms=%1").arg(late));
        });
        QObject::connect(beat, &QObject::destroyed, [since] { delete since; });
        beat->start(5);
    }
#ifdef BRISOLT_DEVELOPER_SWITCHES
    stallOnRequest();
#endif
    const int status = QApplication::exec();
    // A start from now on comes up as a copy of its own: asked to raise this
    // one's window, it would leave while this one is on its way out.
    instance.release();
    end.leave();
    return status;
}

} // namespace brisolt
