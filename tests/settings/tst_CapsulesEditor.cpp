/*
 * Tests the Capsules settings tab model and the per-capsule card model against real preferences
 * stored in a temporary defaults file. The fixture wires the editing services to recorders:
 * analytics go into a list, snapshots into a counter, and deletion into a coroutine that either
 * removes the capsule through the preferences or reports it unfinished. Every capsulesChanged
 * signal appends a fresh reading of the file to writes, so tests can count writes and inspect each
 * intermediate list. Name reports run on a test clock that tests advance with pass(), so report
 * timing is checked to the millisecond.
 */
#include "app/PreferencesService.h"
#include "authoring/CapsuleCategory.h"
#include "design/Icons.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "settings/CapsuleEditorModel.h"
#include "settings/CapsuleNameReporter.h"
#include "settings/CapsulesEditorModel.h"

#include "EventNames.h"
#include "TestClock.h"
#include "TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace brisolt;

namespace {

// The settings' services over a temporary defaults file, with every report,
// delete and snapshot recorded; the stored list is counted at each write.
struct Fixture {
    // Members initialise in declaration order, so the temporary directory exists before defaults
    // opens its file, prefs gets a built defaults, and clock is ready before names uses it.
    test::TestEnvironment env;
    UserDefaults defaults{env.path(QStringLiteral("defaults.json"))};
    PreferencesService prefs{defaults, {}};
    test::TestClock clock;
    QList<AnalyticsEvent> events;
    // The reporter records into the same events list as the services' track callback, so report
    // order across both paths is kept.
    CapsuleNameReporter names{[this](const AnalyticsEvent &e) { events.append(e); }, clock};
    // When set, deleteCapsule returns an Unfinished outcome and leaves the stored list and unfiled
    // untouched; the flag is read at each call, so it can be flipped after a model is built.
    bool storeFails = false;
    // Ids the delete service handled successfully, in call order.
    QList<QUuid> unfiled;
    int snapshots = 0;
    // One entry per change signal, each a copy read back from the file at that moment.
    QList<QList<Capsule>> writes;

    Fixture()
    {
        // Reading the file rather than prefs in memory means each entry shows what was actually
        // persisted by that write.
        QObject::connect(&prefs, &PreferencesService::capsulesChanged, [this] { writes.append(stored()); });
    }

    // Each call builds a new services value, but all of them point at this fixture's prefs, events
    // and reporter, so a tab and a card built from separate calls share state.
    CapsuleEditingServices services()
    {
        CapsuleEditingServices s;
        s.prefs = &prefs;
        s.track = [this](const AnalyticsEvent &e) { events.append(e); };
        // On success it records the id, removes every capsule with that id in one preferences
        // mutation, and returns Deleted with the count 12; on failure it returns Unfinished with 0
        // and changes nothing.
        s.deleteCapsule = [this](QUuid id) -> QCoro::Task<EntryDeletion> {
            EntryDeletion done{EntryDeletion::Outcome::Unfinished, 0};
            if (!storeFails) {
                unfiled.append(id);
                prefs.mutateCapsules([&](QList<Capsule> &l) { l.removeIf([&](const Capsule &c) { return c.id == id; }); });
                done = EntryDeletion{EntryDeletion::Outcome::Deleted, 12};
            }
            co_return done;
        };
        // Counted so tests can check a snapshot fires only after a finished delete.
        s.fireSnapshot = [this] { ++snapshots; };
        // The card and tab models get the fixture's reporter, so their name reports use the test
        // clock.
        s.nameReporter = &names;
        return s;
    }

    // What the defaults file holds, read back with the program's own reader.
    QList<Capsule> stored() const
    {
        // A separate UserDefaults on the same path forces the check through the file instead of
        // any in-memory copy held by prefs.
        UserDefaults reread(defaults.filePath());
        const auto bytes = reread.data(QStringLiteral("brisolt.capsules"));
        // A missing key counts as an empty list; a list that fails to decode aborts the whole test
        // run through qFatal.
        const auto decoded = decodeCapsules(bytes.value_or(QByteArray("[]")));
        if (!decoded)
            qFatal("stored capsule list does not decode");
        return *decoded;
    }
    QStringList storedNames() const
    {
        QStringList names;
        for (const Capsule &c : stored())
            names.append(c.name);
        return names;
    }
    // Groups default to none; writes is cleared after seeding, so write counts in a test measure
    // only what the models do afterwards.
    Capsule seed(const QString &name, QList<CapsuleGroup> groups = {})
    {
        Capsule c;
        c.id = QUuid::createUuid();
        c.name = name;
        c.taxonomy.groups = std::move(groups);
        prefs.mutateCapsules([&](QList<Capsule> &l) { l.append(c); });
        writes.clear();
        return c;
    }
    QStringList eventNames() const { return test::eventNames(events); }
    // Scans from the end, so the most recent event with that name wins; a missing event or missing
    // properties give an empty object, whose value() reads return defaults.
    QJsonObject last(const QString &name) const
    {
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i].name() == name)
                return events[i].properties().value_or(QJsonObject());
        return {};
    }
    // Moves the clock first and then asks the reporter to send whatever is now due, so a report
    // waiting since time T goes out in the first pass reaching T plus its delay.
    void pass(qint64 ms)
    {
        clock.advanceMs(ms);
        names.sendDue();
    }
};

