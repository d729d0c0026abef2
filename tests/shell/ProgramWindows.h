#pragma once

#include "app/PreferencesService.h"
#include "shell/AppController.h"
#include "shell/ProgramLaunchSteps.h"
#include "shell/ProgramQmlModules.h" // once per test program
#include "shell/ProgramScenes.h"
#include "shell/TrayIcon.h"

#include <QQuickWindow>

namespace brisolt::test {

// The program's scenes as main() builds them: the controller, the tray and
// the program's own windows.
struct ProgramWindows {
    ProgramWindows() = default;
    // With the capture commands going to `capture` instead of the desktop's tool.
    explicit ProgramWindows(TrayPanelModel::Capture capture)
        : controller{PreferencesService::shared(), steps, std::move(capture)}
    {
    }

    ProgramLaunchSteps steps;
    AppController controller{PreferencesService::shared(), steps};
    TrayIcon tray{controller};
    ProgramScenes scenes{steps, controller, tray};

    bool loaded() const { return scenes.loaded(); }
    // "library", "settings" or "panel".
    QQuickWindow *window(const char *scene) const { return scenes.window(scene); }
};

} // namespace brisolt::test
