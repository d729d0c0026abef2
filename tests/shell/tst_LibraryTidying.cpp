#include "ProgramWindows.h"
#include "app/Library.h"
#include "library/LibraryViewModel.h"

#include "DialogSurfaceCheck.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;

// Selecting, deleting in bulk and dropping files in the library window as the
// program builds it: its library service, pipeline, watcher and keys.
class TestLibraryTidying : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    static bool writePng(const QString &path)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image.save(path, "PNG");
    }

    // `count` shots in `folder`; the paths of those written.
    static QStringList writePngs(const QString &folder, int count)
    {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const QString file = folder + QStringLiteral("/shot-%1.png").arg(i);
            if (writePng(file))
                files << file;
        }
        return files;
    }

    static PreferencesService &watch(const QString &folder)
    {
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        return prefs;
    }

    struct Shown {
        QQuickWindow *window = nullptr;
        QQuickItem *view = nullptr;
        LibraryViewModel *grid = nullptr;
    };

    // The program's library window, active, once its grid holds `count` shots.
    static void showLibrary(test::ProgramWindows &program, int count, Shown &shown)
    {
        QVERIFY(program.loaded());
        QQuickWindow *&window = shown.window;
        QQuickItem *&view = shown.view;
        LibraryViewModel *&grid = shown.grid;
        window = program.window("library");
        QVERIFY(window && window->isVisible());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY((view = window->findChild<QQuickItem *>(QStringLiteral("libraryView"))));
        grid = view->property("viewModel").value<LibraryViewModel *>();
        QVERIFY(grid);
        QTRY_COMPARE_WITH_TIMEOUT(grid->totalCount(), count, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(test::showsTiles(*grid, std::min(count, 1)), 20000);
    }

    // Delegates are found through the item tree, not as QObject children.
    static QList<QQuickItem *> itemsNamed(QQuickItem *from, const QString &name)
    {
        QList<QQuickItem *> found;
        for (QQuickItem *child : from->childItems()) {
            if (child->objectName() == name)
                found << child;
            found << itemsNamed(child, name);
        }
        return found;
    }

private Q_SLOTS:
    void keysSelectAndDeleteAndDropsBecomeRows()
    {
        const QString folder = env.makeDir(QStringLiteral("Brisolt"));
        const QStringList files = writePngs(folder, 12);
        QCOMPARE(files.size(), 12);
        watch(folder);
        test::ProgramWindows program;
        // The launch task's scan of the watched folder takes the twelve in.
        Shown shown;
        showLibrary(program, 12, shown);
        if (QTest::currentTestFailed())
            return;
        auto [window, view, grid] = shown;
        auto *search = window->findChild<QQuickItem *>(QStringLiteral("searchField"));
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("deleteDialog"));
        QVERIFY(search && dialog);

        // The focused search field keeps Backspace and Ctrl+A.
        grid->picking()->toggleSelection(grid->tiles()->data(grid->tiles()->index(0), LibraryTileModel::IdRole).toString());
        QCOMPARE(grid->picking()->selectedCount(), 1);
        search->forceActiveFocus();
        QTest::keyClick(window, 'a');
        QTest::keyClick(window, 'b');
        QTest::keyClick(window, Qt::Key_Backspace);
        QCOMPARE(search->property("text").toString(), QStringLiteral("a"));
        // What is typed and the scope chosen are what the grid searches.
        QCOMPARE(grid->search()->text(), QStringLiteral("a"));
        auto *scopes = window->findChild<QQuickItem *>(QStringLiteral("searchScopes"));
        QVERIFY(scopes);
        for (QQuickItem *button : scopes->childItems())
            if (button->property("text").toString() == QLatin1String("Everything"))
                QMetaObject::invokeMethod(button, "clicked");
        QCOMPARE(grid->search()->scope(), SearchScope::All);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(search->property("selectedText").toString(), QStringLiteral("a"));
        QTest::keyClick(window, Qt::Key_Backspace);
        QCOMPARE(search->property("text").toString(), QString());
        QCOMPARE(grid->picking()->selectedCount(), 1);
        QVERIFY(!grid->picking()->confirmingBulkDelete());
        QVERIFY(!dialog->property("visible").toBool());

        // Elsewhere, Ctrl+A selects every shot and Delete asks for all of them.
        // A click in the grid, off the tiles, takes the keys from the field.
        QTest::mouseClick(window, Qt::LeftButton, {}, view->mapToScene(QPointF(view->width() / 2, 150)).toPoint());
        QTRY_VERIFY(!search->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(grid->picking()->selectedCount(), 0);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        // The ids of a whole list are read off the GUI thread.
        QTRY_COMPARE(grid->picking()->selectedCount(), 12);
        // Delete asks only once the shots it would act on are counted, which
        // waits on the search typed above: slow on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(grid->picking()->bulkDeleteEnabled(), 60000);
        QTest::keyClick(window, Qt::Key_Delete);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Delete 12 screenshots?"));
        QTRY_VERIFY(test::showsOpaqueSurface(window, dialog));
        auto *confirm = window->findChild<QObject *>(QStringLiteral("deleteDialogConfirm"));
        QVERIFY(confirm);
        QCOMPARE(confirm->property("text").toString(), QStringLiteral("Delete 12"));
        QMetaObject::invokeMethod(confirm, "clicked");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(!grid->picking()->confirmingBulkDelete());
        // Counted off the GUI thread.
        QTRY_COMPARE(grid->totalCount(), 0);
        for (const QString &file : std::as_const(files))
            QVERIFY2(!QFile::exists(file), qPrintable(file));

        // Three files dropped from elsewhere become three rows through the watcher.
        const QString outside = env.makeDir(QStringLiteral("Downloads"));
        QList<QUrl> dropped;
        for (const char *name : {"one.png", "two.png", "three.png"}) {
            QVERIFY(writePng(outside + QLatin1Char('/') + QLatin1String(name)));
            dropped << QUrl::fromLocalFile(outside + QLatin1Char('/') + QLatin1String(name));
        }
        QMimeData mime;
        mime.setUrls(dropped);
        const QPoint at = view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QVERIFY(grid->isDropTargeted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        QVERIFY(drop.isAccepted());
        QVERIFY(!grid->isDropTargeted());
        QTRY_COMPARE_WITH_TIMEOUT(grid->totalCount(), 3, 20000);
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"one.png", "three.png", "two.png"}));
        // The originals stay where they were.
        QVERIFY(QFile::exists(outside + QStringLiteral("/one.png")));
    }

    // The grid watches every press to take the keys from the search field; the
    // buttons drawn over it must still get their clicks from a real mouse.
    void buttonsOverTheGridTakeClicks()
    {
        // Rows left by the test above go at launch with their files.
        QDir(env.path(QStringLiteral("Brisolt"))).removeRecursively();
        const QString folder = env.makeDir(QStringLiteral("Many"));
        QCOMPARE(writePngs(folder, 55).size(), 55);
        PreferencesService &prefs = watch(folder);
        prefs.setCompactGrid(false);
        test::ProgramWindows program;
        Shown shown;
        showLibrary(program, 55, shown);
        if (QTest::currentTestFailed())
            return;
        auto [window, view, grid] = shown;
        const auto click = [&](QQuickItem *item) {
            const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            QTest::mouseMove(window, at);
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
        };

        auto *density = window->findChild<QQuickItem *>(QStringLiteral("densityToggle"));
        QVERIFY(density && density->isVisible());
        click(density);
        QTRY_VERIFY(prefs.compactGrid());

        // "Load more" at the foot of the grid shows the rest.
        QCOMPARE(grid->loadMoreCount(), 5);
        auto *scroller = window->findChild<QQuickItem *>(QStringLiteral("gridScroller"));
        auto *loadMore = window->findChild<QQuickItem *>(QStringLiteral("loadMoreButton"));
        QVERIFY(scroller && loadMore);
        QTRY_VERIFY(loadMore->isVisible());
        const qreal bottom = std::max(0.0, scroller->property("contentHeight").toReal() - scroller->height());
        scroller->setProperty("contentY", bottom);
        QTRY_VERIFY(loadMore->mapToItem(scroller, QPointF(0, loadMore->height())).y() <= scroller->height());
        click(loadMore);
        QTRY_COMPARE(grid->loadMoreCount(), 0);

        // A tile's delete action asks to delete it; the tap is not the tile's.
        scroller->setProperty("contentY", 0);
        auto *dialog = window->findChild<QObject *>(QStringLiteral("deleteDialog"));
        QVERIFY(dialog);
        QQuickItem *deleteButton = nullptr;
        for (QQuickItem *tile : itemsNamed(scroller, QStringLiteral("thumbnailView"))) {
            if (!tile->isVisible() || tile->mapToItem(scroller, QPointF(0, 0)).y() < 0)
                continue;
            QTest::mouseMove(window, tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
            QTRY_VERIFY(!itemsNamed(tile, QStringLiteral("tileDeleteButton")).isEmpty());
            deleteButton = itemsNamed(tile, QStringLiteral("tileDeleteButton")).first();
            QTRY_VERIFY(deleteButton->isVisible() && deleteButton->opacity() > 0.9);
            break;
        }
        QVERIFY(deleteButton);
        click(deleteButton);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("bulk").toBool(), false);
        prefs.setCompactGrid(false);
    }
};

QTEST_MAIN(TestLibraryTidying)
#include "tst_LibraryTidying.moc"
