/*
 * Routes the shell's top-level requests. Opening settings, the library or the tray panel becomes a
 * signal, and the tray panel model is built on first use with the screenshot capture callbacks.
 * When a library window first appears, the controller starts the launch work.
 */
#include "AppController.h"

#include "LaunchSequence.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "capture/ScreenshotTrigger.h"
#include "window/TrayPanelModel.h"

#include <QCoreApplication>

namespace brisolt {

// The default capture sends both callbacks to the shared screenshot trigger, while the other
// constructor takes them as given.
AppController::AppController(PreferencesService &prefs, LaunchSteps &steps, QObject *parent)
    : AppController(prefs, steps,
                    TrayPanelModel::Capture{
                        [](const QStringList &flags) { ScreenshotTrigger::shared().trigger(flags); },
                        [] { return ScreenshotTrigger::shared().ensureCapturePermission(); },
                    },
                    parent)
{
}

AppController::AppController(PreferencesService &prefs, LaunchSteps &steps, TrayPanelModel::Capture capture, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_steps(steps)
    , m_capture(std::move(capture))
{
}

AppController::~AppController() = default;

TrayPanelModel *AppController::trayPanel()
{
    // Built on the first call and parented to the controller. Its main-window and quit requests
    // lead to openLibrary and quit.
    if (!m_trayPanel) {
        m_trayPanel = new TrayPanelModel(Library::context(), m_capture, this);
        connect(m_trayPanel, &TrayPanelModel::mainWindowRequested, this, &AppController::openLibrary);
        connect(m_trayPanel, &TrayPanelModel::quitRequested, this, &AppController::quit);
    }
    return m_trayPanel;
}

void AppController::libraryWindowShown(QObject *window)
{
    // One library window per process, so the launch task (and with it the
    // recovery of interrupted routes) runs once per process.
    if (m_launchTaskStarted || !window)
        return;
    // A null window returns before this flag is set, so a later real window still starts the
    // launch work.
    m_launchTaskStarted = true;
    LaunchSequence::followWatchedFolder(m_prefs, m_steps, window);
    // Folder following is started before the launch task. The task gets the window as a QPointer,
    // which becomes null if the window is destroyed.
    LaunchSequence::runLaunchTask(m_prefs, m_steps, QPointer<QObject>(window));
}

void AppController::openSettings()
{
    Q_EMIT settingsRequested();
}
void AppController::openLibrary()
{
    Q_EMIT libraryRequested();
}
void AppController::openTrayPanel()
{
    Q_EMIT trayPanelRequested();
}
void AppController::quit()
{
    QCoreApplication::quit();
}

} // namespace brisolt
