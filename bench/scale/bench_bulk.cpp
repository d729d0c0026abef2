// Select all, then "Send to Needs Screening", move to a capsule and delete;
// deleting the first capsule and the first folder from the sidebar; the
// settings' "Reset library": in the windows as the program builds them, over
// the library under $HOME (its rows are changed and deleted: give it a
// copy). For each: the time from the action until the store says it is
// written, the longest stretch the GUI thread did not come round, and RSS
// after. Prints "what|goal|figure" lines for bench/scale/run.sh; never fails.
//   bench_bulk [inbox] [capsule] [delete] [capsule-delete] [folder-delete] [reset]
// (none: the first three).
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "library/LibraryViewModel.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"
#include "shell/AppController.h"
#include "shell/ProgramLaunchSteps.h"
#include "shell/ProgramQmlModules.h"
#include "shell/ProgramScenes.h"
#include "shell/TrayIcon.h"

#include "../support/BenchProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace brisolt;
using bench::rssMB;
using bench::settle;

namespace {

// Processor time of every thread of the process so far.
double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        // Sleeps until something happens, so the wait costs no processor
        // time of its own (the stall watch's tick wakes it every millisecond).
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The longest gap between turns of the GUI thread's event loop while it runs.
struct StallWatch {
    QTimer tick;
    QElapsedTimer since;
    qint64 worst = 0;
    StallWatch()
    {
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, &tick, [this] { worst = std::max(worst, since.restart()); });
    }
    void start()
    {
        worst = 0;
        since.start();
        tick.start();
    }
    qint64 stop()
    {
        tick.stop();
        return worst;
    }
};

