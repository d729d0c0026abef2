#include "ProgramWindows.h"
#include "app/Library.h"
#include "library/LibraryViewModel.h"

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

private Q_SLOTS:
    void keysSelectAndDeleteAndDropsBecomeRows()
    {
        const QString folder = env.makeDir(QStringLiteral("Brisolt"));
        QStringList files;
        for (int i = 0; i < 12; ++i) {
            files << folder + QStringLiteral("/shot-%1.png").arg(i);
            QVERIFY(writePng(files.last()));
        }
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *window = program.window("library");
        QVERIFY(window && window->isVisible());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));

        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = window->findChild<QQuickItem *>(QStringLiteral("libraryView"))));
        auto *grid = view->property("viewModel").value<LibraryViewModel *>();
        QVERIFY(grid);
        // The launch task's scan of the watched folder takes the twelve in.
        QTRY_COMPARE_WITH_TIMEOUT(grid->totalCount(), 12, 20000);
        auto *search = window->findChild<QQuickItem *>(QStringLiteral("searchField"));
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("deleteDialog"));
        QVERIFY(search && dialog);

        // The focused search field keeps Backspace and Ctrl+A.
        grid->toggleSelection(grid->tiles()->data(grid->tiles()->index(0), LibraryTileModel::IdRole).toString());
        QCOMPARE(grid->selectedCount(), 1);
        search->forceActiveFocus();
        QTest::keyClick(window, 'a');
        QTest::keyClick(window, 'b');
        QTest::keyClick(window, Qt::Key_Backspace);
        QCOMPARE(search->property("text").toString(), QStringLiteral("a"));
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(search->property("selectedText").toString(), QStringLiteral("a"));
        QTest::keyClick(window, Qt::Key_Backspace);
        QCOMPARE(search->property("text").toString(), QString());
        QCOMPARE(grid->selectedCount(), 1);
        QVERIFY(!grid->confirmingBulkDelete());
        QVERIFY(!dialog->property("visible").toBool());

        // Elsewhere, Ctrl+A selects every shot and Delete asks for all of them.
        // A click in the grid, off the tiles, takes the keys from the field.
        QTest::mouseClick(window, Qt::LeftButton, {}, view->mapToScene(QPointF(view->width() / 2, 150)).toPoint());
        QTRY_VERIFY(!search->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(grid->selectedCount(), 0);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(grid->selectedCount(), 12);
        QTest::keyClick(window, Qt::Key_Delete);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Delete 12 screenshots?"));
        auto *confirm = window->findChild<QObject *>(QStringLiteral("deleteDialogConfirm"));
        QVERIFY(confirm);
        QCOMPARE(confirm->property("text").toString(), QStringLiteral("Delete 12"));
        QMetaObject::invokeMethod(confirm, "clicked");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(!grid->confirmingBulkDelete());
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
};

QTEST_MAIN(TestLibraryTidying)
#include "tst_LibraryTidying.moc"
