#pragma once

#include "app/PreferencesService.h"
#include "shell/AppController.h"
#include "shell/ProgramLaunchSteps.h"
#include "shell/TrayIcon.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// Include once per test program: it imports the program's QML modules.
Q_IMPORT_QML_PLUGIN(Brisolt_AppPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_ShellPlugin)

namespace brisolt::test {

// The program's scenes as main() builds them: the controller, the tray and
// Main.qml with its three windows.
struct ProgramWindows {
    ProgramLaunchSteps steps;
    AppController controller{PreferencesService::shared(), steps};
    TrayIcon tray{controller};
    QQmlApplicationEngine engine;

    ProgramWindows()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)},
                                     {QStringLiteral("tray"), QVariant::fromValue(&tray)}});
        engine.load(QUrl(QStringLiteral("qrc:/Brisolt/Shell/Main.qml")));
    }
    bool loaded() const { return engine.rootObjects().size() == 1; }
    // "library", "settings" or "panel".
    QQuickWindow *window(const char *scene) const
    {
        return qobject_cast<QQuickWindow *>(engine.rootObjects().first()->property(scene).value<QObject *>());
    }
};

} // namespace brisolt::test
