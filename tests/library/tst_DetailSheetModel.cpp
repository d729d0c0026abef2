/*
 * Tests the detail sheet's model against a real store through LibraryFixture. SheetFixture opens a
 * sheet on a saved shot; most tests then change the sheet or the row and check that the sheet's
 * texts and menus follow. Edits must also be saved at once, leaving the context with no changes.
 * Tag tests drive the draft-and-commit path, group and menu tests use capsules set in prefs, and
 * the failure test makes every screenshot UPDATE fail so that the stored values show again. The
 * last test routes through a real LibraryService whose analysis step waits on a Gate, to show that
 * a route outlives the sheet.
 */
#include "LibraryFixture.h"

#include "../capture/PipelineFixture.h"
#include "DiskFull.h"
#include "RecordingLogSink.h"
#include "analysis/Embeddings.h"
#include "capture/LibraryService.h"
#include "library/DetailSheetModel.h"
#include "library/PipelineLibraryActions.h"
#include "platform/Uuid.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// Builds a capsule with only id, name and groups set; every other field keeps its default.
Capsule capsule(const QUuid &id, const QString &name, QList<CapsuleGroup> groups = {})
{
    Capsule c;
    c.id = id;
    c.name = name;
    c.taxonomy.groups = std::move(groups);
    return c;
}

Capsule workCapsule()
{
    // Group ids are new on each call, so tests compare groups by name only.
    return capsule(capsuleA, QStringLiteral("Work"),
                   {CapsuleGroup{QUuid::createUuid(), QStringLiteral("Billing"), {QStringLiteral("Invoices"), QStringLiteral("Receipts")}},
                    CapsuleGroup{QUuid::createUuid(), QStringLiteral("Design"), {QStringLiteral("Mockups")}}});
}

struct SheetFixture : LibraryFixture {
    std::unique_ptr<DetailSheetModel> sheet;

    // Replaces, and so destroys, any sheet opened before.
    DetailSheetModel &open(Screenshot *shot)
    {
        sheet = std::make_unique<DetailSheetModel>(context(), prefs, actions);
        sheet->setShotID(uuidString(shot->id()));
        return *sheet;
    }
    // Every write to the screenshot table fails until lifted.
    void failUpdates() { QVERIFY(test::failWrites(store.database(), QStringLiteral("UPDATE"))); }
    // Flattens a menu to its titles, with "--" for each divider, so a whole menu can be compared
    // as one QStringList.
    QStringList titles(const QVariantList &entries)
    {
        QStringList out;
        for (const QVariant &e : entries) {
            const QVariantMap m = e.toMap();
            out << (m.value(QStringLiteral("type")) == QStringLiteral("divider") ? QStringLiteral("--")
                                                                                 : m.value(QStringLiteral("title")).toString());
        }
        return out;
    }
};

// Holds every on-device analysis until opened.
class Gate : public QObject {
    Q_OBJECT
public:
    // Counts analyses that reached the gate; the route test checks it to see that the analysis
    // started, and that it started only once.
    int waiting = 0;
    // Emitting resumes every coroutine awaiting opened.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

} // namespace

class TestDetailSheetModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What the user types becomes tags: split at commas and line feeds,
    // trimmed, lower-cased, 1 to 40 characters, each once (by NFC form).
    void committingTheDraft_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");

        const QString emoji = QStringLiteral("👍🏽"); // one character, four code units
        // Example: splitting at commas gives four pieces; the empty one drops, and trimming and
        // lower-casing leave design, ux and web.
        QTest::newRow("pasted list") << QStringList{} << " Design , UX,,web " << QStringList{"design", "ux", "web"};
        // Every piece equals the stored "a" once lower-cased, so nothing is added.
        QTest::newRow("equal tags") << QStringList{"a"} << "a, A, a" << QStringList{"a"};
        QTest::newRow("line feed") << QStringList{} << "alpha\nbeta" << QStringList{"alpha", "beta"};
        // Trimmed to empty, so nothing is added and the stored tag stays.
        QTest::newRow("spaces only") << QStringList{"x"} << "   " << QStringList{"x"};
        // Forty characters counting the emoji as one, though 43 code units, so the limit counts
        // characters.
        QTest::newRow("40 kept") << QStringList{} << emoji + QString(39, u'a') << QStringList{emoji + QString(39, u'a')};
        // The 41-character piece is dropped, while the other piece, x, is still added.
        QTest::newRow("41 dropped") << QStringList{} << "x," + emoji + QString(40, u'a') << QStringList{"x"};
        // The precomposed and decomposed forms are equal after NFC and lower-casing, so the typed
        // tag is a duplicate.
        QTest::newRow("canonical twins") << QStringList{QStringLiteral("caf\u00e9")} << QStringLiteral("CAFE\u0301")
                                         << QStringList{QStringLiteral("caf\u00e9")};
        // New tags go after the stored ones, which keep their order and their case.
        QTest::newRow("stored order kept") << QStringList{"b", "Odd"} << "a,b" << QStringList{"b", "Odd", "a"};
    }

    void committingTheDraft()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        SheetFixture f;
        Screenshot *shot = f.add();
        shot->setManualTags(existing);
        f.save();
        DetailSheetModel &sheet = f.open(shot);

        sheet.setDraft(typed);
        sheet.commitDraft();

        // The sheet and the row hold the same result.
        QCOMPARE(sheet.manualTags(), expected);
        QCOMPARE(shot->manualTags(), expected);
        // The commit saved the context itself.
        QVERIFY(!f.context().hasChanges());
        // A commit always empties the draft.
        QCOMPARE(sheet.draft(), QString());
    }

    // A comma commits as it is typed; a line feed or plain text waits for Return.
    void typingACommaCommits()
    {
        SheetFixture f;
        Screenshot *shot = f.add();
        f.save();
        DetailSheetModel &sheet = f.open(shot);

        sheet.setDraft(QStringLiteral("design"));
        // A line feed alone does not commit.
        sheet.setDraft(QStringLiteral("design\nux"));
        QCOMPARE(shot->manualTags(), QStringList());
        // The trailing comma commits every piece of the draft, including the one before the line
        // feed.
        sheet.setDraft(QStringLiteral("design\nux,"));
        QCOMPARE(shot->manualTags(), (QStringList{"design", "ux"}));
        QCOMPARE(sheet.draft(), QString());
        // A lone comma commits nothing and still clears the draft.
        sheet.setDraft(QStringLiteral(","));
        QCOMPARE(shot->manualTags(), (QStringList{"design", "ux"}));
        QCOMPARE(sheet.draft(), QString());
    }

    void removingDeletesEveryEqualTag()
    {
        SheetFixture f;
        Screenshot *shot = f.add();
        // The first and third tags are canonical twins.
        shot->setManualTags({QStringLiteral("caf\u00e9"), "b", QStringLiteral("cafe\u0301"), "c"});
        f.save();
        DetailSheetModel &sheet = f.open(shot);

        // Removing one form removes its twin too, and the other tags keep their order.
        sheet.removeTag(QStringLiteral("caf\u00e9"));

        QCOMPARE(shot->manualTags(), (QStringList{"b", "c"}));
        QVERIFY(!f.context().hasChanges());
    }

    // Choosing a group keeps the item only when the group holds it as spelt.
    void manualGroupAndItem_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("expectedItem");

        QTest::newRow("group holds item") << "Invoices"
                                          << "setGroup"
                                          << "Billing"
                                          << "Billing"
                                          << "Invoices";
        // The group is found ignoring case, and the group text shows the spelling that was passed.
        QTest::newRow("found ignoring case") << "Invoices"
                                             << "setGroup"
                                             << "billing"
                                             << "billing"
                                             << "Invoices";
        // The item must match the group's spelling exactly; "invoices" is not "Invoices", so the
        // item is cleared and shown as a dash.
        QTest::newRow("item in other case") << "invoices"
                                            << "setGroup"
                                            << "Billing"
                                            << "Billing"
                                            << "—";
        // Design holds only Mockups.
        QTest::newRow("group lacks item") << "Invoices"
                                          << "setGroup"
                                          << "Design"
                                          << "Design"
                                          << "—";
        QTest::newRow("clear group clears item") << "Invoices"
                                                 << "clearGroup"
                                                 << ""
                                                 << "—"
                                                 << "—";
        QTest::newRow("clear item keeps group") << "Invoices"
                                                << "clearItem"
                                                << ""
                                                << "Billing"
                                                << "—";
        // Sets an item within the shot's current group, Billing.
        QTest::newRow("set item") << "Invoices"
                                  << "setItem"
                                  << "Receipts"
                                  << "Billing"
                                  << "Receipts";
    }

    void manualGroupAndItem()
    {
        QFETCH(QString, item);
        QFETCH(QString, action);
        QFETCH(QString, argument);
        QFETCH(QString, group);
        QFETCH(QString, expectedItem);
        SheetFixture f;
        f.prefs.setCapsules({workCapsule()});
        Screenshot *shot = f.add(capsuleA, QStringLiteral("Billing"), item);
        f.save();
        DetailSheetModel &sheet = f.open(shot);

        // A row with no argument is invoked without one. Every action named in the data must be a
        // slot or invokable method of the sheet.
        if (argument.isEmpty())
            QMetaObject::invokeMethod(&sheet, action.toUtf8().constData());
        else
            QMetaObject::invokeMethod(&sheet, action.toUtf8().constData(), Q_ARG(QString, argument));

        QCOMPARE(sheet.groupText(), group);
        QCOMPARE(sheet.itemText(), expectedItem);
        QVERIFY(!f.context().hasChanges());
    }

    // The routed section: the capsule menu, and the item menu only for a group
    // the capsule still has.
    void routedSection()
    {
        SheetFixture f;
        f.prefs.setCapsules({workCapsule()});
        // A group name that none of the capsule's groups has.
        Screenshot *shot = f.add(capsuleA, QStringLiteral("Removed group"), QString());
        f.save();
        DetailSheetModel &sheet = f.open(shot);

        QVERIFY(sheet.isRouted());
        QCOMPARE(sheet.groupText(), QStringLiteral("Removed group"));
        QCOMPARE(sheet.itemText(), QStringLiteral("—"));
        // The stored group is still shown, but with no such group the sheet offers no item menu.
        QVERIFY(!sheet.hasItemMenu());
        QCOMPARE(f.titles(sheet.groupMenu()), (QStringList{"Billing", "Design"}));
        // With only the shot's own capsule, the move section between the two dividers is empty.
        QCOMPARE(f.titles(sheet.capsuleMenu()), (QStringList{"Re-classify", "--", "--", "Move to Needs Screening"}));

        f.prefs.setCapsules({workCapsule(), capsule(capsuleB, QStringLiteral("Research"))});
        // Each other capsule gets a Move entry between the dividers, and the shot's current
        // capsule is not listed.
        QCOMPARE(f.titles(sheet.capsuleMenu()), (QStringList{"Re-classify", "--", "Move to Research", "--", "Move to Needs Screening"}));
        // Picking an existing group brings the item menu back, listing that group's items.
        sheet.setGroup(QStringLiteral("Design"));
        QVERIFY(sheet.hasItemMenu());
        QCOMPARE(f.titles(sheet.itemMenu()), QStringList{"Mockups"});
    }

    // A manual change that cannot be saved is logged and the stored value shows again.
    void failedSaveShowsTheStoredValue()
    {
        RecordingLogSink log;
        SheetFixture f;
        f.prefs.setCapsules({workCapsule()});
        Screenshot *shot = f.add(capsuleA, QStringLiteral("Billing"), QStringLiteral("Invoices"));
        shot->setManualTags({"mine"});
        f.save();
        DetailSheetModel &sheet = f.open(shot);
        QSignalSpy shown(&sheet, &DetailSheetModel::shotChanged);
        // From here every save of a change fails.
        f.failUpdates();

        // The group change fails, so group and item revert to the stored Billing and Invoices.
        sheet.setGroup(QStringLiteral("Design"));
        QCOMPARE(sheet.groupText(), QStringLiteral("Billing"));
        QCOMPARE(sheet.itemText(), QStringLiteral("Invoices"));
        // The comma commits, and the draft is cleared even though the save fails.
        sheet.setDraft(QStringLiteral("new,"));
        QCOMPARE(sheet.manualTags(), QStringList{"mine"});
        QCOMPARE(sheet.draft(), QString());
        // The removal fails too, so the tag stays.
        sheet.removeTag(QStringLiteral("mine"));
        QCOMPARE(sheet.manualTags(), QStringList{"mine"});

        // A failed save leaves nothing pending in the context.
        QVERIFY(!f.context().hasChanges());
        QVERIFY(!shown.isEmpty());
        // One log line for the group, and one for each of the two tag saves.
        QCOMPARE(log.count(QStringLiteral("manual group save failed")), 1);
        QCOMPARE(log.count(QStringLiteral("manual tags save failed")), 2);
    }

    // The sheet closes when its row is deleted, and reads it no more.
    void deletedRowDismissesTheSheet()
    {
        SheetFixture f;
        Screenshot *shot = f.add();
        Screenshot *other = f.add();
        f.save();
        DetailSheetModel &sheet = f.open(shot);
        QSignalSpy dismissed(&sheet, &DetailSheetModel::dismissed);

        // Deleting another row does not dismiss the sheet.
        f.context().remove(other);
        f.save();
        QCOMPARE(dismissed.count(), 0);
        // Deleting through the actions, which remove the row and save, dismisses the sheet once.
        f.actions.remove(shot);
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(!sheet.isOpen());
        QCOMPARE(sheet.fileName(), QString());
        // After dismissal these edits are ignored and nothing becomes pending.
        sheet.setDraft(QStringLiteral("late,"));
        sheet.setGroup(QStringLiteral("Billing"));
        QVERIFY(!f.context().hasChanges());

        // A sheet asked for a row that is gone closes at once.
        DetailSheetModel late(f.context(), f.prefs, f.actions);
        QSignalSpy lateDismissed(&late, &DetailSheetModel::dismissed);
        // The id of the row deleted above.
        late.setShotID(uuidString(shot->id()));
        QCOMPARE(lateDismissed.count(), 1);
    }

    // The disclosures show the prompts the analysis builds, only while the capsule exists.
    void promptDisclosures()
    {
        SheetFixture f;
        f.prefs.setCapsules({workCapsule()});
        Screenshot *shot = f.add(capsuleA);
        f.save();
        DetailSheetModel &sheet = f.open(shot);
        const QString name = shot->fileURL().fileName();

        // With no OCR text and no scene categories, the prompt uses placeholders.
        QCOMPARE(sheet.promptText(), QStringLiteral("filename: %1\nscene categories: (none)\nocr text:\n(no text detected)").arg(name));
        QVERIFY(sheet.systemPromptText().contains(QStringLiteral("\"Work\"")));
        QVERIFY(sheet.systemPromptText().contains(QStringLiteral("Billing: Invoices, Receipts\nDesign: Mockups")));

        // Example: two leading spaces, 399 x, then yz. The expected prompt holds 399 x and one y,
        // so the OCR text is trimmed and cut to 400 characters.
        shot->setOcrText(QStringLiteral("  ") + QString(399, u'x') + QStringLiteral("yz"));
        shot->setSceneCategories({"ui_screenshot", "document"});
        f.save();
        QCOMPARE(sheet.promptText(),
                 QStringLiteral("filename: %1\nscene categories: ui_screenshot, document\nocr text:\n%2y").arg(name, QString(399, u'x')));

        QSignalSpy shown(&sheet, &DetailSheetModel::shotChanged);
        // Removing every capsule unroutes the shot; the sheet signals, and both prompts become
        // empty.
        f.prefs.setCapsules({});
        QVERIFY(!shown.isEmpty());
        QVERIFY(!sheet.isRouted());
        QCOMPARE(sheet.promptText(), QString());
        QCOMPARE(sheet.systemPromptText(), QString());
    }

    // Filed, but not classified: the sheet says why while the shot is in
    // its capsule, and follows the row.
    void saysWhyTheAnalysisDidNotRun()
    {
        SheetFixture f;
        f.prefs.setCapsules({workCapsule()});
        Screenshot *shot = f.add(capsuleA);
        shot->setAnalysisFailure(QStringLiteral("no-model"));
        f.save();
        DetailSheetModel &sheet = f.open(shot);
        QCOMPARE(sheet.analysisFailureText(), QStringLiteral("There's no API key and no local model."));

        QSignalSpy changed(&sheet, &DetailSheetModel::shotChanged);
        // Changing the row's failure signals the sheet once without a save, and the status code
        // goes into the text.
        shot->setAnalysisFailure(QStringLiteral("status:503"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(sheet.analysisFailureText(), QStringLiteral("The model answered 503."));
        shot->setAnalysisFailure(QStringLiteral("unreachable"));
        QCOMPARE(sheet.analysisFailureText(), QStringLiteral("Couldn't reach the model."));
        QCOMPARE(sheet.analysisFailureTitle(), QStringLiteral("Not classified"));
        // A re-analysis that failed, the earlier one kept.
        shot->setAiDescription(QStringLiteral("An invoice from a supplier."));
        // A kept: prefix on a shot that has a description changes the title and adds that the
        // earlier analysis was kept.
        shot->setAnalysisFailure(QStringLiteral("kept:status:500"));
        QCOMPARE(sheet.analysisFailureTitle(), QStringLiteral("Re-analysis failed"));
        QCOMPARE(sheet.analysisFailureText(), QStringLiteral("The model answered 500. The earlier analysis was kept."));
        // All the row holds is the description from its file's name: nothing
        // was kept, whatever the stored mark says.
        changed.clear();
        // A description built only from the file name and OCR text, which the sheet treats as
        // nothing kept. Changing it signals once.
        shot->setAiDescription(describeForEmbedding(shot->fileURL().toLocalFile(), {}, QStringLiteral("Total 12")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(sheet.analysisFailureTitle(), QStringLiteral("Not classified"));
        QCOMPARE(sheet.analysisFailureText(), QStringLiteral("The model answered 500."));
        shot->setGroupName(QStringLiteral("Billing")); // placed by hand: that was kept
        QCOMPARE(sheet.analysisFailureTitle(), QStringLiteral("Re-analysis failed"));
        shot->setGroupName(std::nullopt);
        // Written by a newer version of the program.
        shot->setAnalysisFailure(QStringLiteral("quota-exceeded"));
        // An unknown code gets a generic text.
        QCOMPARE(sheet.analysisFailureText(), QStringLiteral("The analysis didn't run."));
        shot->setAnalysisFailure(std::nullopt);
        QCOMPARE(sheet.analysisFailureText(), QString());

        // Not in a capsule (any more): there is no analysis to speak of.
        shot->setAnalysisFailure(QStringLiteral("no-model"));
        f.prefs.setCapsules({});
        QCOMPARE(sheet.analysisFailureText(), QString());
    }

    // A text of megabytes (as an older version stored a model's answer) shows
    // its start; the rest on request, and even then bounded.
    void longTextsShowTheirStart_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("collapsed");
        QTest::addColumn<int>("expanded");
        QTest::addColumn<bool>("isLong");
        // Example: a text of exactly preview length is not long. One more character is long and
        // shows the preview plus an ellipsis, so preview + 1.
        const int preview = int(DetailSheetModel::kPreviewCharacters);
        const int most = int(DetailSheetModel::kMaxShownCharacters);
        QTest::newRow("short") << 30 << 30 << 30 << false;
        QTest::newRow("just the preview") << preview << preview << preview << false;
        QTest::newRow("one more") << preview + 1 << preview + 1 << preview + 1 << true;
        // Even expanded, the text stops at the maximum plus the ellipsis.
        QTest::newRow("10 MB") << 10 * 1024 * 1024 << preview + 1 << most + 1 << true;
    }
    void longTextsShowTheirStart()
    {
        QFETCH(int, length);
        QFETCH(int, collapsed);
        QFETCH(int, expanded);
        QFETCH(bool, isLong);
        SheetFixture f;
        const QString text(length, u'x');
        Screenshot *shot = f.add({}, {}, {}, {}, text);
        shot->setAiDescription(text);
        f.save();
        DetailSheetModel &sheet = f.open(shot);

        QCOMPARE(sheet.descriptionIsLong(), isLong);
        QCOMPARE(sheet.ocrTextIsLong(), isLong);
        QCOMPARE(sheet.descriptionShown().size(), qsizetype(isLong ? collapsed : length));
        QCOMPARE(sheet.ocrTextShown().size(), qsizetype(isLong ? collapsed : length));
        if (isLong)
            QVERIFY(sheet.ocrTextShown().endsWith(u'…'));
        QSignalSpy shown(&sheet, &DetailSheetModel::shownTextsChanged);
        sheet.setShowFullDescription(true);
        sheet.setShowFullOcrText(true);
        // Each toggle signals once.
        QCOMPARE(shown.count(), 2);
        QCOMPARE(sheet.descriptionShown().size(), qsizetype(expanded));
        QCOMPARE(sheet.ocrTextShown().size(), qsizetype(expanded));
    }

    // Text cut short at the time limit says so, and which part of the page
    // it is; a text with a hole names the parts on both sides of it.
    void saysHowMuchOfThePageWasRead_data()
    {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("text");
        // limitMs is shown in seconds: 25000 gives 25 s, and 400 gives 0.4 s in a row below.
        const QString stopped = QStringLiteral("Recognition stopped at its 25 s limit");
        QTest::newRow("read whole") << QVariant() << QString();
        QTest::newRow("the top part") << QVariant(R"({"limitMs":25000,"parts":16,"read":[1]})")
                                      << stopped + QStringLiteral(": only the topmost of the page's 16 parts was read.");
        QTest::newRow("the top parts") << QVariant(R"({"limitMs":25000,"parts":16,"read":[1,2]})")
                                       << stopped + QStringLiteral(": only the top 2 of the page's 16 parts were read.");
        // Runs of consecutive parts become ranges joined by an en dash, and single parts stand
        // alone.
        QTest::newRow("a hole") << QVariant(R"({"limitMs":25000,"parts":16,"read":[1,2,3,4,5,6,8,10,11,12,13]})")
                                << stopped
                + QStringLiteral(": only parts 1\u20136, 8 and 10\u201313 of the page's 16, counted from the top, were read.");
        QTest::newRow("two apart") << QVariant(R"({"limitMs":25000,"parts":4,"read":[1,3]})")
                                   << stopped + QStringLiteral(": only parts 1 and 3 of the page's 4, counted from the top, were read.");
        QTest::newRow("one part below the top")
            << QVariant(R"({"limitMs":25000,"parts":4,"read":[2]})")
            << stopped + QStringLiteral(": only part 2 of the page's 4, counted from the top, was read.");
        QTest::newRow("nothing read") << QVariant(R"({"limitMs":25000,"parts":1,"read":[]})")
                                      << stopped + QStringLiteral(" before any of the page was read.");
        // A page of zero parts gives the same sentence as one with nothing read.
        QTest::newRow("not begun") << QVariant(R"({"limitMs":25000,"parts":0,"read":[]})")
                                   << stopped + QStringLiteral(" before any of the page was read.");
        QTest::newRow("another limit") << QVariant(R"({"limitMs":400,"parts":2,"read":[1]})")
                                       << QStringLiteral(
                                              "Recognition stopped at its 0.4 s limit: only the topmost of the page's 2 parts was read.");
        QTest::newRow("the only part, in part") << QVariant(R"({"limitMs":25000,"parts":1,"read":[],"partly":[1]})")
                                                << stopped + QStringLiteral(": the page was read only in part.");
        QTest::newRow("the top parts in part") << QVariant(R"({"limitMs":25000,"parts":4,"read":[],"partly":[1,2]})")
                                               << stopped
                + QStringLiteral(" before any part of the page's 4 was read whole. Parts 1\u20132 were read only in part.");
        QTest::newRow("one whole, one in part")
            << QVariant(R"({"limitMs":25000,"parts":16,"read":[1],"partly":[2]})")
            << stopped + QStringLiteral(": only the topmost of the page's 16 parts was read. Part 2 was read only in part.");
        // Contradictory or out-of-range cuts, and text that is not the JSON form, show no text at
        // all.
        QTest::newRow("a part read both whole and in part")
            << QVariant(R"({"limitMs":25000,"parts":4,"read":[1],"partly":[1]})") << QString();
        QTest::newRow("a part past the last") << QVariant(R"({"limitMs":25000,"parts":2,"read":[1,3]})") << QString();
        QTest::newRow("not a cut") << QVariant("garbage") << QString();
    }
    void saysHowMuchOfThePageWasRead()
    {
        QFETCH(QVariant, code);
        QFETCH(QString, text);
        SheetFixture f;
        Screenshot *shot = f.add({}, {}, {}, {}, QStringLiteral("Opening balance"));
        f.save();
        DetailSheetModel &sheet = f.open(shot);
        QSignalSpy changed(&sheet, &DetailSheetModel::shotChanged);
        // A null code leaves the cut unset, so the row does not change and the sheet is not
        // signalled.
        shot->setOcrCut(code.isNull() ? std::nullopt : std::optional(code.toString()));
        QCOMPARE(changed.count(), code.isNull() ? 0 : 1);
        QCOMPARE(sheet.ocrCutText(), text);
    }

    void ocrCountIsInCharacters()
    {
        SheetFixture f;
        // The emoji with its modifier, e with a combining accent, and a count as three characters.
        Screenshot *shot = f.add({}, {}, {}, {}, QStringLiteral("👍🏽é\u0301a"));
        f.save();
        QCOMPARE(f.open(shot).ocrCountText(), QStringLiteral("3 chars"));
    }

    // A route from the sheet runs on the library's pipeline: it finishes and is
    // stored whether or not the sheet is still open, and the sheet shows it ran.
    void routeOutlivesTheSheet_data()
    {
        QTest::addColumn<bool>("closeMidRoute");
        QTest::newRow("sheet stays") << false;
        QTest::newRow("sheet closed mid-route") << true;
    }

    void routeOutlivesTheSheet()
    {
        QFETCH(bool, closeMidRoute);
        SheetFixture f;
        f.prefs.setCapsules({workCapsule()});
        Screenshot *shot = f.add({}, {}, {}, folderF);
        f.save();
        // The library's upkeep drops rows whose file is missing.
        QDir().mkpath(shot->fileURL().adjusted(QUrl::RemoveFilename).toLocalFile());
        QFile png(shot->fileURL().toLocalFile());
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(pngBytes(64, 48));
        png.close();
        Gate gate;
        RouteSteps steps;
        // No backend, not signed in and no key, so the route uses the on-device analysis below.
        steps.useBackend = [] { return false; };
        steps.isSignedIn = [] { return false; };
        steps.cloudAPIKey = [] { return std::optional<QString>(); };
        steps.recognizeText = [](QString) -> QCoro::Task<OCRService::Reading> {
            co_return OCRService::Reading{QStringLiteral("Invoice 42")};
        };
        steps.classifyScenes = [](QString) -> QCoro::Task<QList<SceneClassifier::Classification>> { co_return {}; };
        // Counts each entry, then suspends until the gate opens, so the test can act mid-route.
        steps.analyzeOnDevice = [&gate](QString, QStringList, QString, Capsule) -> QCoro::Task<Analyzed<Analysis>> {
            ++gate.waiting;
            co_await qCoro(&gate, &Gate::opened);
            co_return Analysis{
                QStringLiteral("An invoice."), QStringLiteral("Billing"), QStringLiteral("Invoices"), {QStringLiteral("Invoice")}};
        };
        steps.describe = [](QString, QList<SceneClassifier::Classification>, QString) { return QStringLiteral("Composed."); };
        steps.embed = [](QString, QString, QStringList) { return EmbeddingVector{1.0f, 0.0f}; };
        RecordingCards cards;
        RecordingPipelineReporter reporter;
        LibraryService service(f.prefs, cards, reporter, steps);
        // Attaches the service to the fixture's context, so the route writes into the same store
        // the sheet reads.
        service.configure(f.context());
        PipelineLibraryActions actions(service);
        auto sheet = std::make_unique<DetailSheetModel>(f.context(), f.prefs, actions);
        sheet->setShotID(uuidString(shot->id()));

        // The sheet reports working as soon as the route starts.
        sheet->routeTo(uuidString(capsuleA));
        QVERIFY(sheet->isWorking());
        QTRY_COMPARE(gate.waiting, 1);
        // A second route and a reclassify while one runs start nothing: gate.waiting is still 1
        // after the gate opens.
        sheet->routeTo(uuidString(capsuleA)); // one route at a time from one sheet
        sheet->reclassify();
        if (closeMidRoute)
            sheet.reset();
        gate.open();

        // QTRY_COMPARE spins the event loop, which lets the resumed route run to its save.
        QTRY_COMPARE(shot->capsuleID(), std::optional<QUuid>(capsuleA));
        QCOMPARE(gate.waiting, 1);
        // Routing to a capsule cleared the folder.
        QVERIFY(!shot->folderID());
        QCOMPARE(shot->groupName(), std::optional<QString>(QStringLiteral("Billing")));
        QCOMPARE(shot->aiDescription(), QStringLiteral("An invoice."));
        QVERIFY(!f.context().hasChanges());
        if (!closeMidRoute) {
            QTRY_VERIFY(!sheet->isWorking());
            QVERIFY(sheet->isRouted());
            // Back to the inbox through the same pipeline.
            sheet->sendToInbox();
            QTRY_VERIFY(!sheet->isWorking());
            QVERIFY(!sheet->isRouted());
            // The inbox means no capsule, folder, group or item.
            QVERIFY(!shot->capsuleID() && !shot->folderID() && !shot->groupName() && !shot->itemName());
        }
    }
};

QTEST_MAIN(TestDetailSheetModel)
#include "tst_DetailSheetModel.moc"
