/*
 * Tests the onboarding capsules step, where the user picks a category, ticks its templates, and
 * then creates them, composes capsules of their own or skips. Each test builds a fresh Fixture: a
 * defaults file in a test environment, a PreferencesService over it, a CapsulesStep over the
 * preferences, and a spy on the step's finished signal. The tests drive the step's calls in the
 * order a view would. They then check its stage, ticks and texts, and the capsules that reach the
 * preferences and the file. Creating, saving composed capsules and skipping each emit finished at
 * most once, and later calls add nothing.
 */
#include "app/PreferencesService.h"
#include "authoring/CapsuleCategory.h"
#include "onboarding/CapsulesStep.h"
#include "platform/UserDefaults.h"

#include "TestEnvironment.h"

#include <QtTest>

using namespace brisolt;

namespace {

// Members are built in declaration order, and each one takes the one above it, so this order must
// stay.
struct Fixture {
    test::TestEnvironment env;
    UserDefaults defaults{env.path(QStringLiteral("defaults.json"))};
    PreferencesService prefs{defaults, {}};
    CapsulesStep step{prefs};
    QSignalSpy finished{&step, &CapsulesStep::finished};

    QStringList capsuleNames() const
    {
        QStringList names;
        for (const Capsule &c : prefs.capsules())
            names.append(c.name);
        return names;
    }
};

} // namespace

