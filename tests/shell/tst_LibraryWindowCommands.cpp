#include "ProgramWindows.h"
#include "app/CapsuleTaxonomy.h"
#include "library/LibraryViewModel.h"
#include "platform/Uuid.h"
#include "window/SidebarCoordinator.h"

#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtTest>
#include <functional>
#include <optional>

using namespace brisolt;

// The library window as the program builds it: the capture commands it
// offers where no tray shows, the menus it builds from names, and the detail
// sheet over it.
class TestLibraryWindowCommands : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    // Made for each test: the test runner takes the log over once it starts.
    std::optional<test::RecordingLogSink> log;

    struct Shown {
        QQuickWindow *window = nullptr;
        LibraryViewModel *grid = nullptr;
    };

    // The program's library window, active, once its start-up work is over
    // and its grid shows the `count` shots of the folder. Until the rows of
    // the folder before are pruned, a tile may be one that is about to go.
    void showLibrary(test::ProgramWindows &program, int count, Shown &shown)
    {
        QVERIFY(program.loaded());
        shown.window = program.window("library");
        QVERIFY(shown.window && shown.window->isVisible());
        shown.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(shown.window));
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = shown.window->findChild<QQuickItem *>(QStringLiteral("libraryView"))));
        shown.grid = view->property("viewModel").value<LibraryViewModel *>();
        QVERIFY(shown.grid);
        QTRY_VERIFY_WITH_TIMEOUT(log->contains(QStringLiteral("pruned missing-file rows")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log->contains(QStringLiteral("recent images taken in")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shown.grid->totalCount(), count, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(test::showsTiles(*shown.grid, count), 20000);
    }

    // A watched folder holding `count` pictures, onboarding done. The rows of
    // the one before go at launch with their files.
    QString watchFolderOf(int count)
    {
        const QString before = PreferencesService::shared().watchedFolder().toLocalFile();
        if (!before.isEmpty())
            QDir(before).removeRecursively();
        const QString folder = env.makeDir(QStringLiteral("Watched-%1").arg(count));
        for (int i = 0; i < count; ++i) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            image.save(folder + QStringLiteral("/shot-%1.png").arg(i), "PNG");
        }
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        return folder;
    }

    static void click(QQuickWindow *window, QQuickItem *item)
    {
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
    }

    // The text a label draws. A label that knows mnemonics keeps what it was
    // given as its own "text"; the Text it is made of holds what it draws.
    static QString drawnText(QQuickItem *label)
    {
        const QMetaObject *type = label->metaObject();
        while (type->superClass() && qstrcmp(type->className(), "QQuickText") != 0)
            type = type->superClass();
        return type->property(type->indexOfProperty("text")).read(label).toString();
    }

    // What a rendered menu row shows: the text of its visible labels, left to right.
    static QString shownText(QQuickItem *row)
    {
        QMap<qreal, QString> parts;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            // A name laid out as markup shows marked so.
            if (item->inherits("QQuickText"))
                parts.insert(item->mapToScene(QPointF(0, 0)).x(),
                             (item->property("textFormat").toInt() == 0 ? QString() : QStringLiteral("rich:")) + drawnText(item));
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(row);
        return QStringList(parts.values()).join(u'|');
    }

    // The rows of an open menu, as shown.
    static QStringList shownRows(QObject *menu)
    {
        QStringList rows;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, i));
            if (row && row->inherits("QQuickMenuItem"))
                rows << shownText(row);
        }
        return rows;
    }

    static QQuickItem *menuRow(QObject *menu, int index)
    {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        return row;
    }

    static QQuickWindow *openSheet()
    {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (w->objectName() == QStringLiteral("detailSheet") && w->isVisible())
                return qobject_cast<QQuickWindow *>(w);
        }
        return nullptr;
    }