// An item of a window's scene, or an object declared in one (a dialog).
QObject *findIn(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    if (QObject *declared = root->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return declared;
    for (QQuickItem *child : root->childItems())
        if (QObject *found = findIn(child, name))
            return found;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ProgramLaunchSteps steps;
    AppController controller{PreferencesService::shared(), steps};
    TrayIcon tray{controller};
    ProgramScenes scenes{steps, controller, tray};
    QQuickWindow *window = scenes.loaded() ? scenes.window("library") : nullptr;
    QQuickItem *view = nullptr;
    if (!window || !waitFor([&] { return (view = window->findChild<QQuickItem *>(QStringLiteral("libraryView"))) != nullptr; }, 60000)) {
        std::fprintf(stderr, "the library window did not load\n");
        return 0;
    }
    auto *grid = view->property("viewModel").value<LibraryViewModel *>();
    if (!grid || !waitFor([&] { return grid->totalCount() > 0; }, 120000)) {
        std::fprintf(stderr, "no library to act on\n");
        return 0;
    }
    const int shots = grid->totalCount();
    const QList<Capsule> capsules = PreferencesService::shared().capsules();
    if (capsules.isEmpty()) {
        std::fprintf(stderr, "no capsule to move into\n");
        return 0;
    }
    // The launch's own upkeep (prune, index, counts) runs first.
    settle(15000);

    ModelContext &context = Library::context();
    qsizetype written = 0;
    QObject::connect(&context, &ModelContext::didSave, &app,
                     [&](const ModelContext::Changes &changes) { written += changes.keyed.updated.size() + changes.keyed.deleted.size(); });
    StallWatch stalls;
    const auto run = [&](const char *what, const std::function<void()> &act) {
        grid->setSelection(SidebarSelection::all());
        settle(2000);
        stalls.start();
        // Select all reads the ids off the GUI thread; the user acts once the
        // selection shows.
        const int listed = grid->filteredCount();
        QElapsedTimer selecting;
        selecting.start();
        grid->picking()->selectAll();
        waitFor([&] { return grid->picking()->selectedCount() >= listed; }, 120000);
        const qint64 selectMs = selecting.elapsed();
        const int selected = grid->picking()->selectedCount();
        written = 0;
        QElapsedTimer took;
        took.start();
        const double cpuBefore = processorSeconds();
        act();
        const bool done = waitFor([&] { return written >= selected; }, 120000);
        const qint64 ms = took.elapsed();
        // On a busy machine the wall time says more about the others.
        const double cpu = processorSeconds() - cpuBefore;
        settle(300); // the views follow the notice
        const qint64 worst = stalls.stop();
        settle(2000);
        std::printf("select all -> %s, %dk|<= 3000 ms|%s (%d rows; select all %lld ms; %.1f s of processor time)\n", what, shots / 1000,
                    done ? qPrintable(QStringLiteral("%1 ms").arg(ms)) : "not done in 120 s", selected, selectMs, cpu);
        std::printf("  longest GUI stall, %s|<= 50 ms|%lld ms\n", what, worst);
        std::printf("  RSS after, %s|<= 300 MB|%ld MB\n", what, rssMB());
        std::fflush(stdout);
    };
    // What the user waits for that is not a select all: `done` says the
    // action is over, `rows` how many rows it wrote.
    const auto timed = [&](const QString &what, const std::function<void()> &act, const std::function<bool()> &done) {
        grid->setSelection(SidebarSelection::all());
        settle(2000);
        written = 0;
        stalls.start();
        QElapsedTimer took;
        took.start();
        const double cpuBefore = processorSeconds();
        act();
        const bool ended = waitFor(done, 120000);
        const qint64 ms = took.elapsed();
        const double cpu = processorSeconds() - cpuBefore;
        settle(300); // the views follow the last notice
        const qint64 worst = stalls.stop();
        const qsizetype rows = written;
        settle(2000);
        std::printf("%s, %dk|-|%s (%lld rows written; %.1f s of processor time)\n", qPrintable(what), shots / 1000,
                    ended ? qPrintable(QStringLiteral("%1 ms").arg(ms)) : "not done in 120 s", qint64(rows), cpu);
        std::printf("  longest GUI stall, %s|< 100 ms|%lld ms\n", qPrintable(what), worst);
        std::printf("  RSS after, %s|<= 300 MB|%ld MB\n", qPrintable(what), rssMB());
        std::fflush(stdout);
    };
    QObject *sidebar = window->findChild<QObject *>(QStringLiteral("sidebarView"));
    QObject *editor = sidebar ? sidebar->property("sidebarEditor").value<QObject *>() : nullptr;
    PreferencesService &prefs = PreferencesService::shared();

    // Arguments name the actions to run; none runs the three after a select all.
    const QStringList asked = app.arguments().size() > 1
        ? app.arguments().mid(1)
        : QStringList{QStringLiteral("inbox"), QStringLiteral("capsule"), QStringLiteral("delete")};
    const auto wanted = [&](const char *name) { return asked.contains(QLatin1String(name)); };
    if (wanted("capsule-delete") && editor) {
        const Capsule doomed = capsules.first();
        const auto listed = [&] {
            const QList<Capsule> now = prefs.capsules();
            return std::any_of(now.cbegin(), now.cend(), [&](const Capsule &c) { return c.id == doomed.id; });
        };
        timed(
            QStringLiteral("delete a capsule from the sidebar"),
            [&] { QMetaObject::invokeMethod(editor, "deleteCapsule", Q_ARG(QString, uuidString(doomed.id))); }, [&] { return !listed(); });
    }
    if (wanted("folder-delete") && editor && !prefs.folders().isEmpty()) {
        const Folder doomed = prefs.folders().first();
        const auto listed = [&] {
            const QList<Folder> now = prefs.folders();
            return std::any_of(now.cbegin(), now.cend(), [&](const Folder &f) { return f.id == doomed.id; });
        };
        timed(
            QStringLiteral("delete a folder from the sidebar"),
            [&] { QMetaObject::invokeMethod(editor, "deleteFolder", Q_ARG(QString, uuidString(doomed.id))); }, [&] { return !listed(); });
    }
    if (wanted("reset")) {
        // Settings → Advanced → "Reset library (delete all indexed data)" → "Delete".
        QQuickWindow *settings = scenes.window("settings");
        controller.openSettings();
        const auto find = [&](const char *name) {
            QObject *found = nullptr;
            waitFor([&] { return (found = findIn(settings->contentItem(), QString::fromLatin1(name))) != nullptr; }, 20000);
            return found;
        };
        if (QObject *tab = find("settingsTabAdvanced"))
            QMetaObject::invokeMethod(tab, "clicked");
        if (QObject *button = find("resetLibraryButton"))
            QMetaObject::invokeMethod(button, "clicked");
        QObject *dialog = find("resetLibraryDialog");
        if (!dialog || !waitFor([&] { return dialog->property("opened").toBool(); }, 20000)) {
            std::fprintf(stderr, "the reset's confirmation did not open\n");
        } else {
            timed(
                QStringLiteral("\"Reset library\""), [&] { QMetaObject::invokeMethod(dialog, "confirm"); },
                [&] { return written >= shots && grid->totalCount() == 0; });
        }
    }
    if (wanted("inbox"))
        run("\"Send to Needs Screening\"", [&] { grid->picking()->bulkSendToInbox(); });
    if (wanted("capsule"))
        run("move to a capsule", [&] { grid->picking()->bulkMoveToCapsule(uuidString(capsules.first().id)); });
    if (wanted("delete"))
        run("delete", [&] {
            grid->picking()->requestBulkDelete();
            grid->picking()->confirmBulkDelete();
        });
    return 0;
}
