/*
 * Drives the library grid's view model against a fixture store and checks what it shows. Each slot
 * builds a LibraryFixture, adds and saves screenshots, creates a grid, then reads visibleIDs, the
 * counts, the footer, the main content state, the tile model and the recorded telemetry. Counts
 * and pages arrive off the GUI thread, so most checks first wait with QTRY_* for isSettled or for
 * a value. A plain QCOMPARE right after a call checks only what changes at once. Expected lists
 * are newest first, which is why lists built while adding use prepend. A few slots test pure
 * helpers (tile frames, tag strips, credit banners) or banners wired through a real
 * LibraryService.
 */
#include "LibraryFixture.h"

#include "../capture/PipelineFixture.h"
#include "backend/CreditsBanners.h"
#include "capture/LibraryService.h"
#include "library/LibraryBanners.h"
#include "library/LibraryCounter.h"
#include "library/PipelineLibraryActions.h"
#include "library/ThumbnailTile.h"
#include "platform/LibraryReader.h"
#include "platform/Uuid.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// Returns the ids in the order given, so callers write their expectations newest first to match
// the grid. Each pointer is dereferenced, so none may be null.
QList<QUuid> ids(std::initializer_list<Screenshot *> shots)
{
    QList<QUuid> list;
    for (Screenshot *s : shots)
        list.append(s->id());
    return list;
}

} // namespace

