/*
 * Exercises the program when its settings file cannot be written. `initTestCase` writes settings
 * and library rows to disk through its own `PreferencesService`, including two shots filed under
 * ids that no capsule or folder has. The test slots then each build a `test::ProgramWindows` over
 * that same state. The slots share the settings file and the library, and they depend on their
 * declared order. The second slot's closing write saves the "Tax 2025" folder, and the third
 * starts with a flush so that no save error is left over. `showLibrary`, `shownItem` and
 * `bannerShown` find the windows' items through the visual item tree.
 */
#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "library/LibraryViewModel.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "window/SidebarCoordinator.h"
#include "window/SidebarModel.h"

#include "FailingWrites.h"
#include "ReadOnlyPath.h"
#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;

// Settings that cannot be written, as the program meets them: the library
// and settings windows say so until a write succeeds, the file on disk stays
// as it was, and a shot filed into a capsule or folder that such a session
// alone knew is in "Needs screening" at the next start, never nowhere.
class TestUnsavedSettings : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    // These values are made once for the test object, so every slot sees the same folder and
    // capsule ids.
    const Folder receipts{QUuid::createUuid(), QStringLiteral("Receipts"), Date{1}};
    const Capsule work{QUuid::createUuid(), QStringLiteral("Work"), {}, {}, Date{1}, {}, false};
    // Holds the ids of the two shots filed under ids that nothing has.
    QList<QUuid> lost; // shots filed where nothing exists any more

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened yields the marker bytes instead of its contents.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    // Items are found through the item tree: a loaded page is not a QObject child.
    static QQuickItem *shownItem(QQuickItem *root, const QString &name)
    {
        // A match must be both named and visible. A hidden item that does not match still has its
        // children searched.
        if (root->objectName() == name && root->isVisible())
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = shownItem(child, name))
                return found;
        }
        return nullptr;
    }
    static QString shownText(QQuickWindow *window, const char *name)
    {
        QQuickItem *text = shownItem(window->contentItem(), QLatin1String(name));
        // A missing item gives an empty QString.
        return text ? text->property("text").toString() : QString();
    }
    static bool bannerShown(QQuickWindow *window)
    {
        QQuickItem *banner = window ? shownItem(window->contentItem(), QStringLiteral("settingsSaveBanner")) : nullptr;
        // A banner that is visible but has zero height counts as not shown.
        return banner && banner->height() > 0;
    }
    static void click(QQuickWindow *window, QQuickItem *item)
    {
        // The item's centre is mapped into scene coordinates, because `mouseClick` takes a point
        // in the window.
        QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    Screenshot *addShot(const QString &name, std::optional<QUuid> capsule, std::optional<QUuid> folder)
    {
        // Real files: the launch prunes rows whose file is gone.
        const QString file = env.path(name + QStringLiteral(".png"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(file);
        // The date is offset by the count the context reports, with 0 if the count fails. With an
        // empty library the first shot gets 1000.0.
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date{1000.0 + Library::context().fetchCount<Screenshot>().value_or(0)});
        // Passing nullopt leaves the shot without a capsule or folder.
        shot->setCapsuleID(capsule);
        shot->setFolderID(folder);
        Library::context().insert(shot);
        return shot;
    }

    // These are the objects `showLibrary` fills in for the slots to use.
    struct Shown {
        QQuickWindow *window = nullptr;
        SidebarModel *sidebar = nullptr;
        LibraryViewModel *grid = nullptr;
    };
    static void showLibrary(test::ProgramWindows &program, Shown &shown)
    {
        // A failure here returns only from this helper, so each caller checks
        // `currentTestFailed()` next.
        QVERIFY(program.loaded());
        shown.window = program.window("library");
        QVERIFY(QTest::qWaitForWindowExposed(shown.window));
        QObject *sidebar = nullptr;
        QTRY_VERIFY((sidebar = shown.window->findChild<QObject *>("sidebarView")));
        shown.sidebar = qobject_cast<SidebarModel *>(sidebar->property("sidebarModel").value<QObject *>());
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = shown.window->findChild<QQuickItem *>(QStringLiteral("libraryView"))));
        // The view's `viewModel` property is turned into the grid's model pointer.
        shown.grid = view->property("viewModel").value<LibraryViewModel *>();
        QVERIFY(shown.sidebar && shown.grid);
        // The test waits up to 20 s for the sidebar to know its counts.
        QTRY_VERIFY_WITH_TIMEOUT(shown.sidebar->countsKnown(), 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // What a session whose settings could not be written leaves on disk:
        // the settings as they were before it (no "Tax 2025", no "Trips"), and
        // in the library the shots it filed into them.
        {
            // The scoped block ends these objects before any program is built over the same
            // settings file.
            UserDefaults before(UserDefaults::standardPath());
            PreferencesService prefs(before, {});
            prefs.setHasCompletedOnboarding(true);
            prefs.setFolders({receipts});
            prefs.setCapsules({work});
            // An empty `saveError()` shows that this write succeeded.
            QVERIFY(prefs.saveError().isEmpty());
        }
        // The library gets seven shots: three unfiled, one in Receipts, one in Work, and two filed
        // under fresh ids that match no folder or capsule.
        for (int i = 0; i < 3; ++i)
            addShot(QStringLiteral("inbox-%1").arg(i), {}, {});
        addShot(QStringLiteral("receipt"), {}, receipts.id);
        addShot(QStringLiteral("work"), work.id, {});
        // `createUuid()` makes ids that no saved folder or capsule has, standing in for "Tax 2025"
        // and "Trips".
        lost << addShot(QStringLiteral("tax"), {}, QUuid::createUuid())->id();
        lost << addShot(QStringLiteral("trip"), QUuid::createUuid(), {})->id();
        QVERIFY(Library::context().save());
    }

    void shotsFiledWhereNothingExistsAreInNeedsScreening()
    {
        test::ProgramWindows program;
        Shown shown;
        showLibrary(program, shown);
        if (QTest::currentTestFailed())
            return;
        // All seven shots count, and the inbox holds 5: the three unfiled shots plus the two lost
        // ones.
        QCOMPARE(shown.sidebar->allCount(), 7);
        QCOMPARE(shown.sidebar->inboxCount(), 5);
        const int inboxRow = shown.sidebar->rowOf(SidebarSelection::inbox());
        QCOMPARE(shown.sidebar->rows()[inboxRow].count, std::optional<int>(5));
        QVERIFY(shown.sidebar->rows()[inboxRow].badge);

        // Selecting the inbox row should switch the grid's selection to the inbox, which the test
        // then waits for.
        shown.sidebar->select(inboxRow);
        QTRY_COMPARE(shown.grid->selection(), SidebarSelection::inbox());
        QTRY_COMPARE_WITH_TIMEOUT(shown.grid->filteredCount(), 5, 20000);
        QTRY_COMPARE(shown.grid->visibleIDs().size(), 5);
        const QList<QUuid> shownIDs = shown.grid->visibleIDs();
        // Each lost shot must be among those the inbox shows.
        for (const QUuid &id : std::as_const(lost))
            QVERIFY(shownIDs.contains(id));
        // Settings are written without trouble here, so no banner appears.
        QVERIFY(!bannerShown(shown.window));
    }

    void aFailedWriteIsShownInBothWindowsUntilOneSucceeds()
    {
        PreferencesService &prefs = PreferencesService::shared();
        // The folder holding the settings file, which `FolderGone` takes away for the scope below.
        const QString folder = QFileInfo(UserDefaults::standardPath()).absolutePath();
        // The file's bytes are captured before anything can write to it.
        const QByteArray before = contents(UserDefaults::standardPath());
        test::ProgramWindows program;
        Shown shown;
        showLibrary(program, shown);
        if (QTest::currentTestFailed())
            return;
        QQuickWindow *library = shown.window;
        QQuickWindow *settings = program.window("settings");
        test::RecordingLogSink logs;
        QUuid tax;
        {
            // While `gone` lives, the settings folder is not at its path, so writes fail. `kept()`
            // gives where its files are held meanwhile.
            test::FolderGone gone(folder);
            program.controller.openSettings();
            QVERIFY(QTest::qWaitForWindowExposed(settings));
            QQuickItem *foldersTab = nullptr;
            QTRY_VERIFY((foldersTab = shownItem(settings->contentItem(), QStringLiteral("settingsTabFolders"))));
            click(settings, foldersTab);
            QQuickItem *field = nullptr;
            QTRY_VERIFY((field = shownItem(settings->contentItem(), QStringLiteral("newFolderField"))));
            field->forceActiveFocus();
            // Each character of "Tax 2025" is typed as its own key click into the focused field.
            for (char key : QByteArray("Tax 2025"))
                QTest::keyClick(settings, key);
            QTest::keyClick(settings, Qt::Key_Return);
            // The new folder sits in memory alongside Receipts even though the write failed.
            QTRY_COMPARE(prefs.folders().size(), 2);
            tax = prefs.folders().last().id;
            QCOMPARE(prefs.folders().last().name, QStringLiteral("Tax 2025"));

            // Told in both windows, once in the log; the file on disk is as it was.
            QTRY_VERIFY(bannerShown(settings));
            QTRY_VERIFY(bannerShown(library));
            const QString text = shownText(settings, "settingsSaveBannerText");
            // The prefix "Settings can't be saved: " is 25 characters, so a size over 26 requires
            // at least two characters of reason after it.
            QVERIFY2(text.startsWith(QStringLiteral("Settings can't be saved: ")) && text.size() > 26, qPrintable(text));
            QCOMPARE(shownText(library, "settingsSaveBannerText"), text);
            QVERIFY(logs.contains(QStringLiteral("defaults write failed")));
            // The held copy of the settings file must match the bytes read before the program
            // started.
            QCOMPARE(contents(gone.kept() + QStringLiteral("/defaults.json")), before);

            // The new folder works for this run: a shot filed into it leaves the inbox.
            QTRY_VERIFY(!shown.grid->visibleIDs().isEmpty());
            // Moving the first shown shot into "Tax 2025" should take the inbox from 5 to 4 and
            // give the folder's row a count of 1.
            shown.grid->moveToFolder(uuidString(shown.grid->visibleIDs().first()), uuidString(tax));
            QTRY_COMPARE(shown.sidebar->inboxCount(), 4);
            QCOMPARE(shown.sidebar->rows()[shown.sidebar->rowOf(SidebarSelection::folder(tax))].count, std::optional<int>(1));
        }
        // With the folder back, the next change writes everything, and the banners go.
        prefs.setCompactGrid(!prefs.compactGrid());
        prefs.defaults().flush();
        QVERIFY(prefs.saveError().isEmpty());
        QTRY_VERIFY(!bannerShown(settings));
        QTRY_VERIFY(!bannerShown(library));
        // Reading the file back through fresh objects shows the folder reached disk.
        UserDefaults written(UserDefaults::standardPath());
        PreferencesService reread(written, {});
        QVERIFY(reread.folder(tax));
    }

    // A settings file made read-only: the banner says so in words and names
    // the file once, on its own line under them.
    void aReadOnlyFileIsNamedOnce()
    {
        PreferencesService &prefs = PreferencesService::shared();
        // Flushing first ensures no save error is left from the previous slot.
        prefs.defaults().flush();
        QVERIFY(prefs.saveError().isEmpty());
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *settings = program.window("settings");
        program.controller.openSettings();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        const QString path = UserDefaults::standardPath();
        {
            // While `readOnly` lives, the settings file cannot be written.
            test::ReadOnlyPath readOnly(path);
            QVERIFY(readOnly.isReadOnly());
            prefs.setCompactGrid(!prefs.compactGrid());
            prefs.defaults().flush();
            QTRY_VERIFY(bannerShown(settings));
            QCOMPARE(shownText(settings, "settingsSaveBannerText"), QStringLiteral("Settings can't be saved: the file is read-only"));
            QStringList drawn;
            // Gathers the text of every visible text item under the banner; hidden subtrees are
            // skipped.
            const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
                if (!item->isVisible())
                    return;
                if (item->inherits("QQuickText"))
                    drawn << item->property("text").toString();
                for (QQuickItem *child : item->childItems())
                    collect(child);
            };
            collect(shownItem(settings->contentItem(), QStringLiteral("settingsSaveBanner")));
            // Exactly one drawn text holds the full path.
            QCOMPARE(drawn.filter(path).size(), 1);
            // The file name appears once in all the banner's text joined together, so the words
            // above the path do not repeat it.
            QCOMPARE(drawn.join(u' ').count(QFileInfo(path).fileName()), 1);
        }
        // With the file writable again, one more change and flush clears the error and the banner.
        prefs.setCompactGrid(!prefs.compactGrid());
        prefs.defaults().flush();
        QVERIFY(prefs.saveError().isEmpty());
        QTRY_VERIFY(!bannerShown(settings));
    }
};

QTEST_MAIN(TestUnsavedSettings)
#include "tst_UnsavedSettings.moc"
