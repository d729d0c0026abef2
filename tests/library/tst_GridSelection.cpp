/*
 * Tests the grid's selection model through a LibraryFixture: Ctrl and Shift clicks, select-all,
 * and the bulk delete and move actions with their dialog texts, telemetry buckets and the calls
 * the fixture's actions record. The grid settles asynchronously, so most checks wait with QTRY
 * macros before reading it. Selected ids outlive the list shown when the sidebar or the search
 * changes. The bar counts all of them, while the bulk actions count and act only on those listed.
 * The last test swaps the recorded actions for PipelineLibraryActions over a LibraryService, so
 * that real rows and files are deleted.
 */
#include "LibraryFixture.h"

#include "../capture/PipelineFixture.h"
#include "capture/LibraryService.h"
#include "library/PipelineLibraryActions.h"
#include "platform/Uuid.h"

#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// Tiles are addressed by the string form of the shot's id, which is what handleTap and
// toggleSelection take.
QString key(Screenshot *s)
{
    return uuidString(s->id());
}

// Set form lets selections be compared regardless of order.
QSet<QUuid> idsOf(const QList<Screenshot *> &shots)
{
    QSet<QUuid> ids;
    for (Screenshot *s : shots)
        ids.insert(s->id());
    return ids;
}

} // namespace

