/*
 * Tests SidebarEditor, which renames, creates and deletes capsules and folders and drives the
 * capsule picker and composer. EditorFixture builds the editor on a fixture store with a Services
 * bundle whose callbacks record analytics events, count snapshot requests and keep scheduled
 * callbacks without running them. A test can then inspect what was reported and fire delayed steps
 * by hand. Results are checked through a fresh UserDefaults on the same file and through SQL
 * counts on the Screenshot table, so the tests see what the next start would read. Deletes finish
 * asynchronously, hence the QTRY_ macros.
 */
#include "DiskFull.h"
#include "EventNames.h"
#include "LibraryFixture.h"
#include "RecordingLogSink.h"

#include "authoring/CapsuleCreationFlowModel.h"
#include "capture/CapsuleDeletion.h"
#include "platform/Uuid.h"
#include "telemetry/AnalyticsEvent.h"
#include "window/SidebarCoordinator.h"
#include "window/SidebarEditor.h"
#include "window/SidebarModel.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// One group, "Billing", holding one item, "Invoices", with a fresh group id on each call. This is
// why composed capsules report a group_count and a total_item_count of 1.
Capsule capsuleNamed(const QUuid &id, const QString &name)
{
    CapsuleGroup billing{QUuid::createUuid(), QStringLiteral("Billing"), {QStringLiteral("Invoices")}};
    return Capsule{id, name, {}, {}, Date{0}, CapsuleTaxonomy{{billing}}, false};
}

// Five groups of four items each give the total_item_count of 20 expected in capsuleFromATemplate.
// Every group gets a fresh id, so the test can prove that created capsules do not reuse them.
CapsuleTemplate fiveByFour()
{
    CapsuleTemplate t;
    t.id = QStringLiteral("test.five-by-four");
    t.name = QStringLiteral("Five by four");
    t.systemImage = QStringLiteral("square.grid.2x2");
    for (int g = 0; g < 5; ++g)
        t.taxonomy.groups.append(CapsuleGroup{QUuid::createUuid(),
                                              QStringLiteral("Group %1").arg(g),
                                              {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}});
    return t;
}

QList<QUuid> groupIds(const CapsuleTaxonomy &taxonomy)
{
    QList<QUuid> ids;
    for (const CapsuleGroup &g : taxonomy.groups)
        ids << g.id;
    return ids;
}

// An editor over a fixture store, with what it reports and schedules kept.
struct EditorFixture : LibraryFixture {
    // Declared before editor because members are built in declaration order, and editor's
    // initializer calls services(), which takes this member's address.
    SidebarCoordinator coordinator{defaults};
    QList<AnalyticsEvent> events;
    int snapshots = 0;
    // Pairs of (delay in ms, callback). Tests run them with takeFirst().second() in place of a
    // timer.
    QList<std::pair<int, std::function<void()>>> scheduled;
    // Built last, from services(), once coordinator, events, snapshots and scheduled exist.
    SidebarEditor editor{services()};

    SidebarEditor::Services services()
    {
        SidebarEditor::Services s;
        s.prefs = &prefs;
        s.coordinator = &coordinator;
        s.context = &context();
        // Each tracked event is appended in order, so the indexes passed to properties() follow
        // the call order.
        s.track = [this](const AnalyticsEvent &e) { events.append(e); };
        s.fireSnapshot = [this] { ++snapshots; };
        // The context object is ignored. The callback is only stored until a test runs it.
        s.schedule = [this](int ms, QObject *, std::function<void()> then) { scheduled.append({ms, std::move(then)}); };
        return s;
    }
    QStringList eventNames() const { return test::eventNames(events); }
    // Gives an empty object for an event that has no properties.
    QJsonObject properties(qsizetype i) const { return events.at(i).properties().value_or(QJsonObject()); }
    // What the next start would read.
    QList<Capsule> storedCapsules() const
    {
        // A new UserDefaults on the same path reads from disk and not from the fixture's in-memory
        // copy. A missing key or undecodable data gives an empty list.
        UserDefaults reread(defaults.filePath());
        return decodeCapsules(reread.data(QStringLiteral("brisolt.capsules")).value_or(QByteArray())).value_or(QList<Capsule>());
    }
    QList<Folder> storedFolders() const
    {
        UserDefaults reread(defaults.filePath());
        return decodeFolders(reread.data(QStringLiteral("brisolt.folders")).value_or(QByteArray())).value_or(QList<Folder>());
    }
    // On every connection to the file: the deletes write by key on their own.
    void failUpdates() { QVERIFY(test::failWritesOnDisk(store.database(), QStringLiteral("UPDATE"))); }
    // Counts Screenshot rows matching a raw SQL condition appended to the query. Returns -1 when
    // the query yields no row, for example if exec failed.
    int storedWhere(const QString &condition)
    {
        QSqlQuery q(store.database());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM Screenshot WHERE ") + condition);
        return q.next() ? q.value(0).toInt() : -1;
    }
};

} // namespace

class TestSidebarEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A trimmed draft replaces the name. The same name is still written but not reported. A change
    // in letter case counts as a change. A blank draft writes nothing.
    void capsuleRename_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("reported");
        QTest::newRow("trimmed") << "  \tWork things\n "
                                 << "Work things" << true << true;
        QTest::newRow("same name: written, not reported") << "Work"
                                                          << "Work" << true << false;
        QTest::newRow("letter case is a change") << "work"
                                                 << "work" << true << true;
        QTest::newRow("blank changes nothing") << " \n "
                                               << "Work" << false << false;
    }

    void capsuleRename()
    {
        QFETCH(QString, draft);
        QFETCH(QString, stored);
        EditorFixture f;
        f.prefs.setCapsules({capsuleNamed(capsuleA, QStringLiteral("Work")), capsuleNamed(capsuleB, QStringLiteral("Home"))});
        // Opening the alert seeds the draft with the capsule's current name.
        f.editor.beginCapsuleRename(uuidString(capsuleA));
        QVERIFY(f.editor.renamingCapsule());
        QCOMPARE(f.editor.renameDraft(), QStringLiteral("Work"));
        // The spy is created after setup, so it counts only the write made by the commit.
        QSignalSpy writes(&f.prefs, &PreferencesService::capsulesChanged);

        f.editor.setRenameDraft(draft);
        f.editor.commitCapsuleRename();

        QVERIFY(!f.editor.renamingCapsule());
        QCOMPARE(f.editor.renameDraft(), draft); // kept for the next alert to overwrite
        // QTEST compares the boolean with the "written" column of the current row.
        QTEST(writes.count() == 1, "written");
        QCOMPARE(f.storedCapsules().first().name, stored);
        // The other capsule's name is untouched.
        QCOMPARE(f.storedCapsules().last().name, QStringLiteral("Home"));
        QFETCH(bool, reported);
        QCOMPARE(f.eventNames(), reported ? QStringList{"capsule.modified"} : QStringList{});
        if (reported)
            QCOMPARE(f.properties(0), (QJsonObject{{"capsule_id", uuidString(capsuleA)}, {"field", "name"}, {"name", stored}}));
        // A rename never requests a snapshot.
        QCOMPARE(f.snapshots, 0);
    }

    void folderRenameAndAlertState()
    {
        EditorFixture f;
        f.prefs.setCapsules({capsuleNamed(capsuleA, QStringLiteral("Work"))});
        f.prefs.setFolders({Folder{folderF, QStringLiteral("Receipts"), Date{0}}});

        // "Cancel" keeps the draft; the next row's "Rename" shows its own name.
        f.editor.beginCapsuleRename(uuidString(capsuleA));
        f.editor.setRenameDraft(QStringLiteral("Typed"));
        // Closing without committing leaves the draft as typed. Only the next begin call replaces
        // it.
        f.editor.closeCapsuleRename();
        QVERIFY(!f.editor.renamingCapsule());
        QCOMPARE(f.editor.renameDraft(), QStringLiteral("Typed"));
        f.editor.beginFolderRename(uuidString(folderF));
        QVERIFY(f.editor.renamingFolder());
        QCOMPARE(f.editor.renameDraft(), QStringLiteral("Receipts"));

        // Surrounding spaces are trimmed, giving "Bills".
        f.editor.setRenameDraft(QStringLiteral(" Bills "));
        f.editor.commitFolderRename();
        QVERIFY(!f.editor.renamingFolder());
        QCOMPARE(f.storedFolders().first().name, QStringLiteral("Bills"));
        QVERIFY(f.events.isEmpty()); // folder renames are never reported

        // Removed elsewhere while its alert was open: "Rename" closes and changes nothing.
        f.editor.beginCapsuleRename(uuidString(capsuleA));
        // The capsule disappears between opening the alert and committing. The spy is created
        // after this line, so it counts only the commit's writes.
        f.prefs.setCapsules({});
        QSignalSpy writes(&f.prefs, &PreferencesService::capsulesChanged);
        f.editor.setRenameDraft(QStringLiteral("Ghost"));
        f.editor.commitCapsuleRename();
        QVERIFY(!f.editor.renamingCapsule());
        QCOMPARE(writes.count(), 0);
        QVERIFY(f.events.isEmpty());
    }

    // Twelve filed screenshots go back to the inbox, written by key; the tree,
    // the stored list and the selection follow.
    void deleteCapsuleUnfilesItsScreenshots()
    {
        // Eleven shots filed under capsule A's Billing/Invoices, one under A that is also in
        // folder F, and one under B: thirteen in all, twelve of them in A.
        EditorFixture f;
        f.prefs.setCapsules({capsuleNamed(capsuleA, QStringLiteral("Doomed")), capsuleNamed(capsuleB, QStringLiteral("Kept"))});
        f.prefs.setFolders({Folder{folderF, QStringLiteral("Receipts"), Date{0}}});
        for (int i = 0; i < 11; ++i)
            f.add(capsuleA, QStringLiteral("Billing"), QStringLiteral("Invoices"));
        f.add(capsuleA, QStringLiteral("Billing"), {}, folderF); // also in a folder
        f.add(capsuleB, QStringLiteral("Billing"));
        f.save();
        SidebarModel tree(f.context(), f.prefs, f.coordinator);
        // Counts are computed asynchronously, so the test waits for them before reading
        // inboxCount.
        QTRY_VERIFY(tree.countsKnown());
        QCOMPARE(tree.inboxCount(), 0);
        f.coordinator.setSelection(SidebarSelection::capsule(capsuleA));
        // Watches the save so the test can check how many rows it updated.
        QSignalSpy saves(&f.context(), &ModelContext::didSave);

        f.editor.deleteCapsule(uuidString(capsuleA));

        QTRY_COMPARE(f.storedCapsules().size(), 1);
        QCOMPARE(saves.count(), 1);
        // All twelve of capsule A's shots are updated in a single save, written by key.
        QCOMPARE(saves.first().first().value<ModelContext::Changes>().keyed.updated.size(), 12);
        QCOMPARE(f.storedWhere("capsuleID IS NULL AND groupName IS NULL AND itemName IS NULL"), 12);
        QCOMPARE(f.storedWhere("folderID IS NOT NULL"), 1); // its folder placement stays
        QCOMPARE(f.storedCapsules().size(), 1);
        QCOMPARE(f.storedCapsules().first().id, capsuleB);
        // Deleting the selected capsule moves the selection back to all.
        QCOMPARE(f.coordinator.selection(), SidebarSelection::all());
        // Only eleven reach the inbox. The twelfth is still in folder F and is not counted as
        // unfiled.
        QCOMPARE(tree.inboxCount(), 11);
        QCOMPARE(tree.rowOf(SidebarSelection::capsule(capsuleA)), -1);
        QCOMPARE(f.eventNames(), QStringList{"capsule.deleted"});
        QCOMPARE(f.properties(0),
                 (QJsonObject{{"capsule_id", uuidString(capsuleA)}, {"name", "Doomed"}, {"had_shot_count_bucket", "11-100"}}));
        // One snapshot is requested per finished delete.
        QCOMPARE(f.snapshots, 1);

        // An empty capsule: bucket "0"; a selected group of it stays selected.
        f.prefs.mutateCapsules([](QList<Capsule> &l) { l.append(capsuleNamed(capsuleA, QStringLiteral("Empty"))); });
        f.coordinator.setSelection(SidebarSelection::capsuleGroup(capsuleA, QStringLiteral("Billing")));
        f.editor.deleteCapsule(uuidString(capsuleA));
        QTRY_COMPARE(f.events.size(), 2);
        QCOMPARE(f.properties(1).value("had_shot_count_bucket").toString(), QStringLiteral("0"));
        // Here a group of the deleted capsule was selected, and the selection stays as it was.
        QCOMPARE(f.coordinator.selection(), SidebarSelection::capsuleGroup(capsuleA, QStringLiteral("Billing")));
    }

    void aFailingStoreStopsTheDelete()
    {
        EditorFixture f;
        f.prefs.setCapsules({capsuleNamed(capsuleA, QStringLiteral("Doomed"))});
        f.prefs.setFolders({Folder{folderF, QStringLiteral("Receipts"), Date{0}}});
        for (int i = 0; i < 12; ++i)
            f.add(capsuleA, QStringLiteral("Billing"), {}, folderF);
        f.save();
        f.coordinator.setSelection(SidebarSelection::capsule(capsuleA));
        // Makes UPDATE writes fail on disk, so neither delete can unfile its shots.
        f.failUpdates();
        RecordingLogSink log;

        f.editor.deleteCapsule(uuidString(capsuleA));
        f.coordinator.setSelection(SidebarSelection::folder(folderF));
        f.editor.deleteFolder(uuidString(folderF));
        QTRY_VERIFY(log.contains(QStringLiteral("capsule delete stopped")) && log.contains(QStringLiteral("folder delete stopped")));

        // Every row keeps its capsule, group and folder.
        QCOMPARE(f.storedWhere("capsuleID IS NOT NULL AND groupName IS NOT NULL AND folderID IS NOT NULL"), 12);
        // The failed save leaves no pending changes in the context.
        QVERIFY(!f.context().hasChanges());
        // The capsule and folder stay in prefs, so a delete only removes them from the lists once
        // the store has been updated.
        QCOMPARE(f.storedCapsules().size(), 1);
        QCOMPARE(f.storedFolders().size(), 1);
        QCOMPARE(f.coordinator.selection(), SidebarSelection::folder(folderF));
        QVERIFY(f.events.isEmpty());
        QCOMPARE(f.snapshots, 0);

        // Both rows say the delete did not finish; asked again once the
        // store works, each finishes and nothing says so any more.
        SidebarModel tree(f.context(), f.prefs, f.coordinator);
        // Keeps the tree's notes in step with the editor whenever the set of unfinished deletes
        // changes.
        QObject::connect(&f.editor, &SidebarEditor::unfinishedDeletesChanged, &tree,
                         [&] { tree.setUnfinishedDeletes(f.editor.unfinishedDeletes()); });
        // An initial sync, because both deletes had already failed before this connection was
        // made.
        tree.setUnfinishedDeletes(f.editor.unfinishedDeletes());
        for (const SidebarSelection &entry : {SidebarSelection::capsule(capsuleA), SidebarSelection::folder(folderF)})
            QCOMPARE(tree.index(tree.rowOf(entry)).data(SidebarModel::DeleteNoteRole).toString(), unfinishedDeleteNote());
        // Row 0, All Screenshots, never carries a delete note.
        QCOMPARE(tree.index(0).data(SidebarModel::DeleteNoteRole).toString(), QString());
        // Lets UPDATE writes through again, so the retried deletes can finish.
        test::allowWritesOnDisk(f.store.database(), QStringLiteral("UPDATE"));
        f.editor.deleteCapsule(uuidString(capsuleA));
        f.editor.deleteFolder(uuidString(folderF));
        QTRY_VERIFY(f.storedCapsules().isEmpty() && f.storedFolders().isEmpty());
        QTRY_COMPARE(f.events.size(), 2);
        // A successful retry removes its entry from the unfinished set.
        QVERIFY(f.editor.unfinishedDeletes().isEmpty());
        QCOMPARE(f.storedWhere("capsuleID IS NOT NULL OR folderID IS NOT NULL"), 0);
    }

    void deleteFolderClearsOnlyTheFolder()
    {
        EditorFixture f;
        f.prefs.setCapsules({capsuleNamed(capsuleA, QStringLiteral("Work"))});
        f.prefs.setFolders(
            {Folder{folderF, QStringLiteral("Receipts"), Date{0}}, Folder{QUuid::createUuid(), QStringLiteral("Kept"), Date{0}}});
        // Kept to check that the capsule and item placements survive the folder delete.
        Screenshot *both = f.add(capsuleA, QStringLiteral("Billing"), QStringLiteral("Invoices"), folderF);
        // A shot that is only in the folder, with no capsule, group or item.
        f.add({}, {}, {}, folderF);
        f.save();
        f.coordinator.setSelection(SidebarSelection::folder(folderF));

        f.editor.deleteFolder(uuidString(folderF));

        QTRY_COMPARE(f.storedFolders().size(), 1);
        QCOMPARE(f.storedWhere("folderID IS NOT NULL"), 0);
        // Only the folder is cleared from this shot. Its capsule and item remain.
        QCOMPARE(both->capsuleID(), std::optional<QUuid>(capsuleA));
        QCOMPARE(both->itemName(), std::optional<QString>(QStringLiteral("Invoices")));
        QCOMPARE(f.storedFolders().size(), 1);
        QCOMPARE(f.storedFolders().first().name, QStringLiteral("Kept"));
        QCOMPARE(f.coordinator.selection(), SidebarSelection::all());
        QCOMPARE(f.eventNames(), QStringList{"folder.deleted"});
        // Two shots fall in the "1-10" bucket. Unlike the capsule event, this event carries no
        // name.
        QCOMPARE(f.properties(0), (QJsonObject{{"folder_id", uuidString(folderF)}, {"had_shot_count_bucket", "1-10"}}));
        QCOMPARE(f.snapshots, 1);
    }

    // The new name is "New folder" when that exact name is free, even if "New folder 2" exists.
    // Otherwise a number is appended, here 3 after the plain name and 2. The comparison is case
    // sensitive: "new folder" does not block "New folder".
    void createFolder_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("made");
        QTest::newRow("none") << QStringList{} << "New folder";
        QTest::newRow("after 1 and 2") << QStringList{"New folder", "New folder 2"} << "New folder 3";
        QTest::newRow("only 2") << QStringList{"New folder 2"} << "New folder";
        QTest::newRow("lower case is another name") << QStringList{"new folder"} << "New folder";
    }

    void createFolder()
    {
        QFETCH(QStringList, existing);
        EditorFixture f;
        QList<Folder> folders;
        for (const QString &name : existing)
            folders << Folder{QUuid::createUuid(), name, Date{0}};
        f.prefs.setFolders(folders);

        f.editor.createFolder();

        const QList<Folder> stored = f.storedFolders();
        // The new folder is appended after the existing ones.
        QCOMPARE(stored.size(), existing.size() + 1);
        QTEST(stored.last().name, "made");
        // The new folder is selected at once.
        QCOMPARE(f.coordinator.selection(), SidebarSelection::folder(stored.last().id));
        QCOMPARE(f.eventNames(), QStringList{"folder.created"});
        QCOMPARE(f.properties(0), (QJsonObject{{"folder_id", uuidString(stored.last().id)}, {"kind", "created_new"}}));
        // Creating a folder requests a snapshot; capsuleFromATemplate shows that creating a
        // capsule does not.
        QCOMPARE(f.snapshots, 1);
        // Creating a folder does not open a rename alert.
        QVERIFY(!f.editor.renamingFolder());
    }

    void capsuleFromATemplate()
    {
        EditorFixture f;
        f.prefs.setCapsules({capsuleNamed(capsuleA, QStringLiteral("Work"))});
        SidebarModel tree(f.context(), f.prefs, f.coordinator);
        const CapsuleTemplate t = fiveByFour();

        // Created twice from the same template, to check that the two copies share no group ids.
        f.editor.createCapsule(t);
        f.editor.createCapsule(t);

        const QList<Capsule> stored = f.storedCapsules();
        QCOMPARE(stored.size(), 3);
        // stored[0] is the "Work" capsule set above. stored[1] is the first copy and stored[2] the
        // second.
        const Capsule &made = stored[1];
        QCOMPARE(made.name, t.name);
        QCOMPARE(made.systemImage, std::optional<QString>(t.systemImage));
        // A template copy leaves the colour unset and hides item rows in the sidebar.
        QCOMPARE(made.colorHex, std::nullopt);
        QVERIFY(!made.showsItemsInSidebar);
        QCOMPARE(made.taxonomy.groups.size(), 5);
        QCOMPARE(made.taxonomy.groups[2].items, t.taxonomy.groups[2].items);
        // Fresh group ids: none from the template, none shared by the two.
        QVERIFY(made.id != stored[2].id);
        for (int g = 0; g < 5; ++g) {
            QVERIFY(!groupIds(t.taxonomy).contains(made.taxonomy.groups[g].id));
            QVERIFY(!groupIds(stored[2].taxonomy).contains(made.taxonomy.groups[g].id));
        }
        // The last created capsule is selected and expanded.
        QCOMPARE(f.coordinator.selection(), SidebarSelection::capsule(stored[2].id));
        QVERIFY(f.coordinator.expandedCapsules().contains(stored[2].id));
        // The tree marks the selected capsule's row as selected.
        QVERIFY(tree.data(tree.index(tree.rowOf(f.coordinator.selection())), SidebarModel::SelectedRole).toBool());
        QCOMPARE(f.eventNames(), (QStringList{"capsule.created", "capsule.created"}));
        // template_kind carries the template's name. group_count is 5 and total_item_count is 5 ×
        // 4 = 20.
        QCOMPARE(f.properties(0),
                 (QJsonObject{{"capsule_id", uuidString(made.id)},
                              {"name", "Five by four"},
                              {"source", "template"},
                              {"template_kind", "Five by four"},
                              {"group_count", 5},
                              {"total_item_count", 20}}));
        // Creating a capsule from a template requests no snapshot.
        QCOMPARE(f.snapshots, 0);
    }

    // The picker the sidebar shows: a new one each time, its picks reach the
    // editor, and each pick closes it.
    void pickerWiring()
    {
        EditorFixture f;
        // The editor has no picker until one is opened.
        QVERIFY(!f.editor.creationFlow());
        f.editor.openCapsuleCreation();
        QPointer<CapsuleCreationFlowModel> flow = f.editor.creationFlow();
        QVERIFY(flow && f.editor.showingCapsuleCreation());
        // Tapping the first card opens that category's detail page, so a back control shows.
        flow->tapCard(0);
        QVERIFY(flow->showsBack());

        // Cancelled, then shown again: back on the categories.
        flow->close();
        QVERIFY(!f.editor.showingCapsuleCreation());
        QVERIFY(!f.editor.creationFlow());
        // QTRY waits for the closed flow object to be destroyed, which clears the QPointer.
        QTRY_VERIFY(!flow);
        QVERIFY(f.prefs.capsules().isEmpty() && f.events.isEmpty());
        f.editor.openCapsuleCreation();
        flow = f.editor.creationFlow();
        // A newly opened picker starts on the categories page again.
        QVERIFY(!flow->showsBack());

        // A template: added, selected, picker closed.
        const CapsuleTemplate &first = CapsuleCategory::all().first().specifics.first();
        // The first tap opens the first category and the second adds its first template, which
        // closes the picker.
        flow->tapCard(0);
        flow->tapCard(0);
        QVERIFY(!f.editor.showingCapsuleCreation());
        QCOMPARE(f.prefs.capsules().size(), 1);
        QCOMPARE(f.prefs.capsules().first().name, first.name);
        QCOMPARE(f.coordinator.selection(), SidebarSelection::capsule(f.prefs.capsules().first().id));

        // A category's custom card: the composer opens for that category, and
        // only once the pause after the picker has passed.
        f.editor.openCapsuleCreation();
        flow = f.editor.creationFlow();
        // Opens the second category. Its last card is the custom card.
        flow->tapCard(1);
        const QString photography = flow->selectedCategory()->name;
        flow->tapCard(int(flow->cardList().size()) - 1);
        QVERIFY(!f.editor.showingCapsuleCreation());
        QVERIFY(!f.editor.showingCapsuleComposer());
        QCOMPARE(f.editor.composerCategoryName(), photography);
        QVERIFY(!f.editor.composerCategoryContext().isEmpty());
        // The composer is not shown straight away: one callback is scheduled with a 150 ms delay,
        // and running it shows the composer.
        QCOMPARE(f.scheduled.size(), 1);
        QCOMPARE(f.scheduled.first().first, 150);
        f.scheduled.takeFirst().second();
        QVERIFY(f.editor.showingCapsuleComposer());

        // Dismissed from outside: the category stays until the next custom pick.
        f.editor.dismissComposer();
        QVERIFY(!f.editor.showingCapsuleComposer());
        QCOMPARE(f.editor.composerCategoryName(), photography);
        f.editor.openCapsuleCreation();
        f.editor.creationFlow()->tapCard(4); // "Something else"
        // "Something else" opens the composer with no category.
        QCOMPARE(f.editor.composerCategory(), std::nullopt);
        f.scheduled.takeFirst().second();
        QVERIFY(f.editor.showingCapsuleComposer());
        // Cancelling adds no capsule.
        f.editor.cancelComposer();
        QVERIFY(!f.editor.showingCapsuleComposer());
        QCOMPARE(f.prefs.capsules().size(), 1);
    }

    void saveComposedCapsules()
    {
        EditorFixture f;
        f.coordinator.setSelection(SidebarSelection::inbox());
        f.editor.openComposer(CapsuleCategory::all().first());
        // Runs the scheduled callback, so the composer is showing before the save.
        f.scheduled.takeFirst().second();
        QList<Capsule> composed;
        for (const char *name : {"One", "Two", "Three"})
            composed << capsuleNamed(QUuid::createUuid(), QString::fromLatin1(name));
        QSignalSpy writes(&f.prefs, &PreferencesService::capsulesChanged);

        f.editor.saveComposedCapsules(composed);

        // Each composed capsule is a separate prefs write, three in all.
        QCOMPARE(writes.count(), 3);
        QCOMPARE(f.storedCapsules(), composed);
        QCOMPARE(f.eventNames(), (QStringList{"capsule.created", "capsule.created", "capsule.created"}));
        // Composed capsules report source "composer" and no template_kind. One group with one item
        // comes from capsuleNamed.
        QCOMPARE(f.properties(2),
                 (QJsonObject{{"capsule_id", uuidString(composed[2].id)},
                              {"name", "Three"},
                              {"source", "composer"},
                              {"group_count", 1},
                              {"total_item_count", 1}}));
        // The first composed capsule is selected, not the last.
        QCOMPARE(f.coordinator.selection(), SidebarSelection::capsule(composed.first().id));
        QVERIFY(!f.editor.showingCapsuleComposer());
        // Saving clears the composer's category.
        QCOMPARE(f.editor.composerCategory(), std::nullopt);

        // Nothing proposed: the sheet closes and nothing else moves.
        f.editor.openComposer(CapsuleCategory::all().first());
        f.scheduled.takeFirst().second();
        // An empty list closes the sheet and changes no capsule, event or selection.
        f.editor.saveComposedCapsules({});
        QCOMPARE(writes.count(), 3);
        QCOMPARE(f.events.size(), 3);
        QCOMPARE(f.coordinator.selection(), SidebarSelection::capsule(composed.first().id));
        QVERIFY(!f.editor.showingCapsuleComposer());
        QCOMPARE(f.editor.composerCategory(), std::nullopt);
    }
};

// Runs under a full GUI application.
QTEST_MAIN(TestSidebarEditor)
#include "tst_SidebarEditor.moc"
