#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "library/LibrarySearchService.h"
#include "library/LibraryViewModel.h"
#include "platform/Uuid.h"
#include "window/SidebarModel.h"

#include "DiskFull.h"
#include "ImageFixtures.h"
#include "QuickItems.h"
#include "RecordingLogSink.h"
#include "StatementCounter.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>
#include <functional>

using namespace brisolt;

// Select all, then file or delete every shot; deleting a capsule or a folder
// with thousands of shots; resetting the library: in the windows as the
// program builds them, on a library of a few thousand. The rows change in
// the store, the grid, the sidebar's counts and the search follow, and the
// rows are written by key off the GUI thread, without being read into
// memory one by one.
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

    struct LibraryViews {
        LibraryViewModel *grid = nullptr;
        SidebarModel *tree = nullptr;
        QObject *editor = nullptr; // the sidebar's
    };
    // The program's library window, shown, and what its views bind to.
    static void openLibrary(const test::ProgramWindows &program, LibraryViews &views)
    {
        QVERIFY(program.loaded());
        QQuickWindow *window = program.window("library");
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = window->findChild<QQuickItem *>(QStringLiteral("libraryView"))));
        QObject *sidebar = nullptr;
        QTRY_VERIFY((sidebar = window->findChild<QObject *>("sidebarView")));
        views.grid = view->property("viewModel").value<LibraryViewModel *>();
        views.tree = qobject_cast<SidebarModel *>(sidebar->property("sidebarModel").value<QObject *>());
        views.editor = sidebar->property("sidebarEditor").value<QObject *>();
    }

    // Shots with real files (the launch prunes rows whose file is gone),
    // sized so the launch reads none of them, found by "zebracrossing".
    static QStringList addShots(const QString &folder, int count, const std::function<void(int, Screenshot *)> &place = {})
    {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            files << folder + QStringLiteral("/shot-%1.png").arg(i);
            QFile file(files.last());
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(files.last()));
            file.write("not decoded");
            auto *shot = new Screenshot(QUrl::fromLocalFile(files.last()), Date{1000.0 + i});
            shot->setPixelWidth(40);
            shot->setPixelHeight(30);
            shot->setOcrText(QStringLiteral("zebracrossing ticket %1").arg(i));
            if (place)
                place(i, shot);
            Library::context().insert(shot);
        }
        if (!Library::context().save())
            qFatal("save: %s", qPrintable(Library::context().lastError()));
        return files;
    }

    struct Places {
        QUuid work = QUuid::createUuid();
        QUuid receipts = QUuid::createUuid();
    };
    // A capsule "Work" and a folder "Receipts", the only ones.
    static Places workAndReceipts()
    {
        const Places places;
        PreferencesService::shared().setCapsules({Capsule{places.work, QStringLiteral("Work"), {}, {}, Date{0}, {}, false}});
        PreferencesService::shared().setFolders({Folder{places.receipts, QStringLiteral("Receipts"), Date{0}}});
        return places;
    }

    // The tile of `shot` as the grid draws it.
    static QQuickItem *tileOf(QQuickItem *item, const Screenshot *shot)
    {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == QStringLiteral("thumbnailView") && item->property("shotID").toString() == uuidString(shot->id()))
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *hit = tileOf(child, shot))
                return hit;
        }
        return nullptr;
    }

    // A drawn text item that reads `text`, anywhere in the window (popups included).
    static QQuickItem *drawnText(QQuickWindow *window, const QString &text)
    {
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
            if (!item || !item->isVisible() || item->opacity() <= 0)
                return nullptr;
            if (item->inherits("QQuickText") && item->property("text").toString() == text)
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *hit = find(child))
                    return hit;
            }
            return nullptr;
        };
        return find(window->contentItem());
    }

    // On the middle of the part of `item` the window shows.
    static void click(QQuickWindow *window, QQuickItem *item, Qt::KeyboardModifiers modifiers = {})
    {
        const QRectF shown = test::sceneRect(item) & QRectF(QPointF(0, 0), window->size());
        QTest::mouseClick(window, Qt::LeftButton, modifiers, shown.center().toPoint());
    }

    // Once it has come to rest: selecting the first tile slides the
    // selection bar in and turns the grid compact, both animated.
    static void ctrlClickTile(QQuickWindow *window, const Screenshot *shot)
    {
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = tileOf(window->contentItem(), shot)));
        // Still for a while, not only between two looks: on a busy machine
        // an animation can start later than the next look.
        QRectF before;
        QElapsedTimer still;
        still.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QRectF now = test::sceneRect(tile);
                if (now != before) {
                    before = now;
                    still.restart();
                }
                return still.elapsed() >= 400;
            }(),
            20000);
        click(window, tile, Qt::ControlModifier);
    }

