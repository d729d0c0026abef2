/*
 * Checks that deleting a capsule or folder while every library write fails leaves the row in place
 * with a note, from both the library window's sidebar and the settings window, and that asking
 * again after writes are allowed finishes the delete. `fileShot` seeds and saves the library and
 * preferences before `test::ProgramWindows` is built, so the launch sees them. The test then makes
 * `UPDATE` writes fail, asks for each delete, and finds each note through `sidebarRow` or by
 * object name. `checkDrawn` checks where each note is drawn. Writes are allowed again only at the
 * end, before the retries.
 */
#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "capture/CapsuleDeletion.h"
#include "platform/Uuid.h"
#include "window/SidebarModel.h"

#include "DiskFull.h"
#include "QuickItems.h"
#include "TestEnvironment.h"

#include <QImage>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;

// A capsule or folder delete that the library cannot finish, as the program
// builds it: the row it was asked from, in the library window's sidebar or
// in the settings window, says so where the user looks, and asking again
// once the library can be written finishes it.
class TestUnfinishedDelete : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    // A real file, or the launch's prune would take the row away.
    void fileShot(const QString &name, const std::optional<QUuid> &capsule, const std::optional<QUuid> &folder)
    {
        // Each file lives under the test environment, so the launch finds it on disk.
        const QString path = env.path(name);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(path));
        auto *shot = new Screenshot(QUrl::fromLocalFile(path), Date{1000});
        shot->setPixelWidth(8); // nothing for the launch to fill in
        shot->setPixelHeight(8);
        // Each filing is optional: nullopt leaves the shot out of any capsule or folder, so
        // "b.png" ends up in both and the others in one each.
        if (capsule)
            shot->setCapsuleID(*capsule);
        if (folder)
            shot->setFolderID(*folder);
        // The insert is only staged; the caller saves all three shots with one `save()`.
        Library::context().insert(shot);
    }

    // The sidebar row of that title, as drawn.
    static QQuickItem *sidebarRow(QQuickItem *item, const QString &title)
    {
        // A hidden item ends the search for its whole subtree, so only a row that is actually
        // drawn can be found.
        if (!item || !item->isVisible())
            return nullptr;
        // A sidebar row is recognised by having a `note` property and the matching title. The
        // first match in depth-first order wins.
        if (item->metaObject()->indexOfProperty("note") >= 0 && item->property("title").toString() == title)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *hit = sidebarRow(child, title))
                return hit;
        }
        return nullptr;
    }

    // The note is drawn whole, inside the window, and above what follows it.
    static void checkDrawn(QQuickWindow *window, QQuickItem *note, QQuickItem *below)
    {
        // QVERIFY failures here return only from this helper, which is why the caller checks
        // `currentTestFailed()` after each call.
        QVERIFY(note);
        QTRY_VERIFY(note->isVisible());
        // The note must carry exactly the program's `unfinishedDeleteNote()` text.
        QCOMPARE(note->property("text").toString(), unfinishedDeleteNote());
        const QRectF drawn = test::sceneRect(note);
        // A drawn height smaller than `contentHeight` would mean the text is clipped vertically.
        QVERIFY2(drawn.width() > 0 && drawn.height() >= note->property("contentHeight").toReal(),
                 qPrintable(QString::number(drawn.height())));
        // The half-pixel margin allows for subpixel rounding between the text's content width and
        // its scene rectangle.
        QVERIFY2(note->property("contentWidth").toReal() <= drawn.width() + 0.5, "the note is wider than its place");
        // The left, right and bottom edges must lie within the window's size.
        QVERIFY(drawn.left() >= 0 && drawn.right() <= window->width() && drawn.bottom() <= window->height());
        // The list lays its rows out again at its next polish.
        if (below)
            QTRY_VERIFY2(test::sceneRect(below).top() >= test::sceneRect(note).bottom() - 0.5, "the note lies under the next row");
    }

