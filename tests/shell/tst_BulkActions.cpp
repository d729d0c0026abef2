#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "library/LibrarySearchService.h"
#include "library/LibraryViewModel.h"
#include "platform/Uuid.h"
#include "window/SidebarModel.h"

#include "ImageFixtures.h"
#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;

// Select all, then file or delete every shot, in the library window as the
// program builds it, on a library of a few thousand: the rows change in the
// store, the grid, the sidebar's counts and the search follow, and the rows
// are written by key without being read into memory one by one.
class TestBulkActions : public QObject {
    Q_OBJECT

    static constexpr int kShots = 2500;
    test::TestEnvironment env;

    static std::optional<int> sidebarCount(const SidebarModel &tree, const SidebarSelection &selection)
    {
        for (const SidebarModel::Row &row : tree.rows())
            if (row.selection == selection && row.type != SidebarModel::RowType::Header)
                return row.count;
        return std::nullopt;
    }

    static int stored(const FetchDescriptor &descriptor = {}) { return Library::context().fetchCount<Screenshot>(descriptor).value_or(-1); }

    static int found(const QString &text, const SidebarSelection &in = SidebarSelection::all())
    {
        const auto ranked =
            QCoro::waitFor(LibrarySearchService::shared().ranked(text, in, LibraryQuery::existingPlaces(PreferencesService::shared())));
        return ranked ? int(ranked->size()) : -1;
    }

private Q_SLOTS:
    void selectAllThenFileAndDeleteEveryShot()
    {
        PreferencesService &prefs = PreferencesService::shared();
        const QUuid work = QUuid::createUuid();
        prefs.setCapsules({Capsule{work, QStringLiteral("Work"), {}, {}, Date{0}, {}, false}});
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        // Real files: the launch prunes rows whose file is gone. Sized, so
        // the launch reads none of them.
        QStringList files;
        for (int i = 0; i < kShots; ++i) {
            files << folder + QStringLiteral("/shot-%1.png").arg(i);
            QFile file(files.last());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not decoded");
            auto *shot = new Screenshot(QUrl::fromLocalFile(files.last()), Date{1000.0 + i});
            shot->setPixelWidth(40);
            shot->setPixelHeight(30);
            shot->setOcrText(QStringLiteral("zebracrossing ticket %1").arg(i));
            Library::context().insert(shot);
        }
        QVERIFY(Library::context().save());
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);

        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *window = program.window("library");
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = window->findChild<QQuickItem *>(QStringLiteral("libraryView"))));
        auto *grid = view->property("viewModel").value<LibraryViewModel *>();
        QObject *sidebar = nullptr;
        QTRY_VERIFY((sidebar = window->findChild<QObject *>("sidebarView")));
        auto *tree = qobject_cast<SidebarModel *>(sidebar->property("sidebarModel").value<QObject *>());
        QVERIFY(grid && tree);
        QTRY_COMPARE_WITH_TIMEOUT(grid->totalCount(), kShots, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sidebarCount(*tree, SidebarSelection::inbox()), std::optional<int>(kShots), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(found(QStringLiteral("zebracrossing")), kShots, 60000);

        ModelContext &context = Library::context();
        // One row held on screen (as by an open detail sheet) follows every write.
        QTRY_VERIFY(!grid->visibleIDs().isEmpty());
        Screenshot *held = context.find<Screenshot>(grid->visibleIDs().value(0));
        QVERIFY(held);
        const qsizetype heldBefore = context.heldCount(Screenshot::entitySchema());
        test::RecordingLogSink log;

        // Into a capsule, while a new screenshot arrives: it is stored
        // (the move's commits let its save in), and stays out of the move.
        grid->picking()->selectAll();
        QTRY_COMPARE(grid->picking()->selectedCount(), kShots);
        grid->picking()->bulkMoveToCapsule(uuidString(work));
        QCOMPARE(grid->picking()->selectedCount(), 0);
        const QString arrived = folder + QStringLiteral("/arrived.png");
        {
            QFile file(arrived);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(test::flatPng(40, 30));
        }
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("bulk moved-to-capsule count=%1").arg(kShots)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("ingested shot=")), 20000);
        QCOMPARE(stored(FetchDescriptor(Field(QStringLiteral("capsuleID")) == work)), kShots);
        QCOMPARE(stored(FetchDescriptor(Field(QStringLiteral("fileURL")) == QUrl::fromLocalFile(arrived))), 1);
        QCOMPARE(held->capsuleID(), std::optional<QUuid>(work));
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::capsule(work)), std::optional<int>(kShots));
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::inbox()), std::optional<int>(1));
        QTRY_COMPARE(found(QStringLiteral("zebracrossing"), SidebarSelection::capsule(work)), kShots);
        QCOMPARE(found(QStringLiteral("zebracrossing"), SidebarSelection::inbox()), 0);
        grid->setSelection(SidebarSelection::inbox());
        QTRY_COMPARE(grid->filteredCount(), 1);
        grid->setSelection(SidebarSelection::capsule(work));
        QTRY_COMPARE(grid->filteredCount(), kShots);
        QTRY_COMPARE(grid->visibleIDs().size(), LibraryViewModel::pageSize);

        // Back to "Needs screening", from the capsule's list, acted on
        // before the select all's ids are in.
        grid->picking()->selectAll();
        grid->picking()->bulkSendToInbox();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("bulk moved-to-folder count=%1 folder=inbox").arg(kShots)), 20000);
        QCOMPARE(stored(FetchDescriptor(Field(QStringLiteral("capsuleID")).isNull())), kShots + 1);
        QVERIFY(!held->capsuleID());
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::inbox()), std::optional<int>(kShots + 1));
        QCOMPARE(sidebarCount(*tree, SidebarSelection::capsule(work)), std::optional<int>(0));
        QTRY_COMPARE(grid->filteredCount(), 0);
        QTRY_COMPARE(found(QStringLiteral("zebracrossing"), SidebarSelection::inbox()), kShots);

        // No row was read in per key.
        QVERIFY2(context.heldCount(Screenshot::entitySchema()) <= heldBefore + LibraryViewModel::pageSize,
                 qPrintable(QString::number(context.heldCount(Screenshot::entitySchema()))));

        // Delete every shot with its file.
        grid->setSelection(SidebarSelection::all());
        grid->picking()->selectAll();
        QTRY_COMPARE(grid->picking()->selectedCount(), kShots + 1);
        grid->picking()->requestBulkDelete();
        QVERIFY(grid->picking()->confirmingBulkDelete());
        grid->picking()->confirmBulkDelete();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("bulk deleted count=%1").arg(kShots + 1)), 20000);
        QCOMPARE(stored(), 0);
        QVERIFY(held->isDeleted());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
        QTRY_COMPARE(grid->totalCount(), 0);
        QTRY_COMPARE(int(grid->mainContent()), int(LibraryViewModel::MainContent::EmptyStore));
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::all()), std::optional<int>(0));
        QCOMPARE(sidebarCount(*tree, SidebarSelection::inbox()), std::optional<int>(0));
        QTRY_COMPARE(found(QStringLiteral("zebracrossing")), 0);
        QVERIFY(!log.contains(QStringLiteral("save failed")));
    }
};

QTEST_MAIN(TestBulkActions)
#include "tst_BulkActions.moc"
