#pragma once

#include "design/style/ProgramStyle.h"
#include <QCoreApplication>
#include <QtQml/qqmlextensionplugin.h>

// Every QML module the program's windows use. Include it in exactly one
// source file of each executable that loads them (the program, a benchmark,
// a test of the program's windows).
Q_IMPORT_QML_PLUGIN(Brisolt_AppPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_CapturePlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_StylePlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_HudPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_AuthoringPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_ShellPlugin)

// The standard controls of every window take the program's own style; it
// must be chosen before the first QML that imports QtQuick.Controls loads.
using brisolt::useProgramStyle;
Q_COREAPP_STARTUP_FUNCTION(useProgramStyle)
