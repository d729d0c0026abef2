#pragma once

// The program's capture path as main() composes it, for the benches that
// drop files into its watched folder and time what follows: the launch
// sequence, and the engine the capture card is shown with.
#include "app/PreferencesService.h"
#include "hud/CapturePanel.h"
#include "shell/LaunchSequence.h"
#include "shell/ProgramLaunchSteps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QQmlApplicationEngine>

namespace brisolt::bench {

struct CapturePath {
    ProgramLaunchSteps steps;
    QQmlApplicationEngine engine;
    QObject window;

    // Launches, against the home set up before (see BenchHome).
    CapturePath()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QuickCapturePanel::setEngine(&engine);
        LaunchSequence::runLaunchTask(PreferencesService::shared(), steps, &window);
    }

    // Whether the folder is watched within `ms`: a loaded machine can take a
    // while to get through the launch steps.
    bool watchingWithin(int ms)
    {
        QElapsedTimer launch;
        launch.start();
        while (!steps.isWatching() && launch.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return steps.isWatching();
    }
};

} // namespace brisolt::bench