private Q_SLOTS:
    void selectAllThenFileAndDeleteEveryShot()
    {
        PreferencesService &prefs = PreferencesService::shared();
        const QUuid work = QUuid::createUuid();
        prefs.setCapsules({Capsule{work, QStringLiteral("Work"), {}, {}, Date{0}, {}, false}});
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        addShots(folder, kShots);
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);

        test::ProgramWindows program;
        LibraryViews shown;
        openLibrary(program, shown);
        LibraryViewModel *grid = shown.grid;
        SidebarModel *tree = shown.tree;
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

    // A capsule of 2,000 shots (the last 600 also in a folder) and 500 in the
    // inbox: deleting the capsule, cut short and then whole, deleting the
    // folder, then the settings' reset. No statement runs on the GUI
    // thread's connection while they write.
    void deleteACapsuleAndAFolderThenResetTheLibrary()
    {
        PreferencesService &prefs = PreferencesService::shared();
        const auto [work, receipts] = workAndReceipts();
        constexpr int inWork = 2000, inBoth = 600, inInbox = kShots - inWork;
        QList<Screenshot *> filed;
        const QString folder = env.makeDir(QStringLiteral("Kept"));
        const QStringList files = addShots(folder, kShots, [&](int i, Screenshot *shot) {
            if (i >= inWork)
                return;
            shot->setCapsuleID(work);
            shot->setGroupName(QStringLiteral("Billing"));
            shot->setItemName(QStringLiteral("Invoices"));
            if (i >= inWork - inBoth)
                shot->setFolderID(receipts);
            filed << shot;
        });
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        test::RecordingLogSink log;

        test::ProgramWindows program;
        LibraryViews shown;
        openLibrary(program, shown);
        LibraryViewModel *grid = shown.grid;
        SidebarModel *tree = shown.tree;
        QObject *editor = shown.editor;
        QVERIFY(grid && tree && editor);
        QTRY_COMPARE_WITH_TIMEOUT(grid->totalCount(), kShots, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sidebarCount(*tree, SidebarSelection::capsule(work)), std::optional<int>(inWork), 20000);
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::folder(receipts)), std::optional<int>(inBoth));
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::inbox()), std::optional<int>(inInbox));
        QTRY_COMPARE_WITH_TIMEOUT(found(QStringLiteral("zebracrossing")), kShots, 60000);
        // The launch's look at the folder's files asks the store about each
        // on the GUI thread; it is over before the statements are counted.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("recent images taken in")), 60000);
        tree->select(tree->rowOf(SidebarSelection::capsule(work)));
        QTRY_COMPARE(grid->filteredCount(), inWork);
        ModelContext &context = Library::context();
        Screenshot *held = filed.first(); // as by an open detail sheet

        // Cut short in its second chunk: the first chunk's shots are in the
        // inbox whole, the others untouched, and the capsule stays.
        QVERIFY(test::failWritesOnDisk(context.database(), QStringLiteral("UPDATE"), QStringLiteral("Screenshot"),
                                       QStringLiteral("old.pk = %1").arg(filed[ModelContext::keyChunk + 200]->persistentId())));
        QVERIFY(QMetaObject::invokeMethod(editor, "deleteCapsule", Q_ARG(QString, uuidString(work))));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("capsule delete stopped")), 20000);
        test::allowWritesOnDisk(context.database(), QStringLiteral("UPDATE"));
        const int left = inWork - ModelContext::keyChunk;
        QCOMPARE(prefs.capsules().size(), 1);
        QCOMPARE(stored(FetchDescriptor(Field(QStringLiteral("capsuleID")) == work && Field(QStringLiteral("groupName")).isNotNull()
                                        && Field(QStringLiteral("itemName")).isNotNull())),
                 left);
        QCOMPARE(stored(FetchDescriptor(Field(QStringLiteral("capsuleID")).isNull() && Field(QStringLiteral("groupName")).isNull()
                                        && Field(QStringLiteral("itemName")).isNull())),
                 kShots - left);
        QVERIFY(!held->capsuleID() && !held->groupName());
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::capsule(work)), std::optional<int>(left));
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::inbox()), std::optional<int>(inInbox + ModelContext::keyChunk));
        QTRY_COMPARE(grid->filteredCount(), left);
        QCOMPARE(grid->selection(), SidebarSelection::capsule(work));

        // Whole: every shot of the capsule in the inbox (those in the folder
        // stay there), the capsule gone and "All Screenshots" shown.
        {
            test::StatementCounter statements(context.database());
            QVERIFY(statements.attached());
            QVERIFY(QMetaObject::invokeMethod(editor, "deleteCapsule", Q_ARG(QString, uuidString(work))));
            QTRY_VERIFY_WITH_TIMEOUT(prefs.capsules().isEmpty(), 20000);
            QVERIFY2(statements.statements == 0, statements.first.join("\n").constData());
        }
        QVERIFY(log.contains(QStringLiteral("capsule deleted capsule=%1 unfiled=%2").arg(uuidString(work)).arg(left)));
        QCOMPARE(stored(FetchDescriptor(Field(QStringLiteral("capsuleID")).isNull())), kShots);
        QCOMPARE(stored(FetchDescriptor(Field(QStringLiteral("folderID")) == receipts)), inBoth);
        QTRY_COMPARE(tree->rowOf(SidebarSelection::capsule(work)), -1);
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::inbox()), std::optional<int>(kShots - inBoth));
        QCOMPARE(sidebarCount(*tree, SidebarSelection::folder(receipts)), std::optional<int>(inBoth));
        QTRY_COMPARE(grid->selection(), SidebarSelection::all());
        QTRY_COMPARE(grid->filteredCount(), kShots);
        // The search keeps what the delete left alone: the folder.
        QTRY_COMPARE(found(QStringLiteral("zebracrossing"), SidebarSelection::inbox()), kShots - inBoth);
        QCOMPARE(found(QStringLiteral("zebracrossing"), SidebarSelection::folder(receipts)), inBoth);

        // The folder: its shots go to the inbox.
        {
            test::StatementCounter statements(context.database());
            QVERIFY(QMetaObject::invokeMethod(editor, "deleteFolder", Q_ARG(QString, uuidString(receipts))));
            QTRY_VERIFY_WITH_TIMEOUT(prefs.folders().isEmpty(), 20000);
            QVERIFY2(statements.statements == 0, statements.first.join("\n").constData());
        }
        QCOMPARE(stored(FetchDescriptor(Field(QStringLiteral("folderID")).isNull())), kShots);
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::inbox()), std::optional<int>(kShots));
        QCOMPARE(tree->rowOf(SidebarSelection::folder(receipts)), -1);

        // Settings → Advanced → "Reset library (delete all indexed data)":
        // every record goes, every file stays.
        QQuickWindow *settings = program.window("settings");
        program.controller.openSettings();
        QObject *tab = nullptr;
        QTRY_VERIFY((tab = test::findIn(settings->contentItem(), QStringLiteral("settingsTabAdvanced"))));
        QVERIFY(QMetaObject::invokeMethod(tab, "clicked"));
        QObject *reset = nullptr;
        QTRY_VERIFY((reset = test::findIn(settings->contentItem(), QStringLiteral("resetLibraryButton"))));
        QVERIFY(QMetaObject::invokeMethod(reset, "clicked"));
        QObject *dialog = test::findIn(settings->contentItem(), QStringLiteral("resetLibraryDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        {
            test::StatementCounter statements(context.database());
            QVERIFY(QMetaObject::invokeMethod(dialog, "confirm"));
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("library reset removed=%1").arg(kShots)), 20000);
            QVERIFY2(statements.statements == 0, statements.first.join("\n").constData());
        }
        QCOMPARE(stored(), 0);
        QVERIFY(held->isDeleted());
        for (const QString &file : files)
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QTRY_COMPARE(grid->totalCount(), 0);
        QTRY_COMPARE(int(grid->mainContent()), int(LibraryViewModel::MainContent::EmptyStore));
        QTRY_COMPARE(sidebarCount(*tree, SidebarSelection::all()), std::optional<int>(0));
        QCOMPARE(sidebarCount(*tree, SidebarSelection::inbox()), std::optional<int>(0));
        QTRY_COMPARE(found(QStringLiteral("zebracrossing")), 0);
    }

    // Two shots selected, then another view: the bar still counts both, but
    // the delete dialog and the Move menu count (and act on) only those the
    // view shows, and with none shown neither Delete nor Move is offered.
    void theDialogAndMenuCountWhatTheyActOn()
    {
        PreferencesService &prefs = PreferencesService::shared();
        const auto [work, receipts] = workAndReceipts();
        const QString folder = env.makeDir(QStringLiteral("Counted"));
        QList<Screenshot *> shots; // oldest first: in Work, then two in the inbox
        const QStringList files = addShots(folder, 3, [&](int i, Screenshot *shot) {
            if (i == 0)
                shot->setCapsuleID(work);
            shots << shot;
        });
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        test::RecordingLogSink log;
        countedOffers(files, shots, work, receipts, log);
        if (QTest::currentTestFailed())
            return;
        // Menus built afresh each time they open, and the windows gone, leave no script error behind.
        QVERIFY2(!log.contains(QStringLiteral("TypeError")), qPrintable(log.messages().join(QLatin1Char('\n'))));
    }

