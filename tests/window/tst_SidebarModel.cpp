/*
 * Tests SidebarModel's rows and counts over a fixture store, with a SidebarCoordinator holding the
 * selection and the expanded capsules and groups. The tests also cover ContentViewModel's title
 * and AppearanceMenuModel's reporting. Counts are computed off the GUI thread, so tests wait with
 * QTRY until countsKnown, then compare row titles, each with its count appended, against expected
 * lists. Saves, rollbacks and prefs changes must keep the counts equal to a fresh recount from the
 * database.
 */
#include "LibraryFixture.h"

#include "platform/Uuid.h"
#include "window/ContentViewModel.h"
#include "window/SidebarCoordinator.h"
#include "window/SidebarModel.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// Work has two items, Slides and Mail, and Home has one, Recipes. showsItems decides whether item
// rows appear under an expanded group.
Capsule capsule(const QUuid &id, const QString &name, bool showsItems)
{
    CapsuleGroup work{QUuid::createUuid(), QStringLiteral("Work"), {QStringLiteral("Slides"), QStringLiteral("Mail")}};
    CapsuleGroup home{QUuid::createUuid(), QStringLiteral("Home"), {QStringLiteral("Recipes")}};
    return Capsule{id, name, {}, {}, Date{0}, CapsuleTaxonomy{{work, home}}, showsItems};
}

// A row's title, followed by " N" only when the row has a count.
QStringList titles(const SidebarModel &m)
{
    QStringList out;
    for (const auto &r : m.rows())
        out << r.title + (r.count ? QStringLiteral(" %1").arg(*r.count) : QString());
    return out;
}

} // namespace

class TestSidebarModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countsAndRows()
    {
        LibraryFixture f;
        f.prefs.setCapsules({capsule(capsuleA, QStringLiteral("Life"), true), capsule(capsuleB, QStringLiteral("Dev"), false)});
        f.prefs.setFolders({Folder{folderF, QStringLiteral("Receipts"), Date{0}}});
        // Six shots in all. Life gets 4 (these lines, from the capsule-and-folder shot to
        // "Unlisted"). Work gets 2, the exact "Work" shots, because "work" differs in case. Dev
        // gets 1, Receipts 1 and the inbox 1.
        f.add();                          // inbox
        f.add(capsuleA, {}, {}, folderF); // capsule and folder
        f.add(capsuleA, QStringLiteral("Work"), QStringLiteral("Slides"));
        f.add(capsuleA, QStringLiteral("work"), QStringLiteral("Slides")); // differs in case: no group
        f.add(capsuleA, QStringLiteral("Work"), QStringLiteral("Unlisted"));
        f.add(capsuleB, QStringLiteral("Work"));
        f.save();
        SidebarCoordinator coordinator(f.defaults);
        coordinator.insertExpandedCapsule(capsuleA);
        SidebarModel model(f.context(), f.prefs, coordinator);
        // The counts are read off the GUI thread: until they are in, no row
        // shows a number, and groups (shown only with screenshots) have no row.
        QVERIFY(!model.countsKnown());
        // Before counts arrive, capsule A is expanded but its groups have no rows, and no row
        // shows a number.
        QCOMPARE(titles(model), (QStringList{"All Screenshots", "Needs screening", "Capsules", "Life", "Dev", "Folders", "Receipts"}));
        QVERIFY(!model.rows()[1].badge);
        QSignalSpy counted(&model, &SidebarModel::countsChanged);
        QTRY_VERIFY(model.countsKnown());
        // The first count is announced exactly once.
        QCOMPARE(counted.size(), 1);
        QCOMPARE(titles(model),
                 (QStringList{"All Screenshots 6", "Needs screening 1", "Capsules", "Life 4", "Work 2", "Dev 1", "Folders", "Receipts 1"}));
        coordinator.removeExpandedCapsule(capsuleA);
        QCOMPARE(model.inboxCount(), 1);
        QCOMPARE(model.allCount(), 6);
        QCOMPARE(titles(model),
                 (QStringList{"All Screenshots 6", "Needs screening 1", "Capsules", "Life 4", "Dev 1", "Folders", "Receipts 1"}));
        // The inbox row carries a badge only while its count is above zero.
        QVERIFY(model.rows()[1].badge);
        QVERIFY(model.rows()[3].disclosure && model.rows()[4].disclosure);

        // Open rows: groups without screenshots have no row; items only when the capsule shows them.
        coordinator.insertExpandedCapsule(capsuleA);
        coordinator.insertExpandedCapsule(capsuleB);
        coordinator.insertExpandedGroup(SidebarCoordinator::groupKey(capsuleA, QStringLiteral("Work")));
        coordinator.insertExpandedGroup(SidebarCoordinator::groupKey(capsuleB, QStringLiteral("Work")));
        // Under Life, Work 2 is followed only by Slides 1. "Unlisted" is not an item of the
        // capsule, and Mail and Home have no shots, so they get no row. Dev's Work shows no items
        // because Dev hides them.
        QCOMPARE(titles(model),
                 (QStringList{"All Screenshots 6", "Needs screening 1", "Capsules", "Life 4", "Work 2", "Slides 1", "Dev 1", "Work 1",
                              "Folders", "Receipts 1"}));
        const auto &devWork = model.rows()[7];
        QCOMPARE(devWork.type, SidebarModel::RowType::Group);
        QVERIFY(!devWork.disclosure);
        // Each level is indented by 16: 16 for a group row, 32 for an item row.
        QCOMPARE(model.rows()[4].indent, 16);
        QCOMPARE(model.rows()[5].indent, 32);
        QCOMPARE(model.rows()[5].iconSize, 5);

        // Filing the inbox shot into the folder follows at once.
        Screenshot *inbox =
            f.context().fetch<Screenshot>(FetchDescriptor(Field("capsuleID").isNull() && Field("folderID").isNull()))->first();
        // Files the only inbox shot into Receipts, so the inbox drops to 0 and Receipts rises to
        // 2.
        inbox->setFolderID(folderF);
        f.save();
        QTRY_COMPARE(model.inboxCount(), 0);
        QVERIFY(!model.rows()[1].badge);
        QCOMPARE(model.rows().last().count, std::optional<int>(2));

        // A shot filed under a capsule or folder that is gone (lost with
        // settings that could not be saved) counts as unfiled, unless its
        // other place still exists.
        counted.clear();
        // Dropping Dev leaves its one shot with no existing place, so the inbox becomes 1.
        f.prefs.setCapsules({capsule(capsuleA, QStringLiteral("Life"), true)});
        QCOMPARE(counted.size(), 1);
        QCOMPARE(model.inboxCount(), 1);
        f.prefs.setFolders({});
        // Removing the folders unfiles the shot moved there above, giving 2. The shot with capsule
        // A and the folder keeps its capsule and is not counted.
        QCOMPARE(model.inboxCount(), 2);
        QCOMPARE(titles(model).mid(0, 2), (QStringList{"All Screenshots 6", "Needs screening 2"}));
        QVERIFY(model.rows()[1].badge);
        f.prefs.setCapsules({});
        // With no capsules or folders left, all six shots count as unfiled.
        QCOMPARE(model.inboxCount(), 6);
    }

    // Counts move with each saved row and agree with a recount from the store
    // after inserts, re-filings, deletes and a save that was rolled back. The
    // saves land while the first count is still being read from an earlier
    // snapshot: each is counted once.
    void countsFollowEachSave()
    {
        LibraryFixture f;
        QList<Screenshot *> shots;
        // i % 3 puts eight of the twelve under capsule A, i % 2 gives six the group "Café", and i
        // % 4 gives nine the item "Menu".
        for (int i = 0; i < 12; ++i)
            shots << f.add(i % 3 ? std::optional<QUuid>(capsuleA) : std::nullopt,
                           i % 2 ? std::optional<QString>(QStringLiteral("Caf\u00e9")) : std::nullopt,
                           i % 4 ? std::optional<QString>(QStringLiteral("Menu")) : std::nullopt);
        f.save();
        SidebarCoordinator coordinator(f.defaults);
        SidebarModel model(f.context(), f.prefs, coordinator);
        // Compares two Counts while ignoring zero entries, which one side may keep and the other
        // leave out.
        auto same = [](const SidebarModel::Counts &a, const SidebarModel::Counts &b) {
            auto nonZero = [](auto hash) {
                for (auto it = hash.begin(); it != hash.end();)
                    it = it.value() == 0 ? hash.erase(it) : std::next(it);
                return hash;
            };
            return a.all == b.all && nonZero(a.placements) == nonZero(b.placements) && nonZero(a.capsules) == nonZero(b.capsules)
                && nonZero(a.folders) == nonZero(b.folders) && nonZero(a.groups) == nonZero(b.groups)
                && nonZero(a.items) == nonZero(b.items);
        };
        f.add(capsuleB, QStringLiteral("Cafe\u0301"), QStringLiteral("Menu")); // the same group, decomposed
        shots[0]->setFolderID(folderF);
        // shots[1] (i = 1) has capsule A, "Café" and "Menu", so moving it to B adds it to B's
        // "Café" group.
        shots[1]->setCapsuleID(capsuleB);
        shots[2]->setGroupName(std::nullopt);
        f.context().remove(shots[3]);
        f.context().remove(shots[4]);
        // 12 + 1 − 2 removed = 11 shots.
        f.save();
        shots[5]->setFolderID(folderF); // written, then rolled back: never counted
        f.context().rollback();
        // Right after the saves the counts are not known yet, because the recount is still
        // running.
        QVERIFY(!model.countsKnown());
        QTRY_VERIFY(model.countsKnown());
        // Matches a direct recount from the database.
        QVERIFY(same(model.counts(), *SidebarModel::count(f.context().database())));
        QCOMPARE(model.counts().all, 11);
        QCOMPARE(model.counts().group(capsuleB, QStringLiteral("Caf\u00e9")), 2); // the new one and shots[1]
        QTRY_COMPARE(titles(model).first(), QStringLiteral("All Screenshots 11"));
    }

    void selectingExpandsAncestors()
    {
        LibraryFixture f;
        f.prefs.setCapsules({capsule(capsuleA, QStringLiteral("Life"), true)});
        f.add(capsuleA, QStringLiteral("Work"), QStringLiteral("Slides"));
        f.save();
        SidebarCoordinator coordinator(f.defaults);
        SidebarModel model(f.context(), f.prefs, coordinator);
        // Item rows need counts, so the test waits before selecting one.
        QTRY_VERIFY(model.countsKnown()); // item rows show once their counts are in
        // Selecting an item expands both its capsule and its group.
        coordinator.setSelection(SidebarSelection::capsuleItem(capsuleA, QStringLiteral("Work"), QStringLiteral("Slides")));
        QCOMPARE(coordinator.expandedCapsules(), QSet<QUuid>{capsuleA});
        QCOMPARE(coordinator.expandedGroups(), QSet<QString>{SidebarCoordinator::groupKey(capsuleA, QStringLiteral("Work"))});
        const int row = model.rowOf(SidebarSelection::capsuleItem(capsuleA, QStringLiteral("Work"), QStringLiteral("Slides")));
        QVERIFY(row > 0);
        QVERIFY(model.data(model.index(row), SidebarModel::SelectedRole).toBool());

        // Closing the capsule keeps the group keys and the selection.
        model.toggleDisclosure(model.rowOf(SidebarSelection::capsule(capsuleA)));
        QVERIFY(coordinator.expandedCapsules().isEmpty());
        QCOMPARE(model.rowOf(SidebarSelection::capsuleItem(capsuleA, QStringLiteral("Work"), QStringLiteral("Slides"))), -1);
        QCOMPARE(coordinator.expandedGroups().size(), 1);

        // Other selections open nothing.
        model.select(model.rowOf(SidebarSelection::inbox()));
        // Neither the inbox nor the settings selection expands anything.
        model.selectSettings();
        QVERIFY(coordinator.expandedCapsules().isEmpty());
        QVERIFY(model.settingsSelected());
    }

    void titleFollowsSelectionAndRename()
    {
        LibraryFixture f;
        f.prefs.setCapsules({capsule(capsuleA, QStringLiteral("Life"), false)});
        SidebarCoordinator coordinator(f.defaults);
        ContentViewModel content(f.prefs, coordinator, f.actions, f.telemetry);
        // With no selection set, the title is "All Screenshots".
        QCOMPARE(content.navigationTitleText(), QStringLiteral("All Screenshots"));
        coordinator.setSelection(SidebarSelection::capsule(capsuleA));
        QCOMPARE(content.navigationTitleText(), QStringLiteral("Life"));
        QSignalSpy title(&content, &ContentViewModel::titleChanged);
        // Renaming the selected capsule updates the title and emits titleChanged.
        f.prefs.mutateCapsules([](QList<Capsule> &list) { list[0].name = QStringLiteral("Life & Work"); });
        QVERIFY(title.count() > 0);
        QCOMPARE(content.navigationTitleText(), QStringLiteral("Life & Work"));
        coordinator.setSelection(SidebarSelection::capsule(capsuleB));
        // An id not found among the capsules gives the generic title "Capsule".
        QCOMPARE(content.navigationTitleText(), QStringLiteral("Capsule"));
        coordinator.setSelection(SidebarSelection::capsuleGroup(capsuleB, QStringLiteral("Gone")));
        // A group of an unknown capsule still shows the group's name.
        QCOMPARE(content.navigationTitleText(), QStringLiteral("Gone"));
        content.trackLibraryOpened();
        QCOMPARE(f.telemetry.events, QStringList{QStringLiteral("library.opened capsule")});

        // Opening settings on a tab overrides the title with "Settings".
        content.openSettings(ContentViewModel::Folders);
        QVERIFY(content.showsSettings());
        QCOMPARE(content.settingsTab(), int(ContentViewModel::Folders));
        QCOMPARE(content.navigationTitleText(), QStringLiteral("Settings"));

        content.pickFolder(QUrl::fromLocalFile(f.env.home()));
        // Picking a folder calls stop and then start on the actions.
        QCOMPARE(f.actions.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("start")}));
    }

    void appearanceMenuReportsRealChanges()
    {
        LibraryFixture f;
        f.prefs.setAppearance(PreferencesService::Appearance::Dark);
        AppearanceMenuModel menu(f.prefs, f.telemetry);
        QCOMPARE(menu.symbol(), QStringLiteral("moon"));
        QCOMPARE(menu.help(), QStringLiteral("Appearance: Dark"));
        // Dark to Light is reported. Setting Light again is not a change and reports nothing.
        menu.setAppearance(int(PreferencesService::Appearance::Light));
        QCOMPARE(menu.symbol(), QStringLiteral("sun.max"));
        menu.setAppearance(int(PreferencesService::Appearance::Light));
        // A change made elsewhere is reported too.
        f.prefs.setAppearance(PreferencesService::Appearance::System);
        QCOMPARE(f.telemetry.events,
                 (QStringList{QStringLiteral("library.appearance_switched_via_toolbar dark light"),
                              QStringLiteral("library.appearance_switched_via_toolbar light system")}));
    }
};

QTEST_MAIN(TestSidebarModel)
#include "tst_SidebarModel.moc"