class TestCapsulesStep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picksAreCreatedInCatalogueOrderOnce()
    {
        Fixture f;
        f.step.selectCategory("design");
        f.step.togglePick("design.brand-visual");
        f.step.togglePick("design.product-ui");
        // Picks come back in catalogue order, not tick order: brand-visual was ticked first, yet
        // product-ui leads.
        QCOMPARE(f.step.pickedSpecificIDList(), QStringList({"design.product-ui", "design.brand-visual"}));
        f.step.createPickedCapsules();
        // A double click: the second press creates nothing more.
        f.step.createPickedCapsules();
        // Skipping after creating emits no second finished, so the count stays at 1.
        f.step.skip();

        QCOMPARE(f.finished.count(), 1);
        // The names follow the same catalogue order as the picked IDs.
        QCOMPARE(f.capsuleNames(), QStringList({"UI / Product design", "Brand & visual"}));
        const QList<Capsule> capsules = f.prefs.capsules();
        QVERIFY(capsules[0].id != capsules[1].id);
        for (const Capsule &c : capsules) {
            // Capsules made from templates carry no colour and stay out of the sidebar.
            QCOMPARE(c.colorHex, std::nullopt);
            QVERIFY(!c.showsItemsInSidebar);
        }
        // The first capsule's taxonomy matches the first template of catalogue entry 0.
        QCOMPARE(capsules[0].taxonomy, CapsuleCategory::all()[0].specifics[0].taxonomy);
        QCOMPARE(capsules[0].systemImage, std::optional<QString>("rectangle.grid.2x2"));
        // Both are on disk, in that order.
        UserDefaults reread(f.defaults.filePath());
        // Reading the file through a fresh UserDefaults checks what was written under the capsules
        // key, not the in-memory copy.
        QCOMPARE(decodeCapsules(*reread.data("brisolt.capsules")), std::optional<QList<Capsule>>(capsules));
    }

    void createButtonTitleCountsTicks_data()
    {
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << QStringList{} << "Pick at least one";
        QTest::newRow("one") << QStringList{"photography.portrait"} << "Create 1 Capsule";
        QTest::newRow("three") << QStringList{"photography.portrait", "photography.fashion", "photography.landscape"}
                               << "Create 3 Capsules";
        // togglePick flips the tick, so two ticks of the same ID leave none.
        QTest::newRow("ticked twice is unticked") << QStringList{"photography.portrait", "photography.portrait"} << "Pick at least one";
        // An ID from outside the selected category is not counted.
        QTest::newRow("template of another category") << QStringList{"design.product-ui"} << "Pick at least one";
    }

    void createButtonTitleCountsTicks()
    {
        QFETCH(QStringList, ticks);
        QFETCH(QString, title);
        Fixture f;
        f.step.selectCategory("photography");
        for (const QString &id : ticks)
            f.step.togglePick(id);
        QCOMPARE(f.step.createButtonTitle(), title);
    }

    void stagesKeepOrClearTheTicks()
    {
        Fixture f;
        // stage() returns an int, so each enum value is cast before the comparison.
        QCOMPARE(f.step.stage(), int(CapsulesStep::Categories));
        // The composer before any category: back leads to the categories.
        f.step.openComposer();
        QCOMPARE(f.step.stage(), int(CapsulesStep::Composer));
        QVERIFY(f.step.composerCategoryName().isEmpty());
        f.step.backFromComposer();
        QCOMPARE(f.step.stage(), int(CapsulesStep::Categories));

        f.step.selectCategory("photography");
        QCOMPARE(f.step.stage(), int(CapsulesStep::Specifics));
        // The link text uses the category name in lower case.
        QCOMPARE(f.step.customLinkText(), QString::fromUtf8("Or design a custom photography capsule with AI \u2192"));
        f.step.togglePick("photography.fashion");

        // The composer and back: same category, same ticks.
        f.step.openComposer();
        QCOMPARE(f.step.composerCategoryName(), QStringLiteral("Photography"));
        // Photography's composer context is catalogue entry 1's.
        QCOMPARE(f.step.composerCategoryContext(), CapsuleCategory::all()[1].composerContext);
        f.step.backFromComposer();
        QCOMPARE(f.step.stage(), int(CapsulesStep::Specifics));
        QCOMPARE(f.step.pickedSpecificIDList(), QStringList{"photography.fashion"});

        // Back to the categories keeps them; picking a category again clears them.
        f.step.backToCategories();
        QCOMPARE(f.step.stage(), int(CapsulesStep::Categories));
        // Going back to the categories keeps the tick.
        QCOMPARE(f.step.pickedCount(), 1);
        f.step.openComposer();
        // With a category still selected, leaving the composer returns to Specifics rather than
        // Categories.
        f.step.backFromComposer();
        QCOMPARE(f.step.stage(), int(CapsulesStep::Specifics));
        f.step.backToCategories();
        // Selecting a category again, even the same one, clears the ticks.
        f.step.selectCategory("photography");
        QCOMPARE(f.step.pickedCount(), 0);
        QCOMPARE(f.finished.count(), 0);
    }

    void composedCapsulesAreAppendedAsTheyAre()
    {
        Fixture f;
        // A capsule already exists, so the composed ones must land at indexes 1 and 2, after it
        // and unchanged.
        f.prefs.mutateCapsules([](QList<Capsule> &list) { list.append(CapsuleCategory::all()[3].specifics[0].makeCapsule()); });
        f.step.selectCategory("architecture");
        f.step.togglePick("architecture.interiors");
        f.step.openComposer();
        Capsule composed;
        composed.id = QUuid::createUuid();
        composed.name = QStringLiteral("Kitchens");
        composed.taxonomy.groups.append({QUuid::createUuid(), QStringLiteral("Worktops"), {QStringLiteral("Stone")}});
        Capsule second = composed;
        second.id = QUuid::createUuid();
        second.name = QStringLiteral("Stairs");
        f.step.saveComposedCapsules({composed, second});
        // The second save adds nothing: finished stays at 1 and the list holds 1 + 2 = 3 capsules.
        f.step.saveComposedCapsules({composed});

        QCOMPARE(f.finished.count(), 1);
        const QList<Capsule> capsules = f.prefs.capsules();
        QCOMPARE(capsules.size(), 3);
        QCOMPARE(capsules[1], composed);
        QCOMPARE(capsules[2], second);
    }

    void skipsAddNothing()
    {
        Fixture f;
        f.step.selectCategory("marketing");
        f.step.togglePick("marketing.brand-campaigns");
        f.step.skip();
        // Once skipped, creating adds nothing, even with a tick in place.
        f.step.createPickedCapsules();
        QCOMPARE(f.finished.count(), 1);
        QVERIFY(f.prefs.capsules().isEmpty());
    }

    void catalogueForTheViews()
    {
        // categories() is static, so the catalogue can be read without a step.
        const QVariantList categories = CapsulesStep::categories();
        QCOMPARE(categories.size(), 4);
        QCOMPARE(categories[2].toMap().value("name").toString(), QStringLiteral("Architecture & spaces"));
        QCOMPARE(categories[2].toMap().value("count").toInt(), 2);
        Fixture f;
        // specifics() is empty until a category is selected.
        QVERIFY(f.step.specifics().isEmpty());
        f.step.selectCategory("design");
        QCOMPARE(f.step.specifics().size(), 4);
        QCOMPARE(f.step.specifics()[1].toMap().value("id").toString(), QStringLiteral("design.websites-landing"));
        // An unknown category ID is ignored, and the selection stays on design.
        f.step.selectCategory("no-such-category");
        QCOMPARE(f.step.selectedCategoryId(), QStringLiteral("design"));
    }
};

// The step needs no GUI application.
QTEST_GUILESS_MAIN(TestCapsulesStep)
#include "tst_CapsulesStep.moc"