private Q_SLOTS:
    // Two deletes fail from the sidebar and two fail from the settings window. Both then succeed
    // once writes are allowed.
    void theRowSaysSoAndAskingAgainFinishes()
    {
        PreferencesService &prefs = PreferencesService::shared();
        const QUuid work = QUuid::createUuid();
        const QUuid receipts = QUuid::createUuid();
        // The capsule is given only its id, name and a zero date, with its other fields left empty
        // or false.
        prefs.setCapsules({Capsule{work, QStringLiteral("Work"), {}, {}, Date{0}, {}, false}});
        prefs.setFolders({Folder{receipts, QStringLiteral("Receipts"), Date{0}}});
        fileShot(QStringLiteral("a.png"), work, std::nullopt);
        fileShot(QStringLiteral("b.png"), work, receipts);
        fileShot(QStringLiteral("c.png"), std::nullopt, receipts);
        // The shots are saved before the program starts, so its launch loads all three.
        QVERIFY(Library::context().save());
        prefs.setHasCompletedOnboarding(true);

        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *library = program.window("library");
        QVERIFY(QTest::qWaitForWindowExposed(library));
        QObject *sidebar = nullptr;
        // The double parentheses let the assignment serve as the retried condition; `sidebar`
        // holds the found object afterwards.
        QTRY_VERIFY((sidebar = library->findChild<QObject *>("sidebarView")));
        QObject *editor = sidebar->property("sidebarEditor").value<QObject *>();
        auto *tree = qobject_cast<SidebarModel *>(sidebar->property("sidebarModel").value<QObject *>());
        QVERIFY(editor && tree);
        // The test waits for the sidebar's counts before writes are made to fail.
        QTRY_VERIFY(tree->countsKnown());

        // Every write of the library fails, the keyed writer's too.
        QVERIFY(test::failWritesOnDisk(Library::context().database(), QStringLiteral("UPDATE")));

        // From the sidebar: both rows stay and say the delete did not finish.
        QVERIFY(QMetaObject::invokeMethod(editor, "deleteCapsule", Q_ARG(QString, uuidString(work))));
        // Both deletes are asked for back to back while writes fail.
        QVERIFY(QMetaObject::invokeMethod(editor, "deleteFolder", Q_ARG(QString, uuidString(receipts))));
        QQuickItem *capsuleRow = nullptr;
        // The row is looked up again on each retry, and the wait ends only once that row shows its
        // note.
        QTRY_VERIFY((capsuleRow = sidebarRow(library->contentItem(), QStringLiteral("Work")))
                    && test::findShownItem(capsuleRow, QStringLiteral("deleteNote")));
        // For the capsule row, the note must also end above the folders header that follows the
        // capsules section.
        checkDrawn(library, test::findItem(capsuleRow, QStringLiteral("deleteNote")),
                   test::findShownItem(library->contentItem(), QStringLiteral("header_folders")));
        // This stops the test when `checkDrawn` has failed, since its QVERIFYs returned only from
        // the helper.
        if (QTest::currentTestFailed())
            return;
        QQuickItem *folderRow = nullptr;
        QTRY_VERIFY((folderRow = sidebarRow(library->contentItem(), QStringLiteral("Receipts")))
                    && test::findShownItem(folderRow, QStringLiteral("deleteNote")));
        // The folder row has nothing below it to check against.
        checkDrawn(library, test::findItem(folderRow, QStringLiteral("deleteNote")), nullptr);
        if (QTest::currentTestFailed())
            return;
        // Neither failed delete changed the preferences: one capsule and one folder remain.
        QCOMPARE(prefs.capsules().size(), 1);
        QCOMPARE(prefs.folders().size(), 1);

        // From the settings window: the capsule's card and the folder's row.
        QQuickWindow *settings = program.window("settings");
        program.controller.openSettings();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QObject *tab = nullptr;
        QTRY_VERIFY((tab = test::findIn(settings->contentItem(), QStringLiteral("settingsTabCapsules"))));
        QVERIFY(QMetaObject::invokeMethod(tab, "clicked"));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = test::findShownItem(settings->contentItem(), QStringLiteral("capsuleEditor"))));
        // The card's `tab` property gives the capsules tab object that offers `deleteCapsule`.
        QObject *capsules = card->property("tab").value<QObject *>();
        QVERIFY(capsules);
        // The note from the sidebar does not show on the settings card until the delete is asked
        // for there.
        QVERIFY(!test::findShownItem(card, QStringLiteral("capsuleDeleteNote")));
        QVERIFY(QMetaObject::invokeMethod(capsules, "deleteCapsule", Q_ARG(QString, uuidString(work))));
        QTRY_VERIFY(test::findShownItem(card, QStringLiteral("capsuleDeleteNote")));
        checkDrawn(settings, test::findItem(card, QStringLiteral("capsuleDeleteNote")), nullptr);
        if (QTest::currentTestFailed())
            return;

        QTRY_VERIFY((tab = test::findIn(settings->contentItem(), QStringLiteral("settingsTabFolders"))));
        QVERIFY(QMetaObject::invokeMethod(tab, "clicked"));
        QQuickItem *folderMenu = nullptr;
        QTRY_VERIFY((folderMenu = test::findShownItem(settings->contentItem(), QStringLiteral("folderMenuButton"))));
        // The name field is taken before the menu opens, so the note's position can be checked
        // against it later.
        QQuickItem *folderField = test::findShownItem(settings->contentItem(), QStringLiteral("folderNameField"));
        QVERIFY(folderField);
        QVERIFY(QMetaObject::invokeMethod(folderMenu, "clicked"));
        QObject *deleteFolder = nullptr;
        QTRY_VERIFY((deleteFolder = test::findIn(settings->contentItem(), QStringLiteral("deleteFolderItem"))));
        // The menu item's `triggered` signal asks for the folder delete, as a click would.
        QVERIFY(QMetaObject::invokeMethod(deleteFolder, "triggered"));
        QQuickItem *folderNote = nullptr;
        QTRY_VERIFY((folderNote = test::findShownItem(settings->contentItem(), QStringLiteral("folderDeleteNote"))));
        checkDrawn(settings, folderNote, nullptr);
        if (QTest::currentTestFailed())
            return;
        // The folder note must start below the folder name field, within half a pixel.
        QVERIFY(test::sceneRect(folderNote).top() >= test::sceneRect(folderField).bottom() - 0.5);
        QCOMPARE(prefs.capsules().size(), 1);
        QCOMPARE(prefs.folders().size(), 1);

        // Once the library can be written, asking again finishes each.
        test::allowWritesOnDisk(Library::context().database(), QStringLiteral("UPDATE"));
        // The capsule is retried through the sidebar editor, and the folder through the same
        // settings menu item already found.
        QVERIFY(QMetaObject::invokeMethod(editor, "deleteCapsule", Q_ARG(QString, uuidString(work))));
        QTRY_VERIFY(prefs.capsules().isEmpty());
        QVERIFY(QMetaObject::invokeMethod(deleteFolder, "triggered"));
        QTRY_VERIFY(prefs.folders().isEmpty());
        // With both deletes done, all three shots are unfiled, so the inbox counts 3.
        QTRY_COMPARE(tree->inboxCount(), 3);
        // `fetchCount` returns an optional. The filter keeps shots with neither a capsule nor a
        // folder, so three such shots compare equal to `std::optional<int>(3)`.
        QCOMPARE(Library::context().fetchCount<Screenshot>(
                     FetchDescriptor(Field(QStringLiteral("capsuleID")).isNull() && Field(QStringLiteral("folderID")).isNull())),
                 std::optional<int>(3));
        // Once the deletes finish, no shown note is left in either window.
        QVERIFY(!test::findShownItem(library->contentItem(), QStringLiteral("deleteNote")));
        QVERIFY(!test::findShownItem(settings->contentItem(), QStringLiteral("folderDeleteNote")));
    }
};

QTEST_MAIN(TestUnfinishedDelete)
#include "tst_UnfinishedDelete.moc"
