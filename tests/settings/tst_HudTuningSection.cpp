/*
 * Tests HudTuningSection, a list model that shows one group of HUD tuning values as slider rows
 * backed by the preferences. One helper reads a row's formatted text. Another pushes every tuning
 * value to the end of its range away from its default, so a reset's effect shows key by key. The
 * tests check each section's title and row labels in order, and value formatting at the defaults.
 * They check that reset writes defaults only for its own section, to both the preference and the
 * stored defaults on disk, even for keys never written. Rows must also follow preference changes
 * live.
 */
#include "settings/HudTuningSection.h"

#include "SettingsFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;
using Section = HudTuningSection::Section;

namespace {

// Formatted value text of one row, read through ValueTextRole.
QString text(const HudTuningSection &section, int row)
{
    return section.data(section.index(row), HudTuningSection::ValueTextRole).toString();
}

// Every tuning value at the far end of its range from its default.
void moveEverythingAway(PreferencesService &prefs)
{
    // A value whose default is its minimum goes to its maximum, and every other value goes to its
    // minimum.
    for (const HudTuning::Spec &spec : HudTuning::specs())
        HudTuning::store(prefs, spec.value, spec.fallback == spec.minimum ? spec.maximum : spec.minimum);
}

} // namespace

class TestHudTuningSection : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SettingsFixture> f;
    // Points into the current fixture's preferences; reassigned in init because every test gets a
    // new fixture.
    PreferencesService *prefs = nullptr;

    // Reads one key from the stored defaults as a double. A missing key yields NaN, which cannot
    // match any expected number here.
    double storedOnDisk(const char *key) const { return f->storedDefaults().value(QLatin1String(key)).toDouble(qQNaN()); }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<test::SettingsFixture>();
        prefs = &f->prefs;
    }

    void sectionsHoldTheirSlidersInOrder()
    {
        QStringList seen;
        // Sections are visited in a fixed order so the result lines up entry by entry with the
        // expected list.
        for (Section s : {Section::Entrance, Section::Stack, Section::PanelExit, Section::Timer}) {
            HudTuningSection section(*prefs, s);
            // A stack tester checks the section only for this loop iteration, while the section
            // exists.
            QAbstractItemModelTester tester(&section, QAbstractItemModelTester::FailureReportingMode::QtTest);
            QStringList labels;
            for (int row = 0; row < section.rowCount(); ++row)
                labels << section.data(section.index(row), HudTuningSection::LabelRole).toString();
            // Each entry reads "title: label, label, ..." for one section.
            seen << section.title() + QStringLiteral(": ") + labels.join(QStringLiteral(", "));
        }
        QCOMPARE(seen,
                 QStringList({
                     "HUD: Entrance: Slide right, Slide down, Spring response, Spring damping, Fade duration",
                     "HUD: Stack positioning (ghost cards): Offset X per depth, Rotation per depth, Tint per depth",
                     "HUD: Panel exit (last / single card): Slide right, Slide down, Spring response, Spring damping, Fade duration",
                     "HUD: Timer: Warm-up delay",
                 }));
    }

    void valueTextsAtTheDefaults_data()
    {
        QTest::addColumn<Section>("section");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected");
        // Row indexes follow the label order checked above; for example, Stack row 1 is Rotation
        // per depth.
        QTest::newRow("rotation: one decimal and a degree sign") << Section::Stack << 1 << QStringLiteral("-1.8\u00B0");
        QTest::newRow("damping: two decimals, no unit") << Section::Entrance << 3 << QStringLiteral("1.00");
        QTest::newRow("tint: two decimals, no unit") << Section::Stack << 2 << QStringLiteral("0.05");
        QTest::newRow("points: no decimals") << Section::Entrance << 1 << QStringLiteral("110 pt");
        QTest::newRow("offset: negative points") << Section::Stack << 0 << QStringLiteral("-8 pt");
        QTest::newRow("seconds: two decimals") << Section::PanelExit << 4 << QStringLiteral("0.34 s");
        QTest::newRow("warm-up") << Section::Timer << 0 << QStringLiteral("0.60 s");
    }
    void valueTextsAtTheDefaults()
    {
        QFETCH(Section, section);
        QFETCH(int, row);
        QFETCH(QString, expected);
        HudTuningSection model(*prefs, section);
        QCOMPARE(text(model, row), expected);
    }

    void resetWritesOnlyItsOwnSection_data()
    {
        QTest::addColumn<Section>("section");
        QTest::newRow("entrance") << Section::Entrance;
        QTest::newRow("stack") << Section::Stack;
        QTest::newRow("panel exit") << Section::PanelExit;
        QTest::newRow("timer") << Section::Timer;
    }
    void resetWritesOnlyItsOwnSection()
    {
        QFETCH(Section, section);
        moveEverythingAway(*prefs);
        HudTuningSection model(*prefs, section);
        model.reset();

        // Each row of every section expects its default if it belongs to the reset section, and
        // otherwise the far value moveEverythingAway set. Both the live preference and the disk
        // copy must agree.
        for (const HudTuningSection::Row &row : HudTuningSection::allRows()) {
            const HudTuning::Spec &spec = HudTuning::spec(row.value);
            const double away = spec.fallback == spec.minimum ? spec.maximum : spec.minimum;
            const double expected = row.section == section ? spec.fallback : away;
            QCOMPARE(HudTuning::stored(*prefs, row.value), expected);
            QCOMPARE(storedOnDisk(spec.key), expected);
        }
    }

    // A fresh install has no keys; the reset still writes every one of its section.
    void resetWritesValuesThatAlreadyHoldTheirDefault()
    {
        HudTuningSection model(*prefs, Section::Stack);
        // Before the reset the tint key is absent from disk, so the reset must write it even
        // though it already reads as its default.
        QVERIFY(!f->storedDefaults().contains(QStringLiteral("brisolt.hudStackTintPerDepth")));
        model.reset();
        const QJsonObject stored = f->storedDefaults();
        for (const char *key : {"brisolt.hudStackOffsetXPerDepth", "brisolt.hudStackRotationPerDepth", "brisolt.hudStackTintPerDepth"})
            QVERIFY2(stored.contains(QLatin1String(key)), key);
        // An Entrance key stays absent, so the reset writes no other section's keys.
        QVERIFY(!stored.contains(QStringLiteral("brisolt.hudEntranceSlideY")));
    }

    // The sliders show what is stored, out of range or not, and follow every
    // change wherever it comes from.
    void rowsShowTheStoredValueLive()
    {
        HudTuningSection model(*prefs, Section::Entrance);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // 400 lies above the slider's maximum of 250 but is shown as stored, not clamped. One
        // dataChanged fires, for row 1 only.
        prefs->setHudEntranceSlideY(400);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(text(model, 1), QStringLiteral("400 pt"));
        QCOMPARE(model.data(model.index(1), HudTuningSection::MaximumRole).toDouble(), 250.0);

        // setValue writes through to the preference and to disk, and the row text follows.
        model.setValue(2, 0.55);
        QCOMPARE(prefs->hudEntranceSpringResponse(), 0.55);
        QCOMPARE(storedOnDisk("brisolt.hudEntranceSpringResponse"), 0.55);
        QCOMPARE(text(model, 2), QStringLiteral("0.55 s"));
        // Another section's values are not this one's rows.
        prefs->setHudPanelExitSlideY(5);
        // The count stays at 2, the second emission coming from setValue, so a Panel exit change
        // emits nothing here.
        QCOMPARE(changed.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestHudTuningSection)
#include "tst_HudTuningSection.moc"
