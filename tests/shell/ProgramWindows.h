#pragma once

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "library/LibraryViewModel.h"
#include "platform/Uuid.h"
#include "shell/AppController.h"
#include "shell/ProgramLaunchSteps.h"
#include "shell/ProgramQmlModules.h" // once per test program
#include "shell/ProgramScenes.h"
#include "shell/TrayIcon.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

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
    // With text recognition given up after `recognitionLimit` instead of the
    // program's 25 s: a build with sanitizers on a busy machine reads a long
    // page far slower than the program does.
    explicit ProgramWindows(std::chrono::milliseconds recognitionLimit)
        : steps(recognitionLimit)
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

// Whether the grid shows at least `count` tiles, each of a shot the library
// holds. The counts come before the page they describe, and a page read
// before a start-up prune can still show a row that has gone.
inline bool showsTiles(LibraryViewModel &grid, int count)
{
    const LibraryTileModel *tiles = grid.tiles();
    if (tiles->rowCount() < count)
        return false;
    for (int row = 0; row < tiles->rowCount(); ++row) {
        const QUuid id = QUuid::fromString(tiles->data(tiles->index(row), LibraryTileModel::IdRole).toString());
        if (id.isNull() || !Library::context().find<Screenshot>(id))
            return false;
    }
    return true;
}

// Opens a shot's detail sheet as a click on its tile in the library window's
// grid does. False when the grid did not come in time.
inline bool openDetailSheet(const ProgramWindows &program, const QUuid &id)
{
    QQuickWindow *library = program.window("library");
    QQuickItem *view = nullptr;
    const auto gridShown = [&] { return (view = library->findChild<QQuickItem *>(QStringLiteral("libraryView"))) != nullptr; };
    if (!library || !QTest::qWaitFor(gridShown, BRISOLT_TRY_TIMEOUT_MS))
        return false;
    QObject *grid = view->property("viewModel").value<QObject *>();
    return grid && QMetaObject::invokeMethod(grid, "handleTap", Q_ARG(QString, uuidString(id)), Q_ARG(bool, false), Q_ARG(bool, false));
}

} // namespace brisolt::test
