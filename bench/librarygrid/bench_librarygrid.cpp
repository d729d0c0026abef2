// The library grid over 20,000 screenshots: what a keystroke, a click in the
// sidebar and a page of tiles cost, from the change until every answer the
// grid asked for off the GUI thread is in and laid out. Prints; never fails.
#include "analysis/SentenceEmbedder.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "library/LibraryActions.h"
#include "library/LibraryCounter.h"
#include "library/LibrarySearchService.h"
#include "library/LibraryTelemetry.h"
#include "library/LibraryViewModel.h"
#include "platform/UserDefaults.h"
#include "window/SidebarCoordinator.h"
#include "window/SidebarModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

using namespace brisolt;

namespace {

// Drops every telemetry event, so the figures measure only the grid's own work.
class Quiet final : public LibraryTelemetry {
public:
    void libraryOpened(const SidebarSelection &) override {}
    void libraryScrolled(int) override {}
    void searchPerformed(qsizetype, SearchScope) override {}
    void detailOpenedFromLibrary() override {}
    void densityToggled(bool) override {}
    void appearanceSwitchedViaToolbar(PreferencesService::Appearance, PreferencesService::Appearance) override {}
    void bulkAction(BulkActionKind, BulkCountBucket) override {}
    void forceStatsSnapshot() override {}
};

// Until the grid's counts, pages and search answer what it shows now.
void settle(const LibraryViewModel &grid)
{
    // WaitForMoreEvents blocks until an event arrives, so the loop sleeps instead of spinning
    // while background answers are pending.
    while (!grid.isSettled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void report(const char *what, QElapsedTimer &t)
{
    std::printf("%-62s %8.1f ms\n", what, t.nsecsElapsed() / 1e6);
    t.restart();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    // The first argument sets the row count; text that is not a number gives 0.
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const QStringList words{"invoice", "boarding", "error", "recipe", "flight", "slides", "receipt", "calendar"};
    const QUuid capsule = QUuid::createUuid();
    const QUuid folder = QUuid::createUuid();
    QElapsedTimer t;
    {
        LibraryStore store(dir.filePath(QStringLiteral("library.sqlite")), Library::schema());
        store.open();
        ModelContext &c = store.mainContext();
        QList<float> vector(512);
        for (int i = 0; i < rows; ++i) {
            for (int k = 0; k < 512; ++k)
                vector[k] = float((i * 31 + k * 17) % 97) / 97.0f - 0.5f;
            auto *s = new Screenshot(QUrl::fromLocalFile(QStringLiteral("/shots/Screenshot %1.png").arg(i)), Date{double(i)});
            s->setEmbedding(vector);
            // Repeating the line twelve times makes the text a few hundred characters long.
            s->setOcrText(QStringLiteral("%1 screen text %2 ").arg(words[i % words.size()]).arg(i).repeated(12));
            s->setAutoTags({words[(i + 3) % words.size()]});
            s->setPixelWidth(1000 + i % 900);
            s->setPixelHeight(700 + i % 700);
            // Rows split by i % 3: 0 goes to the capsule under group Work, 1 to the folder, and 2
            // to neither, which makes it inbox.
            if (i % 3 == 0) {
                s->setCapsuleID(capsule);
                s->setGroupName(QStringLiteral("Work"));
            } else if (i % 3 == 1) {
                s->setFolderID(folder);
            }
            c.insert(s);
        }
        c.save();
    }

    LibraryStore store(dir.filePath(QStringLiteral("library.sqlite")), Library::schema());
    store.open();
    ModelContext &context = store.mainContext();
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    PreferencesService prefs(defaults, PreferencesHooks{});
    Quiet quiet;
    std::printf("rows=%d\n", rows);

    t.start();
    // The encoder is loaded on its own, so its cost is kept out of the index-build figure that
    // follows.
    SentenceEmbedder::shared();
    report("load the sentence encoder (once, off the GUI thread in the program)", t);
    // As the program composes it.
    LibraryCounter counter(context.reader());
    LibrarySearchService search(store.filePath(), &context);
    search.prepare();
    // Waiting here means the index is complete before the grid's first query is timed.
    search.waitForIdle();
    report("build the search index (once, off the GUI thread in the program)", t);
    LibraryViewModel grid(context, prefs, LibraryActions::shared(), quiet, counter, search);
    // The grid is given a width before settling, because laying out tiles needs one.
    grid.setLayoutWidth(1100);
    settle(grid);
    report("open the grid (counts, first page read and laid out)", t);
    grid.setSelection(SidebarSelection::capsule(capsule));
    settle(grid);
    report("select a capsule (scope, page, layout)", t);
    grid.setSelection(SidebarSelection::capsuleGroup(capsule, QStringLiteral("Work")));
    settle(grid);
    report("select a group", t);
    grid.setSelection(SidebarSelection::all());
    settle(grid);
    report("select All Screenshots", t);
    // Each prefix is timed from the previous settle up to this one's settle, as successive
    // keystrokes would be.
    for (const char *text : {"b", "bo", "boa", "boarding", "boarding pass", "zzzz"}) {
        grid.search()->setText(QString::fromLatin1(text));
        settle(grid);
        char line[96];
        std::snprintf(line, sizeof line, "keystroke: search \"%s\" in this view -> %lld", text, qlonglong(grid.filteredCount()));
        report(line, t);
    }
    grid.search()->setText(QString());
    grid.search()->setScope(SearchScope::All);
    grid.setSelection(SidebarSelection::folder(folder));
    settle(grid);
    // Restarting after the folder has settled keeps the clearing and the selection out of the
    // keystroke figure.
    t.restart();
    grid.search()->setText(QStringLiteral("invoice"));
    settle(grid);
    report("keystroke: search \"invoice\" in Everything from a folder", t);
    grid.search()->setText(QString());
    grid.setSelection(SidebarSelection::all());
    settle(grid);
    t.restart();
    // All twenty calls are made first and settled once, so the figure covers every page read and
    // laid out.
    for (int i = 0; i < 20; ++i)
        grid.loadMore();
    settle(grid);
    report("load 20 more pages (1,050 tiles laid out)", t);
    // No settle follows, so this figure covers only the work done inside setLayoutWidth.
    grid.setLayoutWidth(1400);
    report("re-lay 1,050 tiles for a new width", t);

    SidebarCoordinator coordinator(defaults);
    t.restart();
    // Only construction is timed; the model's counts are gathered while it is being built.
    SidebarModel sidebar(context, prefs, coordinator);
    report("sidebar: rows and every count, grouped in SQL", t);
    // A capture date of rows + 1 is later than every seeded row's, so the new shot sorts first in
    // the grid.
    auto *shot = new Screenshot(QUrl::fromLocalFile(QStringLiteral("/shots/new.png")), Date{double(rows + 1)});
    context.insert(shot);
    t.restart();
    context.save();
    // One pass of the event loop lets the save's notifications reach the grid before settle checks
    // whether it is settled.
    QCoreApplication::processEvents();
    settle(grid);
    report("a new screenshot saved: grid page and sidebar counts follow", t);
    return 0;
}