private Q_SLOTS:
    void init() { log.emplace(); }
    void cleanup() { log.reset(); }

    // The tray panel's three capture commands, from the toolbar and by key.
    void captureCommandsWithoutTheTray()
    {
        watchFolderOf(0);
        QList<QStringList> triggered;
        test::ProgramWindows program(TrayPanelModel::Capture{
            [&triggered](const QStringList &flags) { triggered << flags; },
            [] { return true; },
        });
        Shown shown;
        showLibrary(program, 0, shown);
        if (QTest::currentTestFailed())
            return;
        QQuickWindow *window = shown.window;

        auto *button = window->findChild<QQuickItem *>(QStringLiteral("captureMenuButton"));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        auto *menu = window->findChild<QObject *>(QStringLiteral("captureMenu"));
        QVERIFY(menu);
        click(window, button);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(shownRows(menu),
                 (QStringList{QStringLiteral("Capture selection|Ctrl+Shift+4"), QStringLiteral("Capture window|Ctrl+Shift+5"),
                              QStringLiteral("Capture full screen|Ctrl+Shift+3")}));
        // The capture starts once the menu is off the screen.
        click(window, menuRow(menu, 1));
        QTRY_COMPARE(triggered, (QList<QStringList>{{QStringLiteral("-iW")}}));
        QVERIFY(!menu->property("visible").toBool());

        triggered.clear();
        QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(triggered, (QList<QStringList>{{QStringLiteral("-i")}, {}}));

        // The settings page hides the grid's tools, not the capture button.
        auto *content = window->findChild<QObject *>(QStringLiteral("contentView"));
        QVERIFY(content);
        QVERIFY(QMetaObject::invokeMethod(content->property("contentModel").value<QObject *>(), "openSettings", Q_ARG(int, 0)));
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("appearanceMenu"))->isVisible());
        QVERIFY(button->isVisible());
        SidebarCoordinator::shared().setSelection(SidebarSelection::all());
    }

    // Names are shown as typed in the menus built from them: "&" is not a
    // mnemonic marker, and never shows doubled.
    void menusShowNamesAsTyped()
    {
        watchFolderOf(1);
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setCapsules({Capsule{QUuid::createUuid(), QStringLiteral("Travel & Life"), {}, {}, Date{0}, {}, false},
                           Capsule{QUuid::createUuid(), QStringLiteral("Work <b>stuff</b>"), {}, {}, Date{0}, {}, false}});
        prefs.setFolders({Folder{QUuid::createUuid(), QStringLiteral("R&D"), Date{0}}});
        test::ProgramWindows program;
        Shown shown;
        showLibrary(program, 1, shown);
        if (QTest::currentTestFailed())
            return;
        auto [window, grid] = shown;

        grid->picking()->toggleSelection(grid->tiles()->data(grid->tiles()->index(0), LibraryTileModel::IdRole).toString());
        auto *move = window->findChild<QQuickItem *>(QStringLiteral("bulkMoveButton"));
        QVERIFY(move);
        QTRY_VERIFY(move->isVisible());
        auto *menu = window->findChild<QObject *>(QStringLiteral("bulkMoveMenu"));
        QVERIFY(menu);
        // The bar slides in; its button is pressed wherever it is.
        QVERIFY(QMetaObject::invokeMethod(move, "clicked"));
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(shownRows(menu),
                 (QStringList{QStringLiteral("Move 1 screenshot"), QStringLiteral("Capsules"), QStringLiteral("Travel & Life"),
                              QStringLiteral("Work <b>stuff</b>"), QStringLiteral("Folders"), QStringLiteral("R&D"),
                              QStringLiteral("Send to Needs Screening")}));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // The detail sheet is a dialog of the library window, which the window
    // manager keeps above it; Escape closes it.
    void detailSheetIsAChildDialog()
    {
        watchFolderOf(2);
        test::ProgramWindows program;
        Shown shown;
        showLibrary(program, 2, shown);
        if (QTest::currentTestFailed())
            return;
        auto [window, grid] = shown;

        const QString id = grid->tiles()->data(grid->tiles()->index(0), LibraryTileModel::IdRole).toString();
        grid->handleTap(id);
        // Held weakly: a failure here should report, not read a closed sheet.
        QPointer<QQuickWindow> sheet;
        QTRY_VERIFY((sheet = openSheet()));
        QCOMPARE(sheet->transientParent(), window);
        // X11 names the parent to the window manager only for dialogs.
        QCOMPARE(sheet->type(), Qt::Dialog);
        QCOMPARE(sheet->modality(), Qt::WindowModal);

        // A child counts as active while its parent is; the keys go to the focused one.
        sheet->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), static_cast<QWindow *>(sheet.data()));
        QVERIFY(sheet);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!openSheet());
        QTRY_COMPARE(grid->detailShotID(), QString());
        // Opens again after an Escape.
        grid->handleTap(id);
        QTRY_VERIFY(openSheet());
    }

    // Ctrl+Q quits from every window of the program, not only from the library window.
    void quitFromEveryWindow_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("detail sheet") << QStringLiteral("detail sheet");
        QTest::newRow("settings") << QStringLiteral("settings");
    }

    void quitFromEveryWindow()
    {
        QFETCH(QString, scene);
        watchFolderOf(1);
        test::ProgramWindows program;
        Shown shown;
        showLibrary(program, 1, shown);
        if (QTest::currentTestFailed())
            return;
        QPointer<QQuickWindow> target;
        if (scene == QLatin1String("settings")) {
            program.controller.openSettings();
            target = program.window("settings");
            QVERIFY(target);
            QTRY_VERIFY(target->isVisible());
        } else {
            shown.grid->handleTap(shown.grid->tiles()->data(shown.grid->tiles()->index(0), LibraryTileModel::IdRole).toString());
            QTRY_VERIFY((target = openSheet()));
        }
        target->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), static_cast<QWindow *>(target.data()));

        // A quit ends the event loop with 0; a loop still running when the
        // time is up is ended as a failure.
        QTimer::singleShot(0, target, [target] { QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier); });
        QTimer late;
        late.setSingleShot(true);
        connect(&late, &QTimer::timeout, &late, [] { QCoreApplication::exit(1); });
        late.start(BRISOLT_TRY_TIMEOUT_MS);
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

QTEST_MAIN(TestLibraryWindowCommands)
#include "tst_LibraryWindowCommands.moc"
