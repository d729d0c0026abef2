/*
 * Tests the capsule creation picker model, which opens on a categories stage of five cards and,
 * once a category is tapped, shows that category's template cards followed by a custom-entry card.
 * The anonymous helpers read one string field from each card, find a category's position in the
 * catalogue, and build a taxonomy of plainly named groups for the preview rows. The tests check
 * titles, subtitles, cards and footers on each stage, and the dot-joined preview of at most four
 * group names. They also check that picks and closing are reported through signals, while only
 * tapping a category moves the stage.
 */
#include "authoring/CapsuleCreationFlowModel.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

namespace {

using Card = CapsuleCreationFlowModel::Card;

// Takes a pointer to a QString member, so one helper can collect titles, footers or any other text
// field, in card order.
QStringList field(const QList<Card> &cards, QString Card::*member)
{
    QStringList out;
    for (const Card &card : cards)
        out << card.*member;
    return out;
}

// Gives the category's position in CapsuleCategory::all(), or -1 when no id matches; the tests
// pass this straight to tapCard.
int indexOfCategory(const QString &id)
{
    const QList<CapsuleCategory> &all = CapsuleCategory::all();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].id == id)
            return int(i);
    return -1;
}

// Each group gets a fresh random uuid and one placeholder entry, because the preview depends only
// on group names and their order.
CapsuleTaxonomy groupsNamed(const QStringList &names)
{
    CapsuleTaxonomy taxonomy;
    for (const QString &name : names)
        taxonomy.groups.append(CapsuleGroup{QUuid::createUuid(), name, {QStringLiteral("x")}});
    return taxonomy;
}

} // namespace

