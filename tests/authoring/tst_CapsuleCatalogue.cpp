/*
 * Tests the built-in catalogue returned by CapsuleCategory::all(): its counts and order, its exact
 * texts, that concurrent first reads agree, that copies leave it untouched, and how makeCapsule
 * fills a capsule from a template. The helpers walk categories, then each category's specifics, in
 * catalogue order.
 */
#include "authoring/CapsuleCategory.h"

#include <QSet>
#include <QtConcurrent>
#include <QtTest>

using namespace brisolt;

namespace {

// Linear search in catalogue order; returns the first template with the id, or nullptr if there is
// none.
const CapsuleTemplate *findTemplate(const QString &id)
{
    for (const CapsuleCategory &category : CapsuleCategory::all())
        for (const CapsuleTemplate &t : category.specifics)
            if (t.id == id)
                return &t;
    return nullptr;
}

// Keeps group order, so comparing two of these lists also compares order.
QList<QUuid> groupIds(const CapsuleTaxonomy &taxonomy)
{
    QList<QUuid> ids;
    for (const CapsuleGroup &g : taxonomy.groups)
        ids.append(g.id);
    return ids;
}

} // namespace

class TestCapsuleCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs first on purpose: the catalogue is built by whichever of these
    // threads gets there first, and all of them must see that one build.
    void concurrentFirstReadsSeeOneCatalogue()
    {
        // Eight tasks on a private pool each read the first template's group ids; each result must
        // equal the list read afterwards on this thread.
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        QList<QFuture<QList<QUuid>>> reads;
        for (int i = 0; i < 8; ++i)
            reads.append(QtConcurrent::run(&pool, [] { return groupIds(CapsuleCategory::all().first().specifics.first().taxonomy); }));
        for (auto &read : reads)
            QCOMPARE(read.result(), groupIds(CapsuleCategory::all().first().specifics.first().taxonomy));
    }

    void catalogueHasItsShape()
    {
        const auto &all = CapsuleCategory::all();
        QStringList categoryIds;
        QList<int> templatesPerCategory;
        int templates = 0, groups = 0, items = 0;
        QSet<QString> templateIds;
        for (const CapsuleCategory &category : all) {
            categoryIds.append(category.id);
            templatesPerCategory.append(int(category.specifics.size()));
            for (const CapsuleTemplate &t : category.specifics) {
                ++templates;
                QVERIFY(!t.isBlank);
                // Template ids are prefixed with their category id and a dot, as
                // "design.product-ui" is under "design".
                QVERIFY2(t.id.startsWith(category.id + u'.'), qPrintable(t.id));
                templateIds.insert(t.id);
                QSet<QUuid> ids;
                for (const CapsuleGroup &g : t.taxonomy.groups) {
                    ++groups;
                    items += int(g.items.size());
                    QVERIFY(!g.id.isNull());
                    ids.insert(g.id);
                }
                // The set size equals the list size only when no group id repeats within a
                // template.
                QCOMPARE(ids.size(), t.taxonomy.groups.size());
            }
        }
        QCOMPARE(categoryIds, QStringList({"design", "photography", "architecture", "marketing"}));
        QCOMPARE(templatesPerCategory, QList<int>({4, 4, 2, 2}));
        // The totals agree with the rows of templatesInOrder: 4 + 4 + 2 + 2 = 12 templates, and 10
        // + 9 + 5 plus nine templates of 6 = 78 groups.
        QCOMPARE(templates, 12);
        QCOMPARE(templateIds.size(), 12);
        QCOMPARE(groups, 78);
        // Items sum as 75 + 48 + 35 + 40 + 41 + 40 + 39 + 38 + 34 + 42 + 34 + 32 = 498.
        QCOMPARE(items, 498);
    }

    void templatesInOrder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("systemImage");
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("items");
        // Tags must stay "0" to "11" in catalogue order, because templatesInOrder turns the tag
        // into an index.
        QTest::newRow("0") << "design.product-ui"
                           << "UI / Product design"
                           << "rectangle.grid.2x2" << 10 << 75;
        QTest::newRow("1") << "design.websites-landing"
                           << "Websites & landing pages"
                           << "globe" << 9 << 48;
        QTest::newRow("2") << "design.brand-visual"
                           << "Brand & visual"
                           << "sparkles" << 6 << 35;
        QTest::newRow("3") << "design.graphic-layout"
                           << "Graphic & layout"
                           << "doc.text" << 6 << 40;
        QTest::newRow("4") << "photography.fashion"
                           << "Fashion / Editorial"
                           << "camera.fill" << 6 << 41;
        QTest::newRow("5") << "photography.landscape"
                           << "Landscape & nature"
                           << "mountain.2" << 6 << 40;
        QTest::newRow("6") << "photography.portrait"
                           << "Portrait"
                           << "person.crop.square" << 6 << 39;
        QTest::newRow("7") << "photography.documentary"
                           << "Documentary / street"
                           << "figure.walk" << 6 << 38;
        QTest::newRow("8") << "architecture.architecture"
                           << "Architecture"
                           << "building.2" << 5 << 34;
        QTest::newRow("9") << "architecture.interiors"
                           << "Interiors"
                           << "house.fill" << 6 << 42;
        QTest::newRow("10") << "marketing.brand-campaigns"
                            << "Brand & campaigns"
                            << "megaphone" << 6 << 34;
        QTest::newRow("11") << "marketing.content-social"
                            << "Content & social"
                            << "bubble.left.and.bubble.right" << 6 << 32;
    }

    void templatesInOrder()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, systemImage);
        QFETCH(int, groups);
        QFETCH(int, items);
        QList<const CapsuleTemplate *> flat;
        for (const CapsuleCategory &category : CapsuleCategory::all())
            for (const CapsuleTemplate &t : category.specifics)
                flat.append(&t);
        // The data tag is parsed as an index into the flattened list, so row n checks the nth
        // template across all categories.
        const CapsuleTemplate &t = *flat.at(QString::fromLatin1(QTest::currentDataTag()).toInt());
        QCOMPARE(t.id, id);
        QCOMPARE(t.name, name);
        QCOMPARE(t.systemImage, systemImage);
        QCOMPARE(int(t.taxonomy.groups.size()), groups);
        int count = 0;
        for (const CapsuleGroup &g : t.taxonomy.groups)
            count += int(g.items.size());
        QCOMPARE(count, items);
    }

    void textsAreExact()
    {
        const CapsuleCategory &design = CapsuleCategory::all().at(0);
        QCOMPARE(design.composerContext,
                 QString::fromUtf8("The user is collecting design references. Help them shape a taxonomy around design work "
                                   "\u2014 interface patterns, brand systems, typography, layout, etc."));
        QCOMPARE(CapsuleCategory::all().at(2).name, QStringLiteral("Architecture & spaces"));
        const CapsuleTemplate *ui = findTemplate("design.product-ui");
        QCOMPARE(ui->description, QString::fromUtf8("Auth, navigation, forms, dashboards \u2014 patterns inside digital products"));
        QCOMPARE(ui->taxonomy.groups.first().name, QStringLiteral("Auth & Onboarding"));
        QCOMPARE(ui->taxonomy.groups.first().items.at(1), QStringLiteral("Sign in / Login"));
        const CapsuleTemplate *social = findTemplate("marketing.content-social");
        QCOMPARE(social->taxonomy.groups.last().items,
                 QStringList({"Instagram", "TikTok", "X / Twitter", "LinkedIn", "YouTube", "Pinterest"}));
    }

    void readsShareGroupIdsAndCannotChangeTheCatalogue()
    {
        // The copy is changed, then the catalogue is read again: its first group keeps its id and
        // all 8 of its items.
        QList<CapsuleCategory> copy = CapsuleCategory::all();
        const QList<QUuid> before = groupIds(copy.first().specifics.first().taxonomy);
        copy.first().specifics.first().taxonomy.groups.first().id = QUuid::createUuid();
        copy.first().specifics.first().taxonomy.groups.first().items.clear();
        QCOMPARE(groupIds(CapsuleCategory::all().first().specifics.first().taxonomy), before);
        QCOMPARE(CapsuleCategory::all().first().specifics.first().taxonomy.groups.first().items.size(), 8);
    }

    void capsulesFromOneTemplateShareGroupIdsNotCapsuleIds()
    {
        const CapsuleTemplate &t = *findTemplate("design.product-ui");
        const Date at = Date::fromMsSince1970(1'800'000'000'000);
        // makeCapsule(at) dates the capsule at; the call without a date still gets a new id.
        const Capsule a = t.makeCapsule(at);
        const Capsule b = t.makeCapsule();
        QVERIFY(a.id != b.id);
        QVERIFY(!a.id.isNull());
        QCOMPARE(groupIds(a.taxonomy).size(), 10);
        // Both capsules carry the template's taxonomy unchanged, so their group ids are equal
        // while each capsule id is new.
        QCOMPARE(groupIds(a.taxonomy), groupIds(b.taxonomy));
        QCOMPARE(a.taxonomy, t.taxonomy);
        QCOMPARE(a.name, QStringLiteral("UI / Product design"));
        QCOMPARE(a.systemImage, std::optional<QString>(QStringLiteral("rectangle.grid.2x2")));
        // Fields the template does not set stay empty or false.
        QCOMPARE(a.colorHex, std::nullopt);
        QCOMPARE(a.createdAt, at);
        QVERIFY(!a.showsItemsInSidebar);
    }
};

QTEST_GUILESS_MAIN(TestCapsuleCatalogue)
#include "tst_CapsuleCatalogue.moc"
