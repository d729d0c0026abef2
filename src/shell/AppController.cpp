#include "AppController.h"

#include "LaunchSequence.h"
#include "app/PreferencesService.h"

#include <QCoreApplication>

namespace brisolt {

AppController::AppController(PreferencesService &prefs, LaunchSteps &steps, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_steps(steps)
{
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
