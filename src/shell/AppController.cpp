#include "AppController.h"

#include "LaunchSequence.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "capture/ScreenshotTrigger.h"
#include "window/MenuBarContentModel.h"

#include <QCoreApplication>

namespace brisolt {

AppController::AppController(PreferencesService &prefs, LaunchSteps &steps, QObject *parent)
    : AppController(prefs, steps,
                    MenuBarContentModel::Capture{
                        [](const QStringList &flags) { ScreenshotTrigger::shared().trigger(flags); },
                        [] { return ScreenshotTrigger::shared().ensureScreenRecordingPermission(); },
                    },
                    parent)
{
}

AppController::AppController(PreferencesService &prefs, LaunchSteps &steps, MenuBarContentModel::Capture capture,
                             QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_steps(steps)
    , m_capture(std::move(capture))
{
}

AppController::~AppController() = default;

MenuBarContentModel *AppController::menuBar()
{
    if (!m_menuBar) {
        m_menuBar = new MenuBarContentModel(Library::context(), m_capture, this);
        connect(m_menuBar, &MenuBarContentModel::mainWindowRequested, this, &AppController::openLibrary);
        connect(m_menuBar, &MenuBarContentModel::quitRequested, this, &AppController::quit);
    }
    return m_menuBar;
}

void AppController::libraryWindowShown(QObject *window)
{
    // One library window per process, so the launch task (and with it the
    // recovery of interrupted routes) runs once per process.
    if (m_launchTaskStarted || !window)
        return;
    m_launchTaskStarted = true;
    LaunchSequence::followWatchedFolder(m_prefs, m_steps, window);
    LaunchSequence::runLaunchTask(m_prefs, m_steps, QPointer<QObject>(window));
}

void AppController::openSettings() { Q_EMIT settingsRequested(); }
void AppController::openLibrary() { Q_EMIT libraryRequested(); }
void AppController::openMenuBarPanel() { Q_EMIT menuBarPanelRequested(); }
void AppController::quit() { QCoreApplication::quit(); }

} // namespace brisolt