private:
    // The library window's part of the above, which it closes at the end.
    void countedOffers(const QStringList &files, const QList<Screenshot *> &shots, const QUuid &work, const QUuid &receipts,
                       const test::RecordingLogSink &log)
    {
        test::ProgramWindows program;
        LibraryViews shown;
        openLibrary(program, shown);
        QQuickWindow *window = program.window("library");
        LibraryViewModel *grid = shown.grid;
        SidebarModel *tree = shown.tree;
        QVERIFY(grid && tree);
        QTRY_COMPARE(grid->filteredCount(), 3);
        QTRY_VERIFY(test::showsTiles(*grid, 3));
        QQuickItem *root = window->contentItem();

        // A tile's Move button: its tooltip is not drawn over the menu it opens.
        {
            QQuickItem *tile = nullptr;
            QTRY_VERIFY((tile = tileOf(root, shots[2])));
            QTest::mouseMove(window, test::sceneRect(tile).center().toPoint());
            QQuickItem *tileMove = nullptr;
            QTRY_VERIFY((tileMove = test::findShownItem(tile, QStringLiteral("tileMoveButton"))));
            QTest::mouseMove(window, test::sceneRect(tileMove).center().toPoint());
            const QString help = QStringLiteral("Move to capsule or folder");
            QTRY_VERIFY(drawnText(window, help));
            click(window, tileMove);
            QObject *tileMenu = test::findPopup(tile, QStringLiteral("tileMoveMenu"));
            QVERIFY(tileMenu);
            QTRY_VERIFY(tileMenu->property("opened").toBool());
            QTRY_VERIFY2(!drawnText(window, help), "the tooltip stays over the menu");
            QMetaObject::invokeMethod(tileMenu, "close");
            QTRY_VERIFY(!tileMenu->property("visible").toBool());
        }

        // Ctrl-clicked on their tiles.
        for (Screenshot *shot : {shots[0], shots[1]}) {
            ctrlClickTile(window, shot);
            QTRY_VERIFY(grid->picking()->isSelected(uuidString(shot->id())));
        }
        QTRY_VERIFY(drawnText(window, QStringLiteral("2 selected")));
        QQuickItem *deleteButton = test::findShownItem(root, QStringLiteral("bulkDeleteButton"));
        QQuickItem *moveButton = test::findShownItem(root, QStringLiteral("bulkMoveButton"));
        QVERIFY(deleteButton && moveButton);
        QObject *dialog = test::findIn(root, QStringLiteral("deleteDialog"));
        QVERIFY(dialog);

        // Both shown: the key asks for both, in the plural.
        window->requestActivate();
        QTRY_VERIFY(window->isActive());
        QTest::keyClick(window, Qt::Key_Delete);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(drawnText(window, QStringLiteral("Delete 2 screenshots?")));
        QVERIFY(drawnText(window, QStringLiteral("Delete 2")));
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // "Work" shows one of them.
        tree->select(tree->rowOf(SidebarSelection::capsule(work)));
        QTRY_COMPARE(grid->selection(), SidebarSelection::capsule(work));
        QTRY_VERIFY(grid->isSettled());
        QTRY_COMPARE(grid->picking()->listedSelectedCount(), 1);
        QVERIFY(drawnText(window, QStringLiteral("2 selected")));
        QVERIFY(deleteButton->isEnabled() && moveButton->isEnabled());

        // The Move menu names it; the button's tooltip is not drawn over the menu.
        const QString moveHelp = QStringLiteral("Move selection to a capsule or folder");
        QTest::mouseMove(window, test::sceneRect(moveButton).center().toPoint());
        QTRY_VERIFY(drawnText(window, moveHelp));
        QObject *menu = test::findIn(root, QStringLiteral("bulkMoveMenu"));
        QVERIFY(menu);
        for (int opened = 0; opened < 2; ++opened) {
            click(window, moveButton);
            QTRY_VERIFY(menu->property("opened").toBool());
            QTRY_VERIFY(drawnText(window, QStringLiteral("Move 1 screenshot")));
            QTRY_VERIFY2(!drawnText(window, moveHelp), "the tooltip stays over the menu");
            QMetaObject::invokeMethod(menu, "close");
            QTRY_VERIFY(!menu->property("visible").toBool());
            // Rows of a menu filled before are let go of, and collected.
            qmlEngine(grid)->collectGarbage();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }

        // The dialog asks for the one shown, and deletes exactly that one.
        click(window, deleteButton);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(drawnText(window, QStringLiteral("Delete 1 screenshot?")));
        QQuickItem *confirm = test::findShownItem(dialog->property("footer").value<QQuickItem *>(), QStringLiteral("deleteDialogConfirm"));
        QVERIFY(confirm);
        QCOMPARE(confirm->property("text").toString(), QStringLiteral("Delete 1"));
        QVERIFY(drawnText(window, QStringLiteral("Delete 1")));
        click(window, confirm);
        QTRY_VERIFY(log.contains(QStringLiteral("bulk deleted count=1")));
        QTRY_COMPARE(stored(), 2);
        QVERIFY(!QFileInfo::exists(files[0]));
        QVERIFY(QFileInfo::exists(files[1]) && QFileInfo::exists(files[2]));
        QCOMPARE(stored(FetchDescriptor(Field(QStringLiteral("id")) == shots[1]->id())), 1);

        // Two selected, then an empty folder: nothing of them shown, so
        // neither Delete nor Move, by button or key; the bar still counts them.
        tree->select(tree->rowOf(SidebarSelection::all()));
        QTRY_COMPARE(grid->selection(), SidebarSelection::all());
        QTRY_VERIFY(grid->isSettled());
        for (Screenshot *shot : {shots[1], shots[2]}) {
            ctrlClickTile(window, shot);
            QTRY_VERIFY(grid->picking()->isSelected(uuidString(shot->id())));
        }
        QTRY_VERIFY(drawnText(window, QStringLiteral("2 selected")));
        tree->select(tree->rowOf(SidebarSelection::folder(receipts)));
        QTRY_COMPARE(grid->selection(), SidebarSelection::folder(receipts));
        QTRY_VERIFY(!deleteButton->isEnabled());
        QVERIFY(!moveButton->isEnabled());
        QVERIFY(drawnText(window, QStringLiteral("2 selected")));
        click(window, deleteButton);
        QTest::keyClick(window, Qt::Key_Delete); // handled before it returns
        QVERIFY(!dialog->property("visible").toBool());
        QVERIFY(!grid->picking()->confirmingBulkDelete());
        QCOMPARE(stored(), 2);

        // Ctrl+A and the Move menu, opened and closed with Escape twice, the
        // script engine collecting after each close, the next click coming
        // before what it collected is deleted, and once while the menu is
        // open: the next filling finds every row it takes out, and the open
        // menu keeps its rows.
        tree->select(tree->rowOf(SidebarSelection::inbox()));
        QTRY_COMPARE(grid->selection(), SidebarSelection::inbox());
        QTRY_VERIFY(grid->isSettled());
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTRY_COMPARE(grid->picking()->listedSelectedCount(), 2);
        QTRY_VERIFY(moveButton->isEnabled());
        QQmlEngine *engine = qmlEngine(grid);
        const auto scriptErrors = [&] { return log.messages().filter(QStringLiteral("TypeError")).join(QLatin1Char('\n')); };
        for (int opened = 0; opened < 2; ++opened) {
            click(window, moveButton);
            QVERIFY2(scriptErrors().isEmpty(), qPrintable(scriptErrors()));
            QTRY_VERIFY(menu->property("opened").toBool());
            QTRY_VERIFY(drawnText(window, QStringLiteral("Move 2 screenshots")));
            if (opened == 1) {
                const int rows = menu->property("count").toInt();
                engine->collectGarbage();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCOMPARE(menu->property("count").toInt(), rows);
                QVERIFY(drawnText(window, QStringLiteral("Move 2 screenshots")));
            }
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY(!menu->property("visible").toBool());
            QVERIFY(grid->picking()->isSelectionMode());
            engine->collectGarbage();
        }
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!grid->picking()->isSelectionMode());
        // The settings page takes the grid's place, and the grid, its bar
        // and their menu go.
        QPointer<QQuickItem> shownGrid = test::findShownItem(root, QStringLiteral("libraryView"));
        tree->selectSettings();
        QTRY_VERIFY(!shownGrid);
        engine->collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(!log.contains(QStringLiteral("TypeError")), qPrintable(log.messages().join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestBulkActions)
#include "tst_BulkActions.moc"