class TestCapsuleCreationFlow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The footers show each category's template count, for example "4 starters", and the custom
    // card's footer is empty; starterCount(1) checks that the singular drops the "s".
    void categoriesStage()
    {
        CapsuleCreationFlowModel flow;
        QVERIFY(!flow.showsBack());
        QCOMPARE(flow.title(), QStringLiteral("New capsule"));
        QCOMPARE(flow.subtitle(), QStringLiteral("What kind of references will you save here?"));
        const QList<Card> cards = flow.cardList();
        QCOMPARE(field(cards, &Card::title),
                 (QStringList{"Design", "Photography", "Architecture & spaces", "Marketing & creative", "Something else"}));
        QCOMPARE(field(cards, &Card::footer), (QStringList{"4 starters", "4 starters", "2 starters", "2 starters", ""}));
        QCOMPARE(cards.last().kind, CapsuleCreationFlowModel::CustomEntryCard);
        QCOMPARE(cards.last().description, QStringLiteral("Build any capsule from scratch with AI"));
        QCOMPARE(cards.last().systemImage, QStringLiteral("sparkles"));
        QCOMPARE(CapsuleCreationFlowModel::starterCount(1), QStringLiteral("1 starter"));
    }

    // The templates column counts template cards only, without the trailing custom card.
    void categoryStage_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<int>("templates");
        QTest::addColumn<QString>("customTitle");
        QTest::addColumn<QString>("customDescription");
        QTest::newRow("photography") << "photography"
                                     << "Shoot references, mood, light, styling" << 4 << "Custom photography"
                                     << "Build your own photography capsule with AI";
        QTest::newRow("architecture") << "architecture"
                                      << "Buildings, interiors, materials, details" << 2 << "Custom architecture & spaces"
                                      << "Build your own architecture & spaces capsule with AI";
        QTest::newRow("marketing") << "marketing"
                                   << "Campaigns, content, brand work, social" << 2 << "Custom marketing & creative"
                                   << "Build your own marketing & creative capsule with AI";
    }

    void categoryStage()
    {
        QFETCH(QString, category);
        CapsuleCreationFlowModel flow;
        // The spy is attached before the tap, so the single stageChanged it records is the one
        // caused by entering the category.
        QSignalSpy stage(&flow, &CapsuleCreationFlowModel::stageChanged);
        flow.tapCard(indexOfCategory(category));
        QCOMPARE(stage.count(), 1);
        QVERIFY(flow.showsBack());
        QCOMPARE(flow.title(), CapsuleCategory::all()[indexOfCategory(category)].name);
        QTEST(flow.subtitle(), "subtitle");
        const QList<Card> cards = flow.cardList();
        // The last card is the custom entry, so photography's five cards give the expected 4
        // templates.
        QTEST(int(cards.size()) - 1, "templates");
        QCOMPARE(cards.first().kind, CapsuleCreationFlowModel::TemplateCard);
        QTEST(cards.last().title, "customTitle");
        QTEST(cards.last().description, "customDescription");

        // Going back returns to the categories stage, whose list again has the five fixed cards.
        flow.back();
        QVERIFY(!flow.showsBack());
        QCOMPARE(flow.cardList().size(), 5);
    }

    // Previews join group names with a middle dot. The "none" row expects a null QString, not
    // text.
    void groupPreview_data()
    {
        QTest::addColumn<CapsuleTaxonomy>("taxonomy");
        QTest::addColumn<QString>("preview");
        const auto &design = CapsuleCategory::all()[indexOfCategory("design")].specifics;
        const auto &architecture = CapsuleCategory::all()[indexOfCategory("architecture")].specifics;
        QTest::newRow("ui / product design") << design.first().taxonomy
                                             << QStringLiteral(
                                                    "Auth & Onboarding \u00B7 Navigation \u00B7 Content views \u00B7 Forms & inputs");
        // Checks that the architecture starter has five groups, so the next row really tests that
        // a fifth name is dropped.
        QVERIFY(architecture.first().taxonomy.groups.size() == 5);
        QTest::newRow("five groups show four") << architecture.first().taxonomy
                                               << QStringLiteral("%1 \u00B7 %2 \u00B7 %3 \u00B7 %4")
                                                      .arg(architecture.first().taxonomy.groups[0].name,
                                                           architecture.first().taxonomy.groups[1].name,
                                                           architecture.first().taxonomy.groups[2].name,
                                                           architecture.first().taxonomy.groups[3].name);
        QTest::newRow("two") << groupsNamed({"A", "B"}) << QStringLiteral("A \u00B7 B");
        QTest::newRow("none") << CapsuleTaxonomy{} << QString();
    }

    void groupPreview()
    {
        QFETCH(CapsuleTaxonomy, taxonomy);
        QTEST(CapsuleCreationFlowModel::groupPreview(taxonomy), "preview");
    }

    // Each pick is reported, and none moves the picker: that is the host's call.
    void picksReportWithoutChangingTheStage()
    {
        // All four spies are attached before any tap, so the counts below add up across the whole
        // sequence.
        CapsuleCreationFlowModel flow;
        QSignalSpy stage(&flow, &CapsuleCreationFlowModel::stageChanged);
        QSignalSpy templates(&flow, &CapsuleCreationFlowModel::templatePicked);
        QSignalSpy customs(&flow, &CapsuleCreationFlowModel::customPicked);
        QSignalSpy cancels(&flow, &CapsuleCreationFlowModel::cancelled);

        // On the categories stage, index 4 is the custom card; with no category chosen,
        // customPicked carries an empty optional.
        flow.tapCard(4); // "Something else"
        QCOMPARE(customs.count(), 1);
        QVERIFY(!customs.takeFirst().first().value<std::optional<CapsuleCategory>>());
        flow.close();
        QCOMPARE(cancels.count(), 1);
        QCOMPARE(stage.count(), 0);

        // Entering design is the only tap here that changes the stage.
        const int design = indexOfCategory("design");
        flow.tapCard(design);
        QCOMPARE(stage.count(), 1);
        const CapsuleTemplate &second = CapsuleCategory::all()[design].specifics[1];
        // Template cards come first, so index 1 on the design stage is the catalogue's second
        // design template.
        flow.tapCard(1);
        QCOMPARE(templates.count(), 1);
        const auto picked = templates.takeFirst().first().value<CapsuleTemplate>();
        QCOMPARE(picked.id, second.id);
        QCOMPARE(picked.taxonomy, second.taxonomy); // group ids as in the catalogue
        // The last card on a category stage is the custom card; its pick now carries the chosen
        // design category.
        flow.tapCard(int(flow.cardList().size()) - 1);
        QCOMPARE(customs.count(), 1);
        QCOMPARE(customs.takeFirst().first().value<std::optional<CapsuleCategory>>()->id, QStringLiteral("design"));
        flow.close();
        QCOMPARE(cancels.count(), 2);
        // An index past the end does nothing: the stage count and the selected category stay as
        // they were.
        flow.tapCard(99); // nothing there
        QCOMPARE(stage.count(), 1);
        QCOMPARE(flow.selectedCategory()->id, QStringLiteral("design"));
    }
};

QTEST_GUILESS_MAIN(TestCapsuleCreationFlow)
#include "tst_CapsuleCreationFlow.moc"
