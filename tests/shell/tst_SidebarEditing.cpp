/*
 * Seeds the shared preferences with one capsule, and the library store with two screenshots filed
 * in it, then launches the program's windows and drives the library window's sidebar step by step:
 * add a folder from the header, rename the capsule, delete it, create one from a template card,
 * then open the composer twice. The steps share the preferences, the store and the coordinator, so
 * each assertion relies on the state the earlier steps left; for example, the template step
 * expects exactly one capsule only because the delete emptied the list. The three static helpers
 * locate, click and read sidebar items.
 */
#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "authoring/CapsuleCategory.h"
#include "authoring/CapsuleComposerViewModel.h"
#include "platform/Uuid.h"
#include "window/SidebarCoordinator.h"
#include "window/SidebarModel.h"

#include "DialogSurfaceCheck.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;

// The sidebar's editing as the program builds it: the library window's
// sidebar over the shared preferences, coordinator and library store, its
// alerts and sheets driven through the window.
class TestSidebarEditing : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    // Depth-first search that returns the first visible item with this object name; a hidden match
    // is skipped, but its children are still searched.
    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        if (!root)
            return nullptr;
        if (root->objectName() == name && root->isVisible())
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }
    static void click(QQuickWindow *window, QQuickItem *item)
    {
        // Clicks the item's centre: it maps local coordinates to the scene, then truncates them to
        // whole pixels for the window event.
        QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    static QStringList rowTitles(const SidebarModel &model)
    {
        // Titles in model order; callers only test membership, so where a row sits does not
        // matter.
        QStringList titles;
        for (const SidebarModel::Row &row : model.rows())
            titles << row.title;
        return titles;
    }

private Q_SLOTS:
    void editingReachesThePreferencesTheStoreAndTheTree()
    {
        PreferencesService &prefs = PreferencesService::shared();
        const QUuid work = QUuid::createUuid();
        // This id is what the rename and delete calls below pass, as a string, to the sidebar
        // editor.
        prefs.setCapsules({Capsule{work, QStringLiteral("Work"), {}, {}, Date{0}, {}, false}});
        for (int i = 0; i < 2; ++i) {
            // Real files: the launch prunes rows whose file is gone.
            const QString file = env.path(QStringLiteral("w%1.png").arg(i));
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QVERIFY(image.save(file));
            // Distinct dates, 1000 and 1001, so the two rows are separate screenshots, both filed
            // under Work.
            auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date{1000.0 + i});
            shot->setCapsuleID(work);
            Library::context().insert(shot);
        }
        // Saved before the program starts, so its launch reads these rows from the store.
        QVERIFY(Library::context().save());
        prefs.setHasCompletedOnboarding(true);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *library = program.window("library");
        QVERIFY(QTest::qWaitForWindowExposed(library));
        QObject *sidebar = nullptr;
        QTRY_VERIFY((sidebar = library->findChild<QObject *>("sidebarView")));
        QObject *editor = sidebar->property("sidebarEditor").value<QObject *>();
        auto *tree = qobject_cast<SidebarModel *>(sidebar->property("sidebarModel").value<QObject *>());
        QVERIFY(editor && tree);
        SidebarCoordinator &coordinator = SidebarCoordinator::shared();

        // The "Folders" header's add button (shown while the pointer is over
        // the header) makes a new folder: stored, in the tree, selected.
        QQuickItem *header = findItem(library->contentItem(), QStringLiteral("header_folders"));
        QVERIFY(header);
        // Hovering ten pixels into the header is what reveals the add button, so the next lookup
        // and the enabled wait depend on it.
        QTest::mouseMove(library, header->mapToScene(QPointF(10, header->height() / 2)).toPoint());
        QQuickItem *add = findItem(header, QStringLiteral("addButton"));
        QVERIFY(add);
        QTRY_VERIFY(add->isEnabled());
        click(library, add);
        // One folder after one click, so last() below is the folder just made.
        QTRY_COMPARE(prefs.folders().size(), 1);
        QCOMPARE(prefs.folders().last().name, QStringLiteral("New folder"));
        QVERIFY(rowTitles(*tree).contains(QStringLiteral("New folder")));
        QCOMPARE(coordinator.selection(), SidebarSelection::folder(prefs.folders().last().id));

        // Renaming through the alert: the field holds the name, typing replaces it, Return renames.
        QVERIFY(QMetaObject::invokeMethod(editor, "beginCapsuleRename", Q_ARG(QString, uuidString(work))));
        QObject *alert = library->findChild<QObject *>("capsuleRenameAlert");
        QVERIFY(alert);
        QTRY_VERIFY(alert->property("opened").toBool());
        QTRY_VERIFY(test::showsOpaqueSurface(library, alert));
        QQuickItem *field = findItem(library->contentItem(), QStringLiteral("renameField"));
        QVERIFY(field);
        // The field opens holding the current name; ending with exactly "Life" after typing four
        // keys shows that typing replaced it rather than appending.
        QCOMPARE(field->property("text").toString(), QStringLiteral("Work"));
        QTRY_VERIFY(field->hasActiveFocus());
        for (char key : {'L', 'i', 'f', 'e'})
            QTest::keyClick(library, key);
        QTest::keyClick(library, Qt::Key_Return);
        QTRY_VERIFY(!alert->property("visible").toBool());
        QCOMPARE(prefs.capsules().first().name, QStringLiteral("Life"));
        QVERIFY(rowTitles(*tree).contains(QStringLiteral("Life")));

        // Deleting the capsule puts its screenshots back in the inbox of the program's store.
        QTRY_VERIFY(tree->countsKnown());
        // Counts arrive asynchronously, hence the wait above; the inbox starts empty because both
        // seeded shots belong to Work.
        QCOMPARE(tree->inboxCount(), 0);
        QVERIFY(QMetaObject::invokeMethod(editor, "deleteCapsule", Q_ARG(QString, uuidString(work))));
        QTRY_VERIFY(prefs.capsules().isEmpty());
        QTRY_COMPARE(tree->inboxCount(), 2);
        // The store itself is checked, not just the tree's count: two rows with a null capsuleID,
        // wrapped in optional as fetchCount returns it.
        QCOMPARE(Library::context().fetchCount<Screenshot>(FetchDescriptor(Field(QStringLiteral("capsuleID")).isNull())),
                 std::optional<int>(2));

        // The picker sheet: a category card, then a template card, by mouse.
        QVERIFY(QMetaObject::invokeMethod(editor, "openCapsuleCreation"));
        QQuickItem *category = nullptr;
        QTRY_VERIFY((category = findItem(library->contentItem(), QStringLiteral("card_design"))));
        // Waiting for a non-zero width ensures the card is laid out, so the centre click lands on
        // it.
        QTRY_VERIFY(category->width() > 0);
        click(library, category);
        // Template cards are named "card_" plus the template id; the test takes the first template
        // of the first category.
        const CapsuleTemplate &first = CapsuleCategory::all().first().specifics.first();
        QQuickItem *templateCard = nullptr;
        QTRY_VERIFY((templateCard = findItem(library->contentItem(), QStringLiteral("card_") + first.id)));
        click(library, templateCard);
        // One capsule, not two, because Work was deleted above.
        QTRY_COMPARE(prefs.capsules().size(), 1);
        QCOMPARE(prefs.capsules().first().name, first.name);
        QCOMPARE(prefs.capsules().first().taxonomy.groups.size(), first.taxonomy.groups.size());
        QCOMPARE(coordinator.selection(), SidebarSelection::capsule(prefs.capsules().first().id));
        QObject *creationSheet = library->findChild<QObject *>("capsuleCreationSheet");
        QTRY_VERIFY(!creationSheet->property("visible").toBool());

        // "Something else": the picker goes, then the composer sheet comes.
        QVERIFY(QMetaObject::invokeMethod(editor, "openCapsuleCreation"));
        QQuickItem *custom = nullptr;
        QTRY_VERIFY((custom = findItem(library->contentItem(), QStringLiteral("card_custom"))));
        QTRY_VERIFY(custom->width() > 0);
        click(library, custom);
        QObject *composerSheet = library->findChild<QObject *>("capsuleComposerSheet");
        // The picker must close and the composer must open, in that order, as the custom card
        // hands off between sheets.
        QTRY_VERIFY(!creationSheet->property("visible").toBool());
        QTRY_VERIFY(composerSheet->property("opened").toBool());
        // Escape dismisses the composer without saving; the editor's flag confirms it dropped the
        // sheet.
        QTest::keyClick(library, Qt::Key_Escape);
        QTRY_VERIFY(!composerSheet->property("visible").toBool());
        QVERIFY(!editor->property("showingCapsuleComposer").toBool());

        // What the composer saves lands in the list, the first selected, the sheet closed.
        QVERIFY(QMetaObject::invokeMethod(editor, "openCapsuleCreation"));
        QTRY_VERIFY((custom = findItem(library->contentItem(), QStringLiteral("card_custom"))));
        QTRY_VERIFY(custom->width() > 0);
        click(library, custom);
        QQuickItem *composerView = nullptr;
        QTRY_VERIFY((composerView = findItem(library->contentItem(), QStringLiteral("capsuleComposer"))));
        auto *composer = composerView->property("viewModel").value<CapsuleComposerViewModel *>();
        QVERIFY(composer);
        const QList<Capsule> composed{Capsule{QUuid::createUuid(), QStringLiteral("Recipes"), {}, {}, Date{0}, {}, false},
                                      Capsule{QUuid::createUuid(), QStringLiteral("Maps"), {}, {}, Date{0}, {}, false}};
        // Emitting saved directly skips the composer's own fields and tests only how the sidebar
        // takes its result.
        Q_EMIT composer->saved(composed);
        // The template capsule stays first; the composed capsules follow it, in the order they
        // were emitted.
        QCOMPARE(prefs.capsules().mid(1), composed);
        QCOMPARE(coordinator.selection(), SidebarSelection::capsule(composed.first().id));
        QTRY_VERIFY(!composerSheet->property("visible").toBool());
        // Both checks are needed: the sheet is hidden and the composer view itself is gone from
        // the tree.
        QTRY_VERIFY(!findItem(library->contentItem(), QStringLiteral("capsuleComposer")));
    }
};

QTEST_MAIN(TestSidebarEditing)
#include "tst_SidebarEditing.moc"