// Qt Test case: QTEST_MAIN runs each private slot as a test, and a slot ending in _data feeds rows
// to the slot of the same name.
class TestLibraryViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Group and item names match exactly, so "work" and "Work " stay out of the "Work" group and
    // only work shows there. The shot in capsule B and folder F shows under both places, and the
    // settings selection has nothing to show.
    void scopesBySelection()
    {
        LibraryFixture f;
        Screenshot *inbox = f.add();
        // The arguments after the capsule are group and item; later calls pass a folder fourth and
        // searchable text fifth.
        Screenshot *work = f.add(capsuleA, QStringLiteral("Work"), QStringLiteral("Slides"));
        Screenshot *workLower = f.add(capsuleA, QStringLiteral("work"));
        Screenshot *workSpace = f.add(capsuleA, QStringLiteral("Work "));
        Screenshot *noGroup = f.add(capsuleA);
        Screenshot *otherGroupSameItem = f.add(capsuleA, QStringLiteral("Home"), QStringLiteral("Slides"));
        Screenshot *inFolder = f.add({}, {}, {}, folderF);
        Screenshot *both = f.add(capsuleB, {}, {}, folderF);
        f.save();
        f.definePlaces();
        auto grid = f.grid();

        // Newest first.
        QTRY_VERIFY(grid->isSettled());
        // All eight shots show under the default selection before any filter is applied.
        QCOMPARE(grid->visibleIDs(), ids({both, inFolder, otherGroupSameItem, noGroup, workSpace, workLower, work, inbox}));
        const QList<std::pair<SidebarSelection, QList<QUuid>>> views{
            {SidebarSelection::inbox(), ids({inbox})},
            {SidebarSelection::capsule(capsuleA), ids({otherGroupSameItem, noGroup, workSpace, workLower, work})},
            {SidebarSelection::capsuleGroup(capsuleA, QStringLiteral("Work")), ids({work})},
            {SidebarSelection::capsuleItem(capsuleA, QStringLiteral("Work"), QStringLiteral("Slides")), ids({work})},
            {SidebarSelection::folder(folderF), ids({both, inFolder})},
            {SidebarSelection::capsule(capsuleB), ids({both})},
        };
        // Each selection is checked after the grid settles, and its filtered count must equal the
        // number of ids shown.
        for (const auto &[selection, shown] : views) {
            grid->setSelection(selection);
            QTRY_VERIFY(grid->isSettled());
            QCOMPARE(grid->visibleIDs(), shown);
            QCOMPARE(grid->filteredCount(), int(shown.size()));
        }
        grid->setSelection(SidebarSelection::settings());
        QTRY_VERIFY(grid->scopeIsEmpty());

        // A shot filed under a capsule or folder that no longer exists (lost
        // with settings that could not be saved) is unfiled; one whose other
        // place still exists stays there.
        f.prefs.setCapsules({f.prefs.capsules().first()});
        // Only capsule B is dropped here. The shot in capsule B still has folder F, so it stays
        // filed and the inbox still holds the one unfiled shot.
        grid->setSelection(SidebarSelection::inbox());
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->visibleIDs(), ids({inbox}));
        f.prefs.setFolders({});
        // With the folders gone too, both and inFolder have no existing place left, so the inbox
        // grows to 3.
        QTRY_COMPARE(grid->visibleIDs(), ids({both, inFolder, inbox}));
        QTRY_COMPARE(grid->filteredCount(), 3);
        // An unfiled shot's menu opens with the Capsules section, while a filed one (work, in
        // capsule A) opens with the inbox action.
        QCOMPARE(grid->tileMenu(uuidString(inFolder->id())).first().toMap().value("title").toString(), QStringLiteral("Capsules"));
        QCOMPARE(grid->tileMenu(uuidString(work->id())).first().toMap().value("action").toString(), QStringLiteral("inbox"));
        f.prefs.setCapsules({});
        // With no capsules left, every shot is unfiled and the inbox shows all eight.
        QTRY_COMPARE(grid->visibleIDs().size(), 8);
    }

    // 120 shots page as 50, 50 and 20. Each loadMore records a library.scrolled event numbered by
    // the page just loaded.
    void pagesInFifties()
    {
        LibraryFixture f;
        for (int i = 0; i < 120; ++i)
            f.add();
        f.save();
        auto grid = f.grid();
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->visibleIDs().size(), 50);
        QCOMPARE(grid->footerText(), QStringLiteral("Showing 50 of 120"));
        grid->loadMore();
        QTRY_COMPARE(grid->visibleIDs().size(), 100);
        // After 100 of 120, the button offers the remaining 20.
        QCOMPARE(grid->loadMoreTitle(), QStringLiteral("Load 20 more"));
        grid->loadMore();
        QTRY_COMPARE(grid->visibleIDs().size(), 120);
        // Nothing is left to load once all 120 show.
        QCOMPARE(grid->loadMoreCount(), 0);
        QCOMPARE(f.telemetry.events, (QStringList{QStringLiteral("library.scrolled 1"), QStringLiteral("library.scrolled 2")}));
        // With no layout width or viewport set here, the tile model ends up with a row for each of
        // the 120 visible tiles.
        QTRY_COMPARE(grid->tiles()->rowCount(), 120);

        // Another selection starts at the first page again.
        f.add(capsuleA);
        f.save();
        // 121 shots now exist, but the inbox scope starts again at one page of 50 and its page
        // counter is back to zero.
        grid->setSelection(SidebarSelection::inbox());
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->visibleIDs().size(), 50);
        QCOMPARE(grid->pagesLoadedThisView(), 0);
    }

    // Pages continue after the last tile shown, also across shots taken in the
    // same instant, and follow saves without losing the pages loaded.
    void keysetPagesFollowTheStore()
    {
        // Two loadMore calls before the first answer ask for 150, which covers all 130 shots.
        LibraryFixture f;
        QList<Screenshot *> shots;
        for (int i = 0; i < 130; ++i) {
            Screenshot *s = f.add();
            // Integer division puts shots 0 to 6 at 100.0, 7 to 13 at 101.0, and so on, so page
            // boundaries at 50 and 100 fall inside runs of equal time. Because of the prepend,
            // later-added shots are expected first within a run.
            s->setCapturedAt(Date{100.0 + i / 7}); // runs of seven share a time
            shots.prepend(s);
        }
        f.save();
        auto grid = f.grid();
        grid->loadMore();
        grid->loadMore();
        QList<QUuid> expected;
        for (Screenshot *s : std::as_const(shots))
            expected.append(s->id());
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->visibleIDs(), expected);

        // One added and one removed keep the total at 130. Waiting on totalCount makes sure both
        // saves were counted before the list is compared.
        Screenshot *newest = f.add();
        f.save();
        Screenshot *gone = shots[60];
        f.context().remove(gone);
        f.save();
        QTRY_COMPARE(grid->totalCount(), 130);
        expected.removeOne(gone->id());
        expected.prepend(newest->id());
        QTRY_VERIFY(grid->isSettled());
        // The new shot leads and the removed one is gone, with all three pages still loaded.
        QCOMPARE(grid->visibleIDs(), expected);
        QCOMPARE(grid->footerText(), QStringLiteral("Showing 130 of 130"));
    }

    // Names match by canonical equivalence, as the sidebar counts them.
    void groupNamesInAnyNormalForm()
    {
        // The stored group is in NFD form (decomposed) and the selection uses the composed form,
        // yet they match. "Cafe" without the accent does not.
        LibraryFixture f;
        const QString composed = QStringLiteral("Caf\u00e9");
        Screenshot *decomposed = f.add(capsuleA, composed.normalized(QString::NormalizationForm_D), QStringLiteral("Menu"));
        f.add(capsuleA, QStringLiteral("Cafe"));
        f.save();
        auto grid = f.grid();
        grid->setSelection(SidebarSelection::capsuleItem(capsuleA, composed, QStringLiteral("Menu")));
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->visibleIDs(), ids({decomposed}));
    }

    // 60 shots match "invoice" and the unrelated one does not. Search results page by 50 like the
    // date order does.
    void searchResultsArePagedByRank()
    {
        LibraryFixture f;
        for (int i = 0; i < 60; ++i)
            f.add({}, {}, {}, {}, QStringLiteral("invoice %1").arg(i));
        Screenshot *other = f.add({}, {}, {}, {}, QStringLiteral("holiday photo"));
        f.save();
        auto grid = f.grid();
        grid->search()->setText(QStringLiteral("invoice"));
        // isSearching turns true as soon as the text is set, before any result arrives.
        QVERIFY(grid->isSearching());
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->filteredCount(), 60);
        QCOMPARE(grid->visibleIDs().size(), 50);
        QVERIFY(!grid->visibleIDs().contains(other->id()));
        grid->loadMore();
        QTRY_COMPARE(grid->visibleIDs().size(), 60);
        QCOMPARE(grid->footerText(), QStringLiteral("Showing 60 of 60"));
    }

    // Only tiles near the viewport get a delegate, and scrolling hands the
    // delegates of tiles that left to tiles that came in.
    void tilesNearTheViewportAreRecycled()
    {
        // 200 square shots give a tall grid. Three loadMore calls raise the 50 per page to 200, so
        // every shot is visible.
        LibraryFixture f;
        for (int i = 0; i < 200; ++i) {
            Screenshot *s = f.add();
            s->setPixelWidth(1000);
            s->setPixelHeight(1000);
        }
        f.save();
        auto grid = f.grid();
        for (int i = 0; i < 3; ++i)
            grid->loadMore();
        QTRY_COMPARE(grid->visibleIDs().size(), 200);
        LibraryTileModel *tiles = grid->tiles();
        // The model tester checks the tile model's structural consistency on every change during
        // the scrolling below.
        QAbstractItemModelTester tester(tiles, QAbstractItemModelTester::FailureReportingMode::QtTest);
        grid->setLayoutWidth(1000 + 24); // three columns
        // Only a slice of the 200 tiles gets a row, and the QVERIFY2 message prints the count if
        // it is out of range.
        grid->setViewportHeight(500);
        grid->setViewportTop(2000);
        const int near = tiles->rowCount();
        QVERIFY2(near > 0 && near < 40, qPrintable(QString::number(near)));
        QSignalSpy inserted(tiles, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(tiles, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(tiles, &QAbstractItemModel::modelReset);
        // The spies count how the model reports the scroll, which must be by changing rows in
        // place rather than by a reset.
        QSignalSpy changed(tiles, &QAbstractItemModel::dataChanged);
        const double top = 5000;
        grid->setViewportTop(top);
        QVERIFY(std::abs(tiles->rowCount() - near) <= 3); // a row of tiles more fits in the middle
        // Jumping from 2000 to 5000 hands nearly every slot a new tile, so nearly every slot
        // reports dataChanged.
        QVERIFY(changed.count() >= near - 3);
        QCOMPARE(reset.count(), 0);
        QList<int> positions = tiles->shownPositions();
        std::sort(positions.begin(), positions.end());
        // Every shown position lies beyond the first 20 tiles, so the slots now hold tiles from
        // further down the list.
        QVERIFY(positions.first() > 20);
        // Each shown slot carries its tile's frame and id.
        for (int row = 0; row < tiles->rowCount(); ++row) {
            const QModelIndex index = tiles->index(row);
            const int position = index.data(LibraryTileModel::IndexRole).toInt();
            QCOMPARE(index.data(LibraryTileModel::IdRole).toString(), uuidString(grid->visibleIDs().at(position)));
            const double y = index.data(LibraryTileModel::YRole).toDouble();
            const double h = index.data(LibraryTileModel::HeightRole).toDouble();
            // Each shown tile must touch the band from 500 above the viewport top to 1000 below
            // it.
            QVERIFY(y + h >= top - 500 && y <= top + 1000);
        }
        grid->setViewportTop(2000);
        QCOMPARE(tiles->rowCount(), near);
        // Scrolling back gives the same number of slots, with at most one insertion and one
        // removal and still no reset.
        QVERIFY(inserted.count() + removed.count() <= 2);
        QCOMPARE(reset.count(), 0);
    }

    // With 51 shots, one remains after the first page, and the help text uses the singular
    // "screenshot".
    void footerForOneMore()
    {
        LibraryFixture f;
        for (int i = 0; i < 51; ++i)
            f.add();
        f.save();
        auto grid = f.grid();
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->loadMoreCount(), 1);
        QCOMPARE(grid->loadMoreTitle(), QStringLiteral("Load 1 more"));
        QCOMPARE(grid->loadMoreHelp(), QStringLiteral("Load the next 1 screenshot"));
        QCOMPARE(grid->footerText(), QStringLiteral("Showing 50 of 51"));
        grid->loadMore();
        // visibleCount rises to 51 at once on loadMore, while the ids themselves arrive later.
        QCOMPARE(grid->visibleCount(), 51);
        QCOMPARE(grid->loadMoreCount(), 0);
        QTRY_COMPARE(grid->visibleIDs().size(), 51);
    }

    // The program counts and reads its pages off the GUI thread. Until the
    // answer comes, the counts are unknown and the footer says nothing; an
    // empty library is said only once counted; saves made while a count is
    // under way are counted once, neither lost nor twice, and an answer for
    // another filter is never shown.
    void countsArriveFromTheCounter()
    {
        // The counter answers asynchronously, so counts start at -1 and the main content starts as
        // Loading.
        LibraryFixture f;
        f.definePlaces();
        LibraryCounter &counter = f.counter();
        auto grid = f.grid();
        QCOMPARE(grid->mainContent(), LibraryViewModel::MainContent::Loading);
        QCOMPARE(grid->totalCount(), -1);
        // Only after the counter answers does an empty store show EmptyStore with a total of 0.
        QTRY_COMPARE(grid->mainContent(), LibraryViewModel::MainContent::EmptyStore);
        QCOMPARE(grid->totalCount(), 0);

        // Rows saved while the latest count still says none.
        for (int i = 0; i < 75; ++i)
            f.add(i < 5 ? std::optional<QUuid>(capsuleA) : std::nullopt);
        f.save();
        QTRY_COMPARE(grid->visibleIDs().size(), 50);
        QCOMPARE(grid->mainContent(), LibraryViewModel::MainContent::Grid);
        QTRY_COMPARE(grid->footerText(), QStringLiteral("Showing 50 of 75"));
        QCOMPARE(grid->totalCount(), 75);
        QCOMPARE(grid->loadMoreTitle(), QStringLiteral("Load 25 more"));

        // A grid that has not been answered yet shows no number at all.
        auto second = f.grid();
        // A second grid over the same store starts unanswered too. Its counts are -1, nothing is
        // offered to load, and the footer is empty.
        QCOMPARE(second->mainContent(), LibraryViewModel::MainContent::Loading);
        QCOMPARE(second->totalCount(), -1);
        QCOMPARE(second->filteredCount(), -1);
        QCOMPARE(second->loadMoreCount(), 0);
        QCOMPARE(second->footerText(), QString());
        QTRY_COMPARE(second->visibleIDs().size(), 50);
        QCOMPARE(second->mainContent(), LibraryViewModel::MainContent::Grid);
        QTRY_COMPARE(second->footerText(), QStringLiteral("Showing 50 of 75"));

        // Another filter: its count is asked; saves follow at once, one of
        // them into the inbox shown and one elsewhere.
        grid->setSelection(SidebarSelection::inbox());
        // Changing the selection drops the old filtered count at once, so the footer goes blank
        // rather than showing the old filter's number.
        QCOMPARE(grid->filteredCount(), -1);
        QCOMPARE(grid->footerText(), QString());
        f.add();
        f.save();
        f.add(capsuleA);
        f.save();
        // One new shot lands in the inbox and one in capsule A, so the inbox holds 70 + 1 = 71.
        QTRY_COMPARE(grid->footerText(), QStringLiteral("Showing 50 of 71"));
        // Waiting again shows the two saves made during the pending count were counted once, not
        // twice.
        counter.waitForIdle();
        QCoreApplication::processEvents();
        QCOMPARE(grid->footerText(), QStringLiteral("Showing 50 of 71"));
        // 75 + 2 saved shots make 77.
        QCOMPARE(grid->totalCount(), 77);
        // True once the page holds 50 shots and each one is unfiled, so it checks that the page
        // really belongs to the inbox.
        const auto inboxShown = [&] {
            const QList<QUuid> shown = grid->visibleIDs();
            return shown.size() == 50 && std::all_of(shown.cbegin(), shown.cend(), [&](const QUuid &id) {
                       const Screenshot *s = f.context().find<Screenshot>(id);
                       return s && !s->capsuleID() && !s->folderID();
                   });
        };
        QTRY_VERIFY(inboxShown());

        // A move between filters and a delete, each saved on its own.
        Screenshot *moved = f.context().find<Screenshot>(grid->visibleIDs().first());
        QVERIFY(moved);
        moved->setFolderID(folderF);
        f.save();
        f.context().remove(f.context().find<Screenshot>(grid->visibleIDs().last()));
        f.save();
        QTRY_COMPARE(grid->footerText(), QStringLiteral("Showing 50 of 69"));
        QCOMPARE(grid->totalCount(), 76);
        grid->loadMore();
        // One loadMore brings the remaining 19 shots, for 69 in all.
        QTRY_COMPARE(grid->visibleIDs().size(), 69);
        QCOMPARE(grid->loadMoreCount(), 0);
    }

    // Read off the GUI thread, "Load more" appends the next page once it is
    // in. Clicks that come before it, even before the first page, give the
    // pages that follow, each once and in order, the same as read at once.
    void pagesFromTheCounterComeInOrder_data()
    {
        // The text column chooses date order (empty) or search order. The clicks column says how
        // many loadMore calls come before the first page.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("clicksBeforeFirstPage");
        QTest::newRow("by date") << QString() << 0;
        QTest::newRow("by date, clicked at once") << QString() << 1;
        QTest::newRow("search result") << QStringLiteral("invoice") << 0;
    }
    void pagesFromTheCounterComeInOrder()
    {
        QFETCH(QString, text);
        QFETCH(int, clicksBeforeFirstPage);
        LibraryFixture f;
        for (int i = 0; i < 180; ++i) {
            // Each text begins with "invoice", so all 180 shots match the search. The i % 13 part
            // varies the texts, so ranking differs from date order.
            Screenshot *s = f.add({}, {}, {}, {}, QStringLiteral("invoice %1 for %2").arg(i % 13).arg(i));
            s->setCapturedAt(Date{100.0 + i / 7}); // runs of seven share a time
        }
        f.save();
        // The whole list read at once: by date here, or the service's ranking.
        QList<QUuid> expected;
        if (text.isEmpty()) {
            // Reading the whole list directly with a limit of 1000 gives the date order that the
            // paged reads must match.
            for (const LibraryQuery::Tile &t : LibraryQuery::page(f.context().database(), {}, 1000).value_or(QList<LibraryQuery::Tile>()))
                expected.append(t.id);
        } else {
            // QCoro::waitFor blocks until the ranking coroutine finishes; the search covers the
            // whole library and only existing places.
            expected = QCoro::waitFor(f.searchService().ranked(text, SidebarSelection::all(), LibraryQuery::existingPlaces(f.prefs)))
                           .value_or(QList<QUuid>());
        }
        // Exactly 180 distinct ids, so any lost or repeated tile would show up in the comparisons
        // below.
        QCOMPARE(expected.size(), 180);
        QCOMPARE(QSet<QUuid>(expected.cbegin(), expected.cend()).size(), 180);

        auto grid = f.grid();
        grid->search()->setText(text);
        // Whatever the grid shows on the way is the start of the list, no tile twice.
        QList<QList<QUuid>> shown;
        // Every intermediate list is recorded on layoutChanged, so each state the grid passes
        // through can be checked.
        connect(grid.get(), &LibraryViewModel::layoutChanged, this, [&] { shown << grid->visibleIDs(); });
        for (int i = 0; i < clicksBeforeFirstPage; ++i)
            grid->loadMore();
        // With one early click, the first answer already covers 100 tiles; otherwise it covers 50.
        QTRY_COMPARE(grid->visibleIDs(), expected.mid(0, 50 * (1 + clicksBeforeFirstPage)));
        // The clicks add up to three in total, giving four pages of capacity for the 180 shots.
        for (int i = clicksBeforeFirstPage; i < 3; ++i)
            grid->loadMore();
        // The clicks only ask for more; the visible list does not grow until the pages are read.
        QCOMPARE(grid->visibleIDs().size(), 50 * (1 + clicksBeforeFirstPage));
        QTRY_COMPARE(grid->visibleIDs(), expected);
        // Each recorded snapshot must be a prefix of the full list, so no tile is skipped,
        // reordered or shown twice.
        for (const QList<QUuid> &ids : std::as_const(shown))
            QCOMPARE(ids, expected.mid(0, ids.size()));
        // Three scrolled events in total, whether the clicks came before or after the first page.
        QCOMPARE(f.telemetry.events,
                 (QStringList{QStringLiteral("library.scrolled 1"), QStringLiteral("library.scrolled 2"),
                              QStringLiteral("library.scrolled 3")}));
        // The footer reads 180 of 180 once every tile shows.
        QCOMPARE(grid->footerText(), QStringLiteral("Showing 180 of 180"));
    }

    // Tiles read for a list the grid no longer shows (another selection,
    // another search result) are never shown, and tiles read before a save
    // are read again.
    void tilesOfAnOutOfDateRequestAreNotShown()
    {
        LibraryFixture f;
        f.definePlaces();
        QList<QUuid> inCapsule, inInbox;
        // Each list is kept newest first. The capsule shots mention zebra and the inbox shots
        // mention mango, so the two searches below are told apart.
        for (int i = 0; i < 4; ++i) {
            inCapsule.prepend(f.add(capsuleA, {}, {}, {}, QStringLiteral("zebra crossing %1").arg(i))->id());
            inInbox.prepend(f.add({}, {}, {}, {}, QStringLiteral("mango harvest %1").arg(i))->id());
        }
        f.save();
        LibraryCounter &counter = f.counter();
        auto grid = f.grid();
        grid->setSelection(SidebarSelection::inbox());
        QTRY_COMPARE(grid->visibleIDs(), inInbox);
        QList<QList<QUuid>> shown;
        connect(grid.get(), &LibraryViewModel::layoutChanged, this, [&] { shown << grid->visibleIDs(); });
        const auto capsuleNeverShown = [&] {
            for (const QList<QUuid> &ids : std::as_const(shown))
                for (const QUuid &id : ids)
                    if (inCapsule.contains(id))
                        return false;
            return true;
        };
        // tilesRead is counted to know when reads have finished, whether or not their tiles are
        // taken in.
        QSignalSpy read(&counter, &LibraryCounter::tilesRead);

        // Asked for the capsule, then the inbox again before the capsule's tiles came.
        grid->setSelection(SidebarSelection::capsule(capsuleA));
        grid->setSelection(SidebarSelection::inbox());
        // Both reads, the capsule's and the inbox's, have finished, yet only the inbox tiles may
        // ever have been shown.
        QTRY_VERIFY(read.size() >= 2);
        QCOMPARE(grid->visibleIDs(), inInbox);
        QVERIFY(capsuleNeverShown());

        // The same with two search results in the whole library.
        grid->search()->setScope(SearchScope::All);
        QTRY_VERIFY(read.size() >= 3);
        read.clear();
        grid->search()->setText(QStringLiteral("zebra"));
        // The zebra search is replaced before its answer is taken in, so only mango results, all
        // from the inbox, may appear.
        grid->search()->setText(QStringLiteral("mango"));
        QTRY_VERIFY(read.size() >= 1);
        QTRY_VERIFY(grid->isSettled());
        const QList<QUuid> found = grid->visibleIDs();
        QCOMPARE(QSet<QUuid>(found.cbegin(), found.cend()), QSet<QUuid>(inInbox.cbegin(), inInbox.cend()));
        QVERIFY(capsuleNeverShown());

        // Read, then a save before the answer is taken in: read again.
        grid->search()->setText(QString());
        grid->setSelection(SidebarSelection::all());
        // All eight shots show under the unsearched "all" selection.
        QTRY_COMPARE(grid->visibleIDs().size(), 8);
        Screenshot *first = f.add();
        f.save();
        grid->visibleIDs(); // asks, as the view would
        // The first read is finished here, but its answer has not been taken in before the next
        // save. The grid must read again so the second shot also appears on top.
        f.context().reader().waitForIdle();
        Screenshot *second = f.add();
        f.save();
        grid->visibleIDs();
        QTRY_COMPARE(grid->visibleIDs().mid(0, 2), (QList<QUuid>{second->id(), first->id()}));
    }

    // While the tiles of another selection are on their way, the grid keeps
    // what it shows: neither an empty state nor the loading view.
    void theGridStaysWhileItsPageIsRead()
    {
        // Three shots go in capsule A and three in folder F, so each single place shows 3 and
        // "all" shows 6.
        LibraryFixture f;
        f.definePlaces();
        for (int i = 0; i < 3; ++i) {
            f.add(capsuleA);
            f.add({}, {}, {}, folderF);
        }
        f.save();
        auto grid = f.grid();
        QList<LibraryViewModel::MainContent> contents;
        // Records the main content at every list change, so a brief Loading or empty state during
        // a switch would be caught.
        connect(grid.get(), &LibraryViewModel::listsChanged, this, [&] { contents << grid->mainContent(); });
        QTRY_COMPARE(grid->visibleIDs().size(), 6);
        QCOMPARE(grid->mainContent(), LibraryViewModel::MainContent::Grid);
        for (const SidebarSelection &s :
             {SidebarSelection::capsule(capsuleA), SidebarSelection::folder(folderF), SidebarSelection::all()}) {
            contents.clear();
            grid->setSelection(s);
            // Right after the switch, before the new page is read, the grid still reports Grid.
            QCOMPARE(grid->mainContent(), LibraryViewModel::MainContent::Grid);
            QTRY_COMPARE(grid->visibleIDs().size(), s.kind() == SidebarSelection::Kind::All ? 6 : 3);
            QVERIFY2(std::all_of(contents.cbegin(), contents.cend(), [](auto c) { return c == LibraryViewModel::MainContent::Grid; }),
                     qPrintable(QDebug::toString(contents)));
        }
    }

    // A read that fails leaves the tiles shown and is asked again at the next
    // change, not over and over.
    void aFailedReadIsAskedAgainAtTheNextChange()
    {
        LibraryFixture f;
        f.definePlaces();
        QList<QUuid> all;
        for (int i = 0; i < 3; ++i)
            all.prepend(f.add(i ? std::nullopt : std::optional<QUuid>(capsuleA))->id());
        f.save();
        LibraryCounter &counter = f.counter();
        auto grid = f.grid();
        QTRY_COMPARE(grid->visibleIDs(), all);

        QSqlQuery hide(f.context().database());
        // Renaming the table makes the next read fail.
        QVERIFY(hide.exec(QStringLiteral(R"(ALTER TABLE "Screenshot" RENAME TO "Hidden")")));
        QSignalSpy read(&counter, &LibraryCounter::tilesRead);
        grid->setSelection(SidebarSelection::inbox());
        QTRY_COMPARE(read.size(), 1);
        // The second argument of tilesRead is false for this failed read.
        QVERIFY(!read.first().at(1).toBool());
        // Waiting and processing events again shows the failed read is not retried on its own.
        counter.waitForIdle();
        QCoreApplication::processEvents();
        counter.waitForIdle();
        QCOMPARE(read.size(), 1);
        // The grid keeps the three tiles it already showed.
        QCOMPARE(grid->visibleIDs(), all);

        QVERIFY(hide.exec(QStringLiteral(R"(ALTER TABLE "Hidden" RENAME TO "Screenshot")")));
        // Restoring the table is not itself a change the grid sees; switching away and back is the
        // change that asks again and gets the inbox pair.
        grid->setSelection(SidebarSelection::all());
        grid->setSelection(SidebarSelection::inbox());
        QTRY_COMPARE(grid->visibleIDs(), all.mid(0, 2));
    }

    void searchesInBothScopes()
    {
        // The boarding shot is in capsule B, outside the capsule A selection used for the section
        // scope.
        LibraryFixture f;
        f.definePlaces();
        Screenshot *elsewhere = f.add(capsuleB, {}, {}, {}, QStringLiteral("boarding pass gate 42"));
        Screenshot *here = f.add(capsuleA, {}, {}, {}, QStringLiteral("quarterly revenue chart"));
        Screenshot *here2 = f.add(capsuleA, {}, {}, {}, QStringLiteral("team lunch menu"));
        f.save();
        auto grid = f.grid();
        grid->setSelection(SidebarSelection::capsule(capsuleA));
        grid->search()->setText(QStringLiteral("boarding"));
        QTRY_VERIFY(grid->isSettled());
        // A section search with no match shows NoResults and a filtered count of 0.
        QCOMPARE(grid->filteredCount(), 0);
        QCOMPARE(grid->mainContent(), LibraryViewModel::MainContent::NoResults);
        grid->search()->setScope(SearchScope::All);
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->visibleIDs(), ids({elsewhere}));

        // Spaces only: Everything is the whole library unsearched, This view the selection.
        grid->search()->setText(QStringLiteral("   "));
        QTRY_VERIFY(grid->isSettled());
        // With the All scope, whitespace-only text shows the whole library unsearched, newest
        // first.
        QCOMPARE(grid->visibleIDs(), ids({here2, here, elsewhere}));
        grid->search()->setScope(SearchScope::Section);
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->visibleIDs(), ids({here2, here}));

        // A selection with nothing in it shows its empty state even when Everything would match.
        grid->setSelection(SidebarSelection::inbox());
        grid->search()->setScope(SearchScope::All);
        grid->search()->setText(QStringLiteral("boarding"));
        QTRY_VERIFY(grid->isSettled());
        // The inbox selection is empty, so the empty-selection state wins over the All-scope
        // match, with the inbox's own message.
        QCOMPARE(grid->mainContent(), LibraryViewModel::MainContent::EmptySelection);
        QCOMPARE(grid->emptyMessage(), QStringLiteral("Routed shots live in their capsules."));
    }

    void onePauseOneReport()
    {
        LibraryFixture f;
        for (int i = 0; i < 7; ++i)
            f.add(capsuleA, {}, {}, {}, QStringLiteral("invoice number %1").arg(i));
        f.add(capsuleB, {}, {}, {}, QStringLiteral("invoice elsewhere"));
        f.save();
        ManualTimer *timer = nullptr;
        // The fixture hands back the injected ManualTimer, so the search-report delay can be fired
        // by hand.
        auto grid = f.grid(&timer);
        grid->setSelection(SidebarSelection::capsule(capsuleA));
        QTRY_COMPARE(int(grid->mainContent()), int(LibraryViewModel::MainContent::Grid));
        grid->loadMore();
        grid->search()->setText(QStringLiteral("i"));
        grid->search()->setText(QStringLiteral("in"));
        grid->search()->setText(QStringLiteral("inv"));
        // Typing resets the page size loaded before the search back to one page of 50.
        QCOMPARE(grid->visibleCountSetting(), 50);
        // Each keystroke starts the timer, and each later keystroke cancels the one before,
        // leaving one of three pending.
        QCOMPARE(timer->started, 3);
        QCOMPARE(timer->cancelled, 2);
        // Changing the scope after the last keystroke neither cancels nor changes the report.
        grid->search()->setScope(SearchScope::All);
        // The pending report fires once; a second fire finds nothing pending.
        QVERIFY(timer->fire());
        QVERIFY(!timer->fire());
        QTRY_COMPARE(f.telemetry.searches.size(), 1);
        // The report counts the 7 capsule A matches in the Section scope, even though the scope
        // changed to All afterwards.
        QCOMPARE(f.telemetry.searches[0].first, 7);
        QCOMPARE(f.telemetry.searches[0].second, SearchScope::Section);

        // Clearing the field resets the paging and reports nothing.
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(int(grid->mainContent()), int(LibraryViewModel::MainContent::Grid));
        grid->loadMore();
        grid->search()->setText(QString());
        // Clearing the text undoes the loadMore made during the search.
        QCOMPARE(grid->visibleCountSetting(), 50);
        QVERIFY(!timer->pending);
        // Spaces only start no report either.
        grid->search()->setText(QStringLiteral("  \t"));
        QVERIFY(!timer->pending);
    }

    void noResultsViewStartsNoReport()
    {
        // A single shot that "zzzq" does not match leads to NoResults.
        LibraryFixture f;
        f.add({}, {}, {}, {}, QStringLiteral("alpha"));
        f.save();
        ManualTimer *timer = nullptr;
        auto grid = f.grid(&timer);
        grid->search()->setText(QStringLiteral("zzzq"));
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->mainContent(), LibraryViewModel::MainContent::NoResults);
        grid->loadMore();
        const int started = timer->started;
        grid->search()->setText(QStringLiteral("zzzqx"));
        // Typing more while NoResults is shown starts no report timer.
        QCOMPARE(timer->started, started);
        // Unlike when the text is cleared, the page size from loadMore survives here: 50 + 50 =
        // 100.
        QCOMPARE(grid->visibleCountSetting(), 100);
    }

    void detailOpenedFromTheGrid()
    {
        LibraryFixture f;
        Screenshot *a = f.add();
        Screenshot *b = f.add();
        f.save();
        auto grid = f.grid();
        QTRY_COMPARE(int(grid->mainContent()), int(LibraryViewModel::MainContent::Grid));
        // A plain tap opens the detail view and leaves the selection empty; closing it records one
        // detail.opened event.
        grid->handleTap(uuidString(a->id()));
        QCOMPARE(grid->detailShotID(), uuidString(a->id()));
        QVERIFY(grid->picking()->selectedIDs().isEmpty());
        grid->setDetailShotID(QString());
        QCOMPARE(f.telemetry.events, QStringList{QStringLiteral("detail.opened library")});

        // Ctrl-click selects instead, and the grid turns compact while anything is selected.
        grid->handleTap(uuidString(b->id()), false, true);
        QVERIFY(grid->picking()->isSelected(uuidString(b->id())));
        QCOMPARE(grid->columnWidthTarget(), 150.0);
        QCOMPARE(grid->gridSpacing(), 8.0);
        grid->picking()->toggleSelection(uuidString(b->id()));
        QCOMPARE(grid->columnWidthTarget(), 260.0);
    }

    void densityToggle()
    {
        LibraryFixture f;
        auto grid = f.grid();
        // The symbol and help text describe the switch to compact, not the current density.
        QCOMPARE(grid->densitySymbol(), QStringLiteral("square.grid.3x2"));
        QCOMPARE(grid->densityHelp(), QStringLiteral("Switch to compact view"));
        grid->toggleDensity();
        // Toggling stores compact in the preferences, tightens spacing to 8 and records the new
        // state as 1.
        QVERIFY(f.prefs.compactGrid());
        QCOMPARE(grid->gridSpacing(), 8.0);
        QCOMPARE(grid->densitySymbol(), QStringLiteral("square.grid.2x2"));
        QCOMPARE(f.telemetry.events, QStringList{QStringLiteral("settings.density_toggled 1")});
    }

    void emptyStates()
    {
        LibraryFixture f;
        auto grid = f.grid();
        // With no shots at all, the grid shows EmptyStore.
        QTRY_COMPARE(int(grid->mainContent()), int(LibraryViewModel::MainContent::EmptyStore));
        f.add(capsuleA);
        f.save();
        QTRY_COMPARE(grid->totalCount(), 1);
        grid->setSelection(SidebarSelection::folder(folderF));
        QTRY_VERIFY(grid->isSettled());
        // Once the store holds a shot, an empty folder shows EmptySelection instead, with the
        // folder's drop hint and a hero name of "Folder".
        QCOMPARE(grid->mainContent(), LibraryViewModel::MainContent::EmptySelection);
        QCOMPARE(grid->emptyMessage(), QStringLiteral("Drop a screenshot here from the capture HUD or drag one in."));
        QCOMPARE(grid->heroName(), QStringLiteral("Folder"));
        grid->setSelection(SidebarSelection::capsuleItem(capsuleA, QStringLiteral("G"), QStringLiteral("I")));
        // An empty capsule item takes the item name "I" as its hero and suggests another category.
        QCOMPARE(grid->emptyMessage(), QStringLiteral("Try another category in the sidebar, or clear the filter."));
        QCOMPARE(grid->heroName(), QStringLiteral("I"));
    }

    void aspectClamp_data()
    {
        QTest::addColumn<qint64>("w");
        QTest::addColumn<qint64>("h");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("clamped");
        // Ratios above 1.7 clamp to 4/3 and below 0.35 to 0.5625. For example, 3000 × 1000 gives
        // 3.0 and clamps, and 1000 × 4000 gives 0.25 and clamps. The bounds themselves pass
        // unchanged, and zero height falls back to 4/3 without counting as clamped.
        QTest::newRow("wide") << qint64(3000) << qint64(1000) << 4.0 / 3 << true;
        QTest::newRow("tall") << qint64(1000) << qint64(4000) << 0.5625 << true;
        QTest::newRow("exactly 1.7") << qint64(1700) << qint64(1000) << 1.7 << false;
        QTest::newRow("exactly 0.35") << qint64(350) << qint64(1000) << 0.35 << false;
        QTest::newRow("zero height") << qint64(1000) << qint64(0) << 4.0 / 3 << false;
    }
    void aspectClamp()
    {
        QFETCH(qint64, w);
        QFETCH(qint64, h);
        QFETCH(double, ratio);
        QFETCH(bool, clamped);
        const auto frame = ThumbnailTile::frame(ThumbnailTile::aspectRatio(w, h));
        QCOMPARE(frame.ratio, ratio);
        QCOMPARE(frame.clamped, clamped);
    }

    void tileMenuAndActions()
    {
        LibraryFixture f;
        // The capsule and folder names here are what the recorded actions below report.
        f.prefs.setCapsules({Capsule{capsuleA, QStringLiteral("Work & Play"), {}, {}, Date{0}, {}, false}});
        f.prefs.setFolders({Folder{folderF, QStringLiteral("Receipts"), Date{0}}});
        Screenshot *inbox = f.add();
        f.save();
        auto grid = f.grid();
        const QString id = uuidString(inbox->id());
        // An unfiled shot's menu starts with the Capsules section, offers no inbox entry and lists
        // capsule A next.
        QVariantList menu = grid->tileMenu(id);
        QCOMPARE(menu.first().toMap().value("type").toString(), QStringLiteral("section"));
        QCOMPARE(menu.first().toMap().value("title").toString(), QStringLiteral("Capsules"));
        for (const QVariant &e : menu)
            QVERIFY(e.toMap().value("action").toString() != QStringLiteral("inbox"));
        QCOMPARE(menu.at(1).toMap().value("id").toString(), uuidString(capsuleA));

        grid->moveToFolder(id, uuidString(folderF));
        QCOMPARE(inbox->folderID(), std::optional<QUuid>(folderF));
        // Once filed, the menu starts with the inbox action followed by a divider.
        menu = grid->tileMenu(id);
        QCOMPARE(menu.first().toMap().value("action").toString(), QStringLiteral("inbox"));
        QCOMPARE(menu.at(1).toMap().value("type").toString(), QStringLiteral("divider"));
        // An empty capsule id returns the shot to the inbox, clearing both its folder and its
        // capsule.
        grid->moveToCapsule(id, QString());
        QVERIFY(!inbox->folderID() && !inbox->capsuleID());
        grid->moveToCapsule(id, uuidString(capsuleA));
        QCOMPARE(inbox->capsuleID(), std::optional<QUuid>(capsuleA));

        // Without a pipeline nothing is filed or deleted.
        f.actions.pipeline = false;
        grid->deleteConfirmed(id);
        f.actions.pipeline = true;
        grid->deleteConfirmed(id);
        QCOMPARE(f.actions.calls,
                 (QStringList{QStringLiteral("move Receipts"), QStringLiteral("assign inbox"), QStringLiteral("assign Work & Play"),
                              QStringLiteral("delete")}));
        // The delete goes through to the store, leaving a total of 0.
        QTRY_COMPARE(grid->totalCount(), 0);
    }

    void tagStrip()
    {
        // Five tags show in full; a sixth is hidden behind "+1".
        const QStringList five{"a", "b", "c", "d", "e"};
        QCOMPARE(ThumbnailTile::moreTagsText(five), QString());
        QCOMPARE(ThumbnailTile::moreTagsText(five + QStringList{"f"}), QStringLiteral("+1"));
        QCOMPARE(ThumbnailTile::shownTags(five + QStringList{"f"}), five);
    }

    void followsTheStoreAndLaysOutTiles()
    {
        LibraryFixture f;
        f.definePlaces();
        // Only this shot gets a size. The one added after it is newest and becomes row 0, without
        // a size.
        Screenshot *a = f.add();
        a->setPixelWidth(1000);
        a->setPixelHeight(1000);
        f.add();
        f.save();
        auto grid = f.grid();
        grid->setLayoutWidth(1000 + 24);
        QTRY_COMPARE(grid->tiles()->rowCount(), 2);
        const QModelIndex first = grid->tiles()->index(0);
        // Row 0 has no pixel size, so it takes the 4/3 fallback. Of the 1024 width, 48 go to the
        // margin (x starts at 12) and the gaps, leaving 976 for three columns.
        QCOMPARE(first.data(LibraryTileModel::XRole).toDouble(), 12.0);
        QCOMPARE(first.data(LibraryTileModel::WidthRole).toDouble(), 976.0 / 3);
        QCOMPARE(first.data(LibraryTileModel::HeightRole).toDouble(), 976.0 / 3 / (4.0 / 3));

        QSignalSpy lists(grid.get(), &LibraryViewModel::listsChanged);
        // Filing the sized shot into folder F must emit listsChanged, and leaves one shot in the
        // inbox.
        a->setFolderID(folderF);
        f.save();
        QTRY_VERIFY(lists.count() > 0);
        grid->setSelection(SidebarSelection::inbox());
        QTRY_VERIFY(grid->isSettled());
        QCOMPARE(grid->visibleIDs().size(), 1);
    }

    void lowBalanceBanner_data()
    {
        QTest::addColumn<bool>("useBackend");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<std::optional<qint64>>("credits");
        QTest::addColumn<bool>("toppedUp");
        QTest::addColumn<bool>("shows");
        // The low balance banner shows at 10 credits or fewer without a top-up, and at 50 or fewer
        // after one. It stays hidden at 0, when the balance is unfetched, when the backend is off,
        // or once dismissed.
        QTest::newRow("10 without a top-up") << true << false << std::optional<qint64>(10) << false << true;
        QTest::newRow("11 without a top-up") << true << false << std::optional<qint64>(11) << false << false;
        QTest::newRow("50 after a top-up") << true << false << std::optional<qint64>(50) << true << true;
        QTest::newRow("51 after a top-up") << true << false << std::optional<qint64>(51) << true << false;
        QTest::newRow("0") << true << false << std::optional<qint64>(0) << false << false;
        QTest::newRow("not fetched") << true << false << std::optional<qint64>() << false << false;
        QTest::newRow("backend off") << false << false << std::optional<qint64>(5) << false << false;
        QTest::newRow("dismissed") << true << true << std::optional<qint64>(5) << false << false;
    }
    void lowBalanceBanner()
    {
        QFETCH(bool, useBackend);
        QFETCH(bool, dismissed);
        QFETCH(std::optional<qint64>, credits);
        QFETCH(bool, toppedUp);
        QFETCH(bool, shows);
        QCOMPARE(CreditsBanners::lowBalanceBannerApplies(useBackend, dismissed, credits, toppedUp), shows);
    }

    void choosingAWatchedFolderRestartsWatching()
    {
        LibraryFixture f;
        auto grid = f.grid();
        // A path that does not exist raises the unavailable banner, and an existing path clears
        // it, even when it is a plain file.
        f.prefs.setWatchedFolder(QUrl::fromLocalFile(f.env.path(QStringLiteral("gone"))));
        QVERIFY(grid->banners()->isWatchedFolderUnavailable());
        f.env.writeFile(QStringLiteral("plain"), "x");
        f.prefs.setWatchedFolder(QUrl::fromLocalFile(f.env.path(QStringLiteral("plain"))));
        QVERIFY(!grid->banners()->isWatchedFolderUnavailable());
        // Picking a folder stops and then starts watching, and stores the chosen folder.
        grid->banners()->pickWatchedFolder(QUrl::fromLocalFile(f.env.home()));
        QCOMPARE(f.actions.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("start")}));
        QCOMPARE(f.prefs.watchedFolder(), QUrl::fromLocalFile(f.env.home()));
    }

    // Through the library service the program wires to the window.
    void bannerShowsAFolderThatWentAway()
    {
        // A real LibraryService and pipeline actions, rather than the fixture's recorder, wire the
        // banner to the watcher.
        LibraryFixture f;
        const QString folder = f.env.path(QStringLiteral("Shots"));
        QDir().mkpath(folder);
        f.prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        RecordingCards cards;
        RecordingPipelineReporter reporter;
        LibraryService service(f.prefs, cards, reporter);
        PipelineLibraryActions actions(service);
        LibraryViewModel grid(f.context(), f.prefs, actions, f.telemetry, f.counter(), f.searchService(), std::make_unique<ManualTimer>());
        service.configure(f.context());
        service.startWatching();
        QVERIFY(service.isWatching());
        QVERIFY(!grid.banners()->isWatchedFolderUnavailable());
        QSignalSpy banners(grid.banners(), &LibraryBanners::changed);

        QVERIFY(QDir(folder).removeRecursively());
        // Removing the watched folder stops watching, given up to ten seconds to notice.
        QTRY_VERIFY_WITH_TIMEOUT(!service.isWatching(), 10000);
        QVERIFY(!banners.isEmpty());
        QVERIFY(grid.banners()->isWatchedFolderUnavailable());
        QCOMPARE(grid.banners()->watchedFolderPath(), folder);
        // A vanished folder raises the banner with its path and sends nothing to the pipeline
        // reporter.
        QVERIFY(reporter.reports.isEmpty());
    }

    void bannerShowsAStoredFolderThatDoesNotResolve()
    {
        test::TestEnvironment env;
        UserDefaults defaults(env.path(QStringLiteral("defaults.json")));
        // The stored bookmark holds a path that does not resolve, so the preferences report no
        // watched folder.
        defaults.setData(QStringLiteral("brisolt.watchedFolderBookmark"), env.path(QStringLiteral("Unmounted/Shots")).toUtf8());
        PreferencesService prefs(defaults, PreferencesHooks{});
        QVERIFY(prefs.watchedFolder().isEmpty());
        LibraryFixture f;
        LibraryViewModel grid(f.context(), prefs, f.actions, f.telemetry, f.counter(), f.searchService(), std::make_unique<ManualTimer>());
        // The banner still flags the folder as unavailable and shows the stored path.
        QVERIFY(grid.banners()->isWatchedFolderUnavailable());
        QCOMPARE(grid.banners()->watchedFolderPath(), env.path(QStringLiteral("Unmounted/Shots")));
    }
};

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestLibraryViewModel)
#include "tst_LibraryViewModel.moc"
