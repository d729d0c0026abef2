#pragma once

#include "library/PipelineLibraryActions.h"

#include <QQmlApplicationEngine>
#include <memory>

class QQuickWindow;

namespace brisolt {

class AppController;
class LibraryUnavailableModel;
class ProgramLaunchSteps;
class TrayIcon;

// The program's windows as it shows them: Main.qml with its library window,
// settings and tray panel, on an engine the capture card shares, the library
// window filing, deleting and watching through the program's library service.
// The program, its tests and its benches compose their windows with this one
// piece, so they cannot drift apart. A library that cannot be opened leaves
// the library window saying so instead.
class ProgramScenes {
public:
    ProgramScenes(ProgramLaunchSteps &steps, AppController &controller, TrayIcon &tray);
    // A capture card still up draws with the engine, which goes first.
    ~ProgramScenes();

    bool loaded() const { return m_engine.rootObjects().size() == 1; }
    // "library", "settings" or "panel".
    QQuickWindow *window(const char *scene) const;

private:
    PipelineLibraryActions m_libraryActions;
    std::unique_ptr<LibraryUnavailableModel> m_libraryUnavailable;
    QQmlApplicationEngine m_engine;
};

} // namespace brisolt