// Each call gets a new group id, so two groups with the same name stay distinct.
CapsuleGroup groupOf(const QString &name, QStringList items)
{
    return CapsuleGroup{QUuid::createUuid(), name, std::move(items)};
}

// The string form is what the models use as row keys and event ids.
QString idOf(const Capsule &c)
{
    return uuidString(c.id);
}

} // namespace

class TestCapsulesEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // the tab

    void addingATemplateReportsItsCountsAndOpensItsCard()
    {
        Fixture f;
        CapsulesEditorModel tab(f.services());
        // The tester checks the list model's consistency on every signal it emits for the rest of
        // the test and fails through QtTest.
        QAbstractItemModelTester tester(tab.capsules(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(tab.isEmpty());
        QCOMPARE(tab.countText(), QStringLiteral("0 capsules"));

        // The same template added twice must yield two independent capsules.
        tab.addTemplate(QStringLiteral("design.product-ui"));
        tab.addTemplate(QStringLiteral("design.product-ui"));

        const QList<Capsule> stored = f.stored();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(f.writes.size(), 2); // one write each
        // The stored groups are compared against the catalogue entry at category 0, specific 0,
        // which this test takes to be the template just added.
        const CapsuleTemplate &t = CapsuleCategory::all()[0].specifics[0];
        QCOMPARE(stored[0].name, QStringLiteral("UI / Product design"));
        QCOMPARE(stored[0].systemImage, std::optional<QString>("rectangle.grid.2x2"));
        QVERIFY(!stored[0].showsItemsInSidebar);
        QCOMPARE(stored[0].taxonomy.groups.size(), 10);
        // Fresh group ids: not the catalogue's, not the other copy's.
        for (int g = 0; g < 10; ++g) {
            QCOMPARE(stored[0].taxonomy.groups[g].name, t.taxonomy.groups[g].name);
            QCOMPARE(stored[0].taxonomy.groups[g].items, t.taxonomy.groups[g].items);
            QVERIFY(stored[0].taxonomy.groups[g].id != t.taxonomy.groups[g].id);
            QVERIFY(stored[0].taxonomy.groups[g].id != stored[1].taxonomy.groups[g].id);
        }
        // Each added capsule opens its card, so both are expanded.
        QCOMPARE(tab.expandedIds().size(), 2);
        QVERIFY(tab.isExpanded(idOf(stored[0])));
        QCOMPARE(tab.countText(), QStringLiteral("2 capsules"));

        // The last created event belongs to the second add, hence its id is stored[1]'s.
        const QJsonObject created = f.last("capsule.created");
        QCOMPARE(created.value("source").toString(), QStringLiteral("template"));
        QCOMPARE(created.value("template_kind").toString(), QStringLiteral("UI / Product design"));
        QCOMPARE(created.value("name").toString(), QStringLiteral("UI / Product design"));
        QCOMPARE(created.value("group_count").toInteger(), 10);
        // 75 items in total across the template's 10 groups.
        QCOMPARE(created.value("total_item_count").toInteger(), 75);
        QCOMPARE(created.value("capsule_id").toString(), idOf(stored[1]));
    }

    void aBlankCapsule()
    {
        Fixture f;
        CapsulesEditorModel tab(f.services());
        tab.addBlankCapsule();
        // value(0) gives a default capsule if nothing was stored, so the checks fail instead of
        // crashing.
        const Capsule blank = f.stored().value(0);
        QCOMPARE(blank.name, QStringLiteral("New capsule"));
        QCOMPARE(blank.systemImage, std::nullopt);
        QVERIFY(blank.taxonomy.groups.isEmpty());
        QCOMPARE(tab.countText(), QStringLiteral("1 capsule"));
        const QJsonObject created = f.last("capsule.created");
        QCOMPARE(created.value("source").toString(), QStringLiteral("composer"));
        QVERIFY(!created.contains("template_kind"));
        QCOMPARE(created.value("group_count").toInteger(), 0);
        QCOMPARE(created.value("total_item_count").toInteger(), 0);

        CapsuleEditorModel card(f.services(), blank.id);
        // With no icon chosen the card shows tray.full, the first entry of the icon list.
        QCOMPARE(card.shownSymbol(), QStringLiteral("tray.full"));
        QCOMPARE(card.groupCountText(), QStringLiteral("0 groups"));
    }

    // Each row gives a start index, an offset, the expected order and the expected number of
    // writes. Moving the first up or the last down changes nothing and writes nothing; offset 7
    // from index 0 clamps to the end, so A, B, C becomes B, C, A in one write.
    void moves_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("writes");
        QTest::newRow("first down") << 0 << 1 << QStringList{"B", "A", "C"} << 1;
        QTest::newRow("last up") << 2 << -1 << QStringList{"A", "C", "B"} << 1;
        QTest::newRow("first up") << 0 << -1 << QStringList{"A", "B", "C"} << 0;
        QTest::newRow("last down") << 2 << 1 << QStringList{"A", "B", "C"} << 0;
        QTest::newRow("far, clamped") << 0 << 7 << QStringList{"B", "C", "A"} << 1;
    }
    void moves()
    {
        QFETCH(int, from);
        QFETCH(int, offset);
        Fixture f;
        // Braced list elements are evaluated left to right, so the capsules are seeded as A, B, C
        // in that order.
        const QList<Capsule> abc = {f.seed("A"), f.seed("B"), f.seed("C")};
        CapsulesEditorModel tab(f.services());
        QAbstractItemModelTester tester(tab.capsules(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy moved(tab.capsules(), &QAbstractItemModel::rowsMoved);
        QSignalSpy removed(tab.capsules(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(tab.capsules(), &QAbstractItemModel::modelReset);

        tab.moveCapsule(idOf(abc[from]), offset);

        QTEST(f.storedNames(), "order");
        QTEST(int(f.writes.size()), "writes");
        // Every write holds all three: the list never lacks the moved capsule.
        for (const QList<Capsule> &written : f.writes)
            QCOMPARE(written.size(), 3);
        // Cards move with their capsules; none is rebuilt.
        QCOMPARE(moved.isEmpty(), f.writes.isEmpty());
        QCOMPARE(removed.count(), 0);
        QCOMPARE(reset.count(), 0);
        QStringList rows;
        // Rows are read through the model's keys and looked up in prefs, so the model's order is
        // checked against the stored capsules rather than its own data.
        for (int i = 0; i < tab.capsules()->count(); ++i)
            rows.append(f.prefs.capsule(*parseUuid(tab.capsules()->keyAt(i)))->name);
        QTEST(rows, "order");
    }

    void deleteUnfilesThenReports()
    {
        Fixture f;
        const Capsule a = f.seed("A"), b = f.seed("B");
        CapsulesEditorModel tab(f.services());
        // The deleted capsule's card is open, so deletion is checked while it is expanded.
        tab.setExpanded(idOf(a), true);

        tab.deleteCapsule(idOf(a));

        // Deletion goes through the service, which unfiles first; only then do the list shrink and
        // the deleted event go out.
        QCOMPARE(f.unfiled, QList<QUuid>({a.id}));
        QCOMPARE(f.storedNames(), QStringList({"B"}));
        QCOMPARE(tab.capsules()->count(), 1);
        QCOMPARE(f.eventNames(), QStringList({"capsule.deleted"}));
        const QJsonObject deleted = f.last("capsule.deleted");
        QCOMPARE(deleted.value("capsule_id").toString(), idOf(a));
        QCOMPARE(deleted.value("name").toString(), QStringLiteral("A"));
        QCOMPARE(deleted.value("had_shot_count_bucket").toString(), QStringLiteral("0"));
        // Exactly one snapshot follows a finished delete.
        QCOMPARE(f.snapshots, 1);
    }

    void aFailingStoreKeepsTheCapsule()
    {
        Fixture f;
        const Capsule a = f.seed("A");
        CapsulesEditorModel tab(f.services());
        // Set after the tab is built: the services read the flag at each delete.
        f.storeFails = true;

        tab.deleteCapsule(idOf(a));

        QCOMPARE(f.storedNames(), QStringList({"A"}));
        QCOMPARE(tab.capsules()->count(), 1);
        // An unfinished delete reports nothing and fires no snapshot.
        QVERIFY(f.events.isEmpty());
        QCOMPARE(f.snapshots, 0);
        // Its card says so, until it is asked again.
        const int noteRole = tab.capsules()->roleNames().key("deleteNote");
        QCOMPARE(tab.capsules()->index(0).data(noteRole).toString(), unfinishedDeleteNote());
        f.storeFails = false;
        // Asking again with the store working removes the capsule and reports once.
        tab.deleteCapsule(idOf(a));
        QCOMPARE(tab.capsules()->count(), 0);
        QCOMPARE(f.eventNames(), QStringList({"capsule.deleted"}));
    }

    void cardsFollowChangesMadeElsewhere()
    {
        Fixture f;
        const Capsule a = f.seed("A");
        CapsulesEditorModel tab(f.services());
        QSignalSpy inserted(tab.capsules(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(tab.capsules(), &QAbstractItemModel::rowsRemoved);
        // The copy gets a new id and is appended in the same mutation as the rename, so the tab
        // must insert one row and update the renamed one in place.
        Capsule other = a;
        other.id = QUuid::createUuid();
        f.prefs.mutateCapsules([&](QList<Capsule> &l) {
            l[0].name = "Renamed";
            l.append(other);
        });
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 0);
        // Removing the first capsule leaves the copy at row 0.
        f.prefs.mutateCapsules([&](QList<Capsule> &l) { l.removeFirst(); });
        QCOMPARE(removed.count(), 1);
        QCOMPARE(tab.capsules()->keyAt(0), idOf(other));
    }

    // the card

    void nameReports_data()
    {
        QTest::addColumn<QList<int>>("pauses"); // ms before each keystroke of "Travel"
        QTest::addColumn<QStringList>("reported");
        // In one burst every gap is under 1500 ms, so only the final name is reported; in the
        // second, the 2000 ms gap lets "Tra" be reported before the rest is typed.
        QTest::newRow("one burst") << QList<int>{0, 300, 300, 300, 300, 1499} << QStringList{"Travel"};
        QTest::newRow("a pause between") << QList<int>{0, 300, 300, 2000, 300, 300} << QStringList{"Tra", "Travel"};
    }
    void nameReports()
    {
        QFETCH(QList<int>, pauses);
        Fixture f;
        // An empty starting name makes each keystroke a change.
        const Capsule c = f.seed("");
        CapsuleEditorModel card(f.services(), c.id);
        const QString word = QStringLiteral("Travel");
        for (int i = 0; i < word.size(); ++i) {
            // The pause is passed before the keystroke, so any report made due by the gap is sent
            // first.
            f.pass(pauses[i]);
            card.setName(word.left(i + 1));
            QCOMPARE(f.stored().value(0).name, word.left(i + 1)); // stored at every keystroke
        }
        // 1499 ms after the last keystroke the final report is still waiting; only the "Tra"
        // report from the long pause can have gone out.
        f.pass(1499);
        QStringList reported;
        for (const AnalyticsEvent &e : f.events)
            reported.append(e.properties()->value("name").toString());
        // The last wait has not run out yet.
        QCOMPARE(reported.size(), pauses.contains(2000) ? 1 : 0);
        // One more millisecond makes 1500 ms of quiet, and the final report goes out.
        f.pass(1);
        reported.clear();
        for (const AnalyticsEvent &e : f.events) {
            QCOMPARE(e.name(), QStringLiteral("capsule.modified"));
            QCOMPARE(e.properties()->value("field").toString(), QStringLiteral("name"));
            QVERIFY(!e.properties()->contains("group_count"));
            reported.append(e.properties()->value("name").toString());
        }
        QTEST(reported, "reported");
    }

    void aNameEditThenADeleteReportsTheDeleteFirst()
    {
        Fixture f;
        const Capsule c = f.seed("Work");
        CapsulesEditorModel tab(f.services());
        {
            CapsuleEditorModel card(f.services(), c.id);
            // An empty name is still a change worth reporting.
            card.setName(QString());
            f.pass(500);
            // Deleted 500 ms after the edit while the name report is pending; the card is
            // destroyed at the end of the scope.
            tab.deleteCapsule(idOf(c));
        } // the card goes with its capsule; the report is still due
        // 500 plus 1000 ms makes the pending report due, so it arrives after the delete report.
        f.pass(1000);
        QCOMPARE(f.eventNames(), QStringList({"capsule.deleted", "capsule.modified"}));
        QCOMPARE(f.last("capsule.modified").value("name").toString(), QString());
        // The property is present even though its value is an empty string.
        QVERIFY(f.last("capsule.modified").contains("name"));
    }

    // The tab watches every name, as its cards are built only while in view:
    // one report whether the card is built or not.
    void aRenameElsewhereIsReportedButTheFirstReadingIsNot_data()
    {
        // Each row builds the tab, the card, or both, to show the rename is reported once in every
        // case.
        QTest::addColumn<bool>("withTab");
        QTest::addColumn<bool>("withCard");
        QTest::newRow("card") << false << true;
        QTest::newRow("tab, card out of view") << true << false;
        QTest::newRow("tab and card") << true << true;
    }
    void aRenameElsewhereIsReportedButTheFirstReadingIsNot()
    {
        QFETCH(bool, withTab);
        QFETCH(bool, withCard);
        Fixture f;
        const Capsule c = f.seed("Work");
        f.seed("Home");
        std::optional<CapsulesEditorModel> tab;
        if (withTab)
            tab.emplace(f.services());
        std::optional<CapsuleEditorModel> card;
        if (withCard)
            card.emplace(f.services(), c.id);
        // Building the models reads every name; 5000 ms later nothing has been reported for those
        // first readings.
        f.pass(5000);
        QVERIFY(f.events.isEmpty());
        // l[0] is Work, seeded first; the rename comes from outside both models.
        f.prefs.mutateCapsules([](QList<Capsule> &l) { l[0].name = "Job"; });
        if (card)
            QCOMPARE(card->name(), QStringLiteral("Job"));
        // One report 1500 ms after the rename, even when both the tab and the card watch the name.
        f.pass(1500);
        QCOMPARE(f.eventNames(), QStringList{"capsule.modified"});
        QCOMPARE(f.last("capsule.modified").value("name").toString(), QStringLiteral("Job"));
    }

    void theTimerSendsTheReportByItself()
    {
        QList<AnalyticsEvent> events;
        // Built without a clock, so the report has to be sent by a real timer; QTRY_COMPARE spins
        // the event loop until it arrives or the default timeout runs out.
        CapsuleNameReporter reporter([&](const AnalyticsEvent &e) { events.append(e); });
        reporter.nameChanged(QUuid::createUuid(), QStringLiteral("Work"));
        QTRY_COMPARE(events.size(), 1);
    }

    // Structural edits each write once and report at once, without waiting on the clock.
    void groupsAndItemsAreReportedAtOnce()
    {
        Fixture f;
        const Capsule c = f.seed("Work", {groupOf("Billing", {"Invoices", "Receipts"})});
        CapsuleEditorModel card(f.services(), c.id);
        QAbstractItemModelTester tester(card.groups(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(card.groupCountText(), QStringLiteral("1 group"));
        const QString billing = card.groups()->keyAt(0);

        card.addGroup();
        QCOMPARE(f.writes.size(), 1);
        QCOMPARE(card.groupCountText(), QStringLiteral("2 groups"));
        const Capsule stored = f.stored()[0];
        QCOMPARE(stored.taxonomy.groups[1].name, QStringLiteral("New group"));
        QVERIFY(stored.taxonomy.groups[1].items.isEmpty());
        QCOMPARE(f.last("capsule.modified").value("field").toString(), QStringLiteral("taxonomy"));
        QCOMPARE(f.last("capsule.modified").value("group_count").toInteger(), 2);
        // Billing's two items plus the new empty group's none make 2.
        QCOMPARE(f.last("capsule.modified").value("total_item_count").toInteger(), 2);
        QVERIFY(!f.last("capsule.modified").contains("name"));

        card.addItem(billing);
        QCOMPARE(f.stored()[0].taxonomy.groups[0].items.last(), QStringLiteral("New item"));
        QCOMPARE(f.last("capsule.modified").value("total_item_count").toInteger(), 3);

        card.deleteGroup(billing);
        QCOMPARE(f.stored()[0].taxonomy.groups.size(), 1);
        QCOMPARE(f.last("capsule.modified").value("group_count").toInteger(), 1);
        // Deleting Billing leaves only the new group, which has no items.
        QCOMPARE(f.last("capsule.modified").value("total_item_count").toInteger(), 0);
        // One report for each structural edit: add group, add item, delete group.
        QCOMPARE(f.events.size(), 3);

        // Names, item texts, icons and the switch are stored and not reported.
        const QString fresh = card.groups()->keyAt(0);
        card.setGroupName(fresh, QString());
        card.addItem(fresh);
        // Cleared after addItem, so its report does not count toward the silence checked below.
        f.events.clear();
        card.setItemText(fresh, 0, QString());
        card.chooseIcon(QStringLiteral("globe"));
        card.setShowsItemsInSidebar(true);
        const Capsule after = f.stored()[0];
        QCOMPARE(after.taxonomy.groups[0].name, QString());
        QCOMPARE(after.taxonomy.groups[0].items, QStringList({QString()}));
        QCOMPARE(after.systemImage, std::optional<QString>("globe"));
        QVERIFY(after.showsItemsInSidebar);
        QCOMPARE(card.shownSymbol(), QStringLiteral("globe"));
        // Even 2000 ms later none of these stored edits has produced a report.
        f.pass(2000);
        QVERIFY(f.events.isEmpty());
    }

    void removingTheMiddleItemKeepsTheOrder()
    {
        Fixture f;
        const Capsule c = f.seed("Work", {groupOf("G", {"a", "b", "c"})});
        CapsuleEditorModel card(f.services(), c.id);
        const QString g = card.groups()->keyAt(0);
        // Removing index 1 shifts "c" into index 1.
        card.removeItem(g, 1);
        QCOMPARE(f.stored()[0].taxonomy.groups[0].items, QStringList({"a", "c"}));
        QCOMPARE(card.itemText(g, 1), QStringLiteral("c"));
        QCOMPARE(f.last("capsule.modified").value("total_item_count").toInteger(), 2);
        // Out of range: nothing read, written or reported.
        f.events.clear();
        f.writes.clear();
        // Indices past the end or below zero read as an empty string.
        QCOMPARE(card.itemText(g, 2), QString());
        QCOMPARE(card.itemText(g, -1), QString());
        // Out-of-range writes and removals leave both the file and the events untouched.
        card.setItemText(g, 2, "x");
        card.removeItem(g, 5);
        card.removeItem(g, -1);
        QVERIFY(f.writes.isEmpty());
        QVERIFY(f.events.isEmpty());
    }

    void aFocusedFieldCommitsIntoItsOwnItemBeforeARemoval()
    {
        Fixture f;
        const Capsule c = f.seed("Work", {groupOf("G", {"a", "b", "c"})});
        CapsuleEditorModel card(f.services(), c.id);
        const QString g = card.groups()->keyAt(0);
        // The field of row 3 holds text it has not written yet; it writes when asked.
        QString held = QStringLiteral("c, edited");
        // Connected with card as context in the same thread, so the handler writes synchronously
        // while removeItem asks for the commit.
        connect(&card, &CapsuleEditorModel::commitRequested, &card, [&] { card.setItemText(g, 2, held); });

        // The expected list shows the commit lands on "c" before row 0 goes; committing after the
        // removal would aim at index 2, which would then be out of range.
        card.removeItem(g, 0);

        QCOMPARE(f.stored()[0].taxonomy.groups[0].items, QStringList({"b", "c, edited"}));
    }

    void iconChoices()
    {
        const QStringList &symbols = CapsuleEditorModel::iconSymbols();
        // 30 distinct symbols, each one the icon set knows.
        QCOMPARE(symbols.size(), 30);
        QCOMPARE(symbols.first(), QStringLiteral("tray.full"));
        QCOMPARE(symbols.last(), QStringLiteral("key"));
        QCOMPARE(symbols.indexOf("globe"), 15);
        for (const QString &symbol : symbols)
            QVERIFY2(Icons::knows(symbol), qPrintable(symbol));
        QCOMPARE(QSet<QString>(symbols.cbegin(), symbols.cend()).size(), 30);

        Fixture f;
        const Capsule c = f.seed("Trip");
        CapsuleEditorModel card(f.services(), c.id);
        card.chooseIcon(QStringLiteral("globe"));
        QCOMPARE(f.stored()[0].systemImage, std::optional<QString>("globe"));
        // Not on the menu, not stored.
        card.chooseIcon(QStringLiteral("../../etc/passwd"));
        QCOMPARE(f.stored()[0].systemImage, std::optional<QString>("globe"));
    }
};

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this source file.
QTEST_MAIN(TestCapsulesEditor)
#include "tst_CapsulesEditor.moc"