// Selecting tiles, the selection's keys and bar, and the bulk actions.
class TestGridSelection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clicksAndShiftRanges()
    {
        LibraryFixture f;
        // Prepending keeps index 0 as the newest shot. The first four added, in capsule A, end up
        // at indices 4 through 7, so shots[6] is in the capsule and shots[1] is not.
        QList<Screenshot *> shots; // newest first, as the grid lists them
        for (int i = 0; i < 8; ++i)
            shots.prepend(f.add(i < 4 ? std::optional<QUuid>(capsuleA) : std::nullopt));
        f.save();
        auto grid = f.grid();
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->visibleIDs().first(), shots[0]->id());

        // Ctrl-click selects and anchors; Shift extends over the visible tiles and moves the anchor.
        grid->handleTap(key(shots[2]), false, true);
        // Shift from anchor 2 to 5 selects indices 2 through 5, which is mid(2, 4), and moves the
        // anchor to 5.
        grid->handleTap(key(shots[5]), true, false);
        QCOMPARE(grid->picking()->selectedIDs(), idsOf(shots.mid(2, 4)));
        QCOMPARE(grid->picking()->lastSelectedID(), shots[5]->id());
        // Shift from the new anchor 5 back to 0 covers indices 0 through 5, which is mid(0, 6),
        // and opens no detail view.
        grid->handleTap(key(shots[0]), true, false);
        QCOMPARE(grid->picking()->selectedIDs(), idsOf(shots.mid(0, 6)));
        QVERIFY(grid->detailShotID().isEmpty());

        // A plain click while selecting toggles: off a selected tile that is
        // not the anchor keeps the anchor.
        grid->handleTap(key(shots[3]));
        QVERIFY(!grid->picking()->isSelected(key(shots[3])));
        QCOMPARE(grid->picking()->lastSelectedID(), shots[0]->id());
        // Six were selected; dropping shots[3] leaves five.
        QCOMPARE(grid->picking()->selectedCountText(), QStringLiteral("5 selected"));

        // The anchor out of sight (the sidebar narrowed the list): Shift acts as a plain click.
        grid->picking()->clearSelection();
        grid->handleTap(key(shots[1]), false, true); // not in capsule A
        grid->setSelection(SidebarSelection::capsule(capsuleA));
        QTRY_VERIFY(grid->isSettled());
        QVERIFY(!grid->visibleIDs().contains(shots[1]->id()));
        // With the anchor hidden, Shift on shots[6] adds only that tile and makes it the anchor,
        // and shots[1] stays selected.
        grid->handleTap(key(shots[6]), true, false);
        QCOMPARE(grid->picking()->selectedIDs(), (QSet<QUuid>{shots[1]->id(), shots[6]->id()}));
        QCOMPARE(grid->picking()->lastSelectedID(), shots[6]->id());

        // Toggling off the last one forgets the anchor: Shift-click then opens the shot.
        grid->picking()->clearSelection();
        grid->picking()->toggleSelection(key(shots[4]));
        // Toggling the same tile twice empties the selection, and the anchor goes with it.
        grid->picking()->toggleSelection(key(shots[4]));
        QVERIFY(!grid->picking()->lastSelectedID());
        // With nothing selected and no anchor, a Shift-tap opens the shot in detail instead of
        // selecting it.
        grid->handleTap(key(shots[5]), true, false);
        QCOMPARE(grid->detailShotID(), key(shots[5]));
        QVERIFY(grid->picking()->selectedIDs().isEmpty());
    }

    void selectAllTakesEveryListedShotBeyondThePage()
    {
        LibraryFixture f;
        Screenshot *oldest = f.add();
        // 1 + 118 + 1 gives 120 shots, more than the 50 tiles of the first page.
        for (int i = 0; i < 118; ++i)
            f.add();
        f.add(capsuleA, {}, {}, {}, QStringLiteral("invoice total"));
        f.save();
        auto grid = f.grid();
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->visibleTiles().size(), 50);
        // Read off the GUI thread: the selection follows once the ids are in.
        grid->picking()->selectAll();
        QTRY_COMPARE(grid->picking()->selectedCount(), 120);
        QCOMPARE(grid->picking()->selectedCountText(), QStringLiteral("120 selected"));
        QCOMPARE(grid->picking()->lastSelectedID(), oldest->id());
        // No tile beyond the page was read to do it.
        QCOMPARE(grid->visibleTiles().size(), 50);

        // While searching, what the search lists.
        grid->search()->setText(QStringLiteral("invoice"));
        QTRY_VERIFY(grid->isSettled());
        grid->picking()->selectAll();
        // Only the one shot whose text holds "invoice" is listed, so select all takes exactly one.
        QCOMPARE(grid->picking()->selectedCount(), 1);

        // An empty list selects nothing.
        grid->setSelection(SidebarSelection::folder(folderF));
        grid->search()->setText(QString());
        QTRY_VERIFY(grid->isSettled());
        grid->picking()->selectAll();
        QTRY_COMPARE(grid->picking()->selectedCount(), 0);
        QVERIFY(!grid->picking()->lastSelectedID());
    }

    // The title switches to the plural above one, and the button repeats the count.
    void deleteAsksOnlyWithASelection_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::newRow("one") << 1 << "Delete 1 screenshot?"
                             << "Delete 1";
        QTest::newRow("three") << 3 << "Delete 3 screenshots?"
                               << "Delete 3";
    }
    void deleteAsksOnlyWithASelection()
    {
        QFETCH(int, selected);
        LibraryFixture f;
        QList<Screenshot *> shots;
        for (int i = 0; i < 4; ++i)
            shots << f.add();
        f.save();
        auto grid = f.grid();
        QTRY_VERIFY(grid->isSettled());
        // Asked with nothing selected, the dialog does not open.
        grid->picking()->requestBulkDelete();
        QVERIFY(!grid->picking()->confirmingBulkDelete());
        for (int i = 0; i < selected; ++i)
            grid->picking()->toggleSelection(key(shots[i]));
        grid->picking()->requestBulkDelete();
        QVERIFY(grid->picking()->confirmingBulkDelete());
        QTEST(grid->picking()->bulkDeleteTitle(), "title");
        QTEST(grid->picking()->bulkDeleteButtonTitle(), "button");

        // Confirming closes the dialog, clears the selection and sends one bulkDelete with the
        // count, so the total drops from 4 to 3 or to 1.
        grid->picking()->confirmBulkDelete();
        QVERIFY(!grid->picking()->confirmingBulkDelete());
        QVERIFY(grid->picking()->selectedIDs().isEmpty());
        QTRY_COMPARE(f.actions.calls, QStringList{QStringLiteral("bulkDelete %1").arg(selected)});
        QTRY_COMPARE(grid->totalCount(), 4 - selected);
    }

    // The rows 10 and 11 pin the edge between buckets 2-10 and 11-50. From 11 up, a forced stats
    // snapshot event follows the bulk action.
    void bulkReportsItsBucket_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<bool>("snapshot");
        QTest::newRow("1") << 1 << "1" << false;
        QTest::newRow("10") << 10 << "2-10" << false;
        QTest::newRow("11") << 11 << "11-50" << true;
        QTest::newRow("51") << 51 << "51+" << true;
    }
    void bulkReportsItsBucket()
    {
        QFETCH(int, count);
        QFETCH(QString, bucket);
        QFETCH(bool, snapshot);
        LibraryFixture f;
        for (int i = 0; i < count; ++i)
            f.add(capsuleA);
        f.save();
        auto grid = f.grid();
        grid->picking()->selectAll();
        // Sending to the inbox reports route_to_inbox with the bucket and makes one bulkMove call
        // with every selected shot.
        grid->picking()->bulkSendToInbox();
        QStringList expected{QStringLiteral("bulk.action route_to_inbox %1").arg(bucket)};
        if (snapshot)
            expected << QStringLiteral("stats.snapshot forced");
        QVERIFY(grid->picking()->selectedIDs().isEmpty());
        QTRY_COMPARE(f.telemetry.events, expected);
        QCOMPARE(f.actions.calls, QStringList{QStringLiteral("bulkMove %1 inbox").arg(count)});
    }

    // Ids kept from another list count in the bar but are not acted on.
    void bulkActsOnTheListedSelectionOnly()
    {
        LibraryFixture f;
        Capsule capsule;
        capsule.id = capsuleB;
        capsule.name = QStringLiteral("Receipts");
        Capsule work;
        work.id = capsuleA;
        work.name = QStringLiteral("Work");
        Folder folder;
        folder.id = folderF;
        folder.name = QStringLiteral("Keep");
        Screenshot *inA = f.add(capsuleA);
        Screenshot *inbox1 = f.add();
        Screenshot *inbox2 = f.add();
        f.save();
        auto grid = f.grid();
        QTRY_VERIFY(grid->isSettled());
        grid->picking()->toggleSelection(key(inA));
        QCOMPARE(grid->picking()->listedSelectedCount(), 1);
        // With no capsules or folders defined there is no target, so move stays disabled even with
        // a shot listed.
        QVERIFY(!grid->picking()->bulkMoveEnabled()); // nowhere to move to
        f.prefs.setCapsules({capsule, work});
        f.prefs.setFolders({folder});
        QVERIFY(grid->picking()->bulkMoveEnabled());
        QStringList titles;
        for (const QVariant &e : grid->picking()->bulkMenu())
            titles << e.toMap().value(QStringLiteral("title")).toString();
        // The menu order is a Capsules heading, then the capsules in the order set, a Folders
        // heading, the folders, an entry with an empty title, and last the inbox entry.
        QCOMPARE(titles, (QStringList{"Capsules", "Receipts", "Work", "Folders", "Keep", "", "Send to Needs Screening"}));

        grid->setSelection(SidebarSelection::inbox());
        QTRY_VERIFY(grid->isSettled());
        grid->picking()->toggleSelection(key(inbox1));
        grid->picking()->toggleSelection(key(inbox2));
        // inA stays selected although the inbox view no longer lists it: three are selected, two
        // are listed, and the move title counts two.
        QCOMPARE(grid->picking()->selectedCount(), 3);
        QTRY_COMPARE(grid->picking()->listedSelectedCount(), 2);
        QCOMPARE(grid->picking()->bulkMoveTitle(), QStringLiteral("Move 2 screenshots"));
        // Only the two listed shots move to Receipts, and inA keeps capsule A; two shots fall in
        // the 2-10 bucket.
        grid->picking()->bulkMoveToCapsule(uuidString(capsuleB));
        QTRY_COMPARE(f.actions.calls, QStringList{QStringLiteral("bulkMove 2 Receipts")});
        QCOMPARE(inA->capsuleID(), capsuleA);
        QCOMPARE(inbox1->capsuleID(), capsuleB);
        QTRY_COMPARE(f.telemetry.events, QStringList{QStringLiteral("bulk.action move_capsule 2-10")});

        // Nothing of the selection listed: neither move nor delete is
        // offered; asked anyway, nothing moves, and the event still says "1".
        f.telemetry.events.clear();
        // inA is selected again while the inbox is shown, so nothing of the selection is listed.
        grid->picking()->toggleSelection(key(inA));
        QTRY_COMPARE(grid->picking()->listedSelectedCount(), 0);
        QVERIFY(!grid->picking()->bulkMoveEnabled());
        QVERIFY(!grid->picking()->bulkDeleteEnabled());
        grid->picking()->requestBulkDelete();
        QVERIFY(!grid->picking()->confirmingBulkDelete());
        // Moving anyway still sends an event bucketed by the whole selection, "1", and a bulkMove
        // of zero shots, and the selection is cleared.
        grid->picking()->bulkMoveToFolder(uuidString(folderF));
        QTRY_COMPARE(f.telemetry.events, QStringList{QStringLiteral("bulk.action move_folder 1")});
        QCOMPARE(f.actions.calls.last(), QStringLiteral("bulkMove 0 Keep"));
        QCOMPARE(grid->picking()->selectedCount(), 0);

        // Without a pipeline nothing is filed, yet the selection clears and the event goes.
        f.actions.pipeline = false;
        f.actions.calls.clear();
        f.telemetry.events.clear();
        grid->setSelection(SidebarSelection::all());
        grid->picking()->selectAll();
        grid->picking()->confirmBulkDelete();
        QCOMPARE(grid->picking()->selectedCount(), 0);
        QTRY_COMPARE(f.telemetry.events, QStringList{QStringLiteral("bulk.action delete 2-10")});
        QVERIFY(f.actions.calls.isEmpty());
    }

    // The dialog and the move menu count what they would act on: the
    // selected shots the grid lists now, not every id kept selected; with
    // none listed, neither is offered.
    void bulkOffersCountWhatTheyActOn_data()
    {
        // Each row pairs a sidebar view and a search text with how many of the two selected shots
        // stay listed.
        QTest::addColumn<SidebarSelection>("view");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("listed");
        QTest::newRow("both listed") << SidebarSelection::all() << QString() << 2;
        QTest::newRow("one in the capsule shown") << SidebarSelection::capsule(capsuleA) << QString() << 1;
        QTest::newRow("one found") << SidebarSelection::all() << QStringLiteral("quokka") << 1;
        QTest::newRow("none in the folder shown") << SidebarSelection::folder(folderF) << QString() << 0;
        QTest::newRow("none found") << SidebarSelection::all() << QStringLiteral("pelican") << 0;
    }
    void bulkOffersCountWhatTheyActOn()
    {
        QFETCH(SidebarSelection, view);
        QFETCH(QString, text);
        QFETCH(int, listed);
        LibraryFixture f;
        f.definePlaces();
        Screenshot *inCapsule = f.add(capsuleA, {}, {}, {}, QStringLiteral("quokka on a bench"));
        Screenshot *inInbox = f.add({}, {}, {}, {}, QStringLiteral("harbour at night"));
        f.add({}, {}, {}, folderF, QStringLiteral("pelican over the pier"));
        f.save();
        auto grid = f.grid();
        QTRY_VERIFY(grid->isSettled());
        // Ctrl-taps select the capsule shot and the inbox shot. The pelican shot in folder F is
        // never selected, so the folder view and the "pelican" search list none of the selection.
        grid->handleTap(key(inCapsule), false, true);
        grid->handleTap(key(inInbox), false, true);
        QCOMPARE(grid->picking()->listedSelectedCount(), 2);

        grid->setSelection(view);
        grid->search()->setText(text);
        QTRY_VERIFY(grid->isSettled());
        // The listed count follows the new list once it settles, so it is awaited.
        QTRY_COMPARE(grid->picking()->listedSelectedCount(), listed);
        // The bar still counts everything selected.
        QCOMPARE(grid->picking()->selectedCountText(), QStringLiteral("2 selected"));
        QCOMPARE(grid->picking()->bulkDeleteEnabled(), listed > 0);
        QCOMPARE(grid->picking()->bulkMoveEnabled(), listed > 0);
        grid->picking()->requestBulkDelete();
        QCOMPARE(grid->picking()->confirmingBulkDelete(), listed > 0);
        if (listed == 0)
            return;
        const QString plural = listed == 1 ? QStringLiteral("screenshot") : QStringLiteral("screenshots");
        QCOMPARE(grid->picking()->bulkDeleteTitle(), QStringLiteral("Delete %1 %2?").arg(listed).arg(plural));
        QCOMPARE(grid->picking()->bulkDeleteButtonTitle(), QStringLiteral("Delete %1").arg(listed));
        QCOMPARE(grid->picking()->bulkMoveTitle(), QStringLiteral("Move %1 %2").arg(listed).arg(plural));

        // Confirming deletes exactly what the dialog said.
        grid->picking()->confirmBulkDelete();
        QTRY_COMPARE(f.actions.calls, QStringList{QStringLiteral("bulkDelete %1").arg(listed)});
        // The library holds three shots, so the total drops to 3 - listed.
        QTRY_COMPARE(grid->totalCount(), 3 - listed);
    }

    // Through the library service the program wires to the window: twelve
    // rows and their files go in one step.
    void selectAllThenDeleteRemovesRowsAndFiles()
    {
        LibraryFixture f;
        const QString folder = f.env.path(QStringLiteral("Shots"));
        QDir().mkpath(folder);
        QStringList files;
        for (int i = 0; i < 12; ++i) {
            // The clock steps by one before each row, so the twelve rows get distinct capture
            // times.
            files << f.env.writeFile(QStringLiteral("Shots/%1.png").arg(i), pngBytes(20, 10));
            f.clock += 1;
            f.context().insert(new Screenshot(QUrl::fromLocalFile(files.last()), Date{f.clock}));
        }
        // other.png lies in the same folder but has no row, so it must survive the delete.
        f.env.writeFile(QStringLiteral("Shots/other.png"), pngBytes(20, 10));
        f.save();
        RecordingCards cards;
        RecordingPipelineReporter reporter;
        LibraryService service(f.prefs, cards, reporter);
        PipelineLibraryActions actions(service);
        // The grid is built directly, with a ManualTimer and with PipelineLibraryActions as its
        // actions, instead of using the fixture's recording actions.
        LibraryViewModel grid(f.context(), f.prefs, actions, f.telemetry, f.counter(), f.searchService(), std::make_unique<ManualTimer>());
        service.configure(f.context());

        grid.picking()->selectAll();
        QTRY_COMPARE(grid.picking()->selectedCount(), 12);
        grid.picking()->requestBulkDelete();
        QCOMPARE(grid.picking()->bulkDeleteTitle(), QStringLiteral("Delete 12 screenshots?"));
        grid.picking()->confirmBulkDelete();
        // The delete runs through the service, so the wait allows up to 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(grid.totalCount(), 0, 20000);
        for (const QString &file : std::as_const(files))
            QVERIFY2(!QFile::exists(file), qPrintable(file));
        QVERIFY(QFile::exists(f.env.path(QStringLiteral("Shots/other.png"))));
        // Twelve falls in the 11-50 bucket, which also forces the stats snapshot event.
        QCOMPARE(f.telemetry.events, (QStringList{QStringLiteral("bulk.action delete 11-50"), QStringLiteral("stats.snapshot forced")}));
    }
};

QTEST_MAIN(TestGridSelection)
#include "tst_GridSelection.moc"
