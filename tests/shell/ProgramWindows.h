#pragma once

#include "app/PreferencesService.h"
#include "hud/CaptureHUDController.h"
#include "library/PipelineLibraryActions.h"
#include "shell/AppController.h"
#include "shell/ProgramLaunchSteps.h"
#include "shell/ProgramQmlModules.h" // once per test program
#include "shell/TrayIcon.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace brisolt::test {

// The program's scenes as main() builds them: the controller, the tray and
// Main.qml with its three windows.
struct ProgramWindows {
    ProgramLaunchSteps steps;
    AppController controller{PreferencesService::shared(), steps};
    TrayIcon tray{controller};
    PipelineLibraryActions libraryActions{steps.library()};
    QQmlApplicationEngine engine;

    ProgramWindows()
    {
        LibraryActions::setShared(&libraryActions);
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)},
                                     {QStringLiteral("tray"), QVariant::fromValue(&tray)}});
        engine.load(QUrl(QStringLiteral("qrc:/Brisolt/Shell/Main.qml")));
    }
    ~ProgramWindows()
    {
        // As main() does: a capture card still up draws with the engine, which goes first.
        CaptureHUDController::shared().shutDown();
        LibraryActions::setShared(nullptr);
    }
    bool loaded() const { return engine.rootObjects().size() == 1; }
    // "library", "settings" or "panel".
    QQuickWindow *window(const char *scene) const
    {
        return qobject_cast<QQuickWindow *>(engine.rootObjects().first()->property(scene).value<QObject *>());
    }
};

} // namespace brisolt::test
