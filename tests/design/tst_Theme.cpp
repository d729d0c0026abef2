/*
 * Checks the theme's colour tables, its switching between light and dark, its contrast arithmetic,
 * its spring motion tokens and its bundled fonts and images. Most checks call static Theme
 * functions that take the scheme as a bool. Two tests instead build a private chain inside the
 * test environment's paths: a defaults file, a preferences service, a system scheme, a colour
 * scheme and a theme, each constructed from the ones before it. The readability table resolves
 * every name to a colour per scheme in its data function. The test function then only computes one
 * contrast ratio and compares it with the row's minimum.
 */
#include "app/ColorScheme.h"
#include "app/PreferencesService.h"
#include "design/Theme.h"
#include "platform/SystemColorScheme.h"
#include "platform/UserDefaults.h"

#include "TestEnvironment.h"

#include <QFontInfo>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

class TestTheme : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    static PreferencesHooks noHooks()
    {
        return {[](bool) {}, [] { return true; }, [](bool) { return true; }};
    }

private Q_SLOTS:
    void everyNamedColourExistsInBothSchemes()
    {
        // QCOMPARE on string lists is order-sensitive, so colorNames must return exactly this
        // alphabetical order. A new named colour has to be inserted here in its place.
        const QStringList expected = {"AppBackground",  "Border",       "Brand",        "BrandGlass", "BrandGlassStrong", "BrandStroke",
                                      "BrandText",      "Danger",       "Glass1",       "Glass2",     "Glass3",           "PanelBackground",
                                      "StrokeStandard", "StrokeStrong", "StrokeSubtle", "Surface",    "SurfaceElevated",  "TextPrimary",
                                      "TextSecondary",  "TextTertiary", "Warning"};
        QCOMPARE(Theme::colorNames(), expected);
        for (const QString &name : expected) {
            QVERIFY2(Theme::color(name, true).isValid(), qPrintable(name));
            QVERIFY2(Theme::color(name, false).isValid(), qPrintable(name));
        }
        // Text must stand out from the background it sits on in either scheme.
        for (bool dark : {false, true}) {
            // Lightness runs from 0 to 255, so a background at 20 and text at 220 differ by 200
            // and pass.
            const int bg = Theme::color("AppBackground", dark).lightness();
            const int fg = Theme::color("TextPrimary", dark).lightness();
            QVERIFY(qAbs(bg - fg) > 180);
        }
    }

    void schemeFollowsAppearance()
    {
        // A defaults file of this test's own, so no stored appearance carries over from another
        // test.
        UserDefaults defaults(env.path("theme/defaults.json"));
        PreferencesService prefs(defaults, noHooks());
        SystemColorScheme system;
        // The system prefers light from the start, so the dark result at 317 can only come from
        // the unset appearance.
        system.setPrefersDark(false);
        ColorScheme scheme(prefs, system);
        Theme theme(scheme);
        QSignalSpy changed(&theme, &Theme::paletteChanged);

        QVERIFY(theme.isDark()); // unset means dark
        QCOMPARE(theme.textPrimary(), Theme::color("TextPrimary", true));

        prefs.setAppearance(PreferencesService::Appearance::Light);
        QVERIFY(!theme.isDark());
        QCOMPARE(theme.textPrimary(), Theme::color("TextPrimary", false));
        QCOMPARE(theme.colors().value("Brand").value<QColor>(), Theme::color("Brand", false));
        // Exactly one palette change for the switch from dark to light.
        QCOMPARE(changed.count(), 1);

        // With System chosen while the system prefers light, the theme stays light. The count only
        // reaches 2 after the system flips to dark, so this switch must emit nothing.
        prefs.setAppearance(PreferencesService::Appearance::System);
        QVERIFY(!theme.isDark());
        system.setPrefersDark(true);
        QVERIFY(theme.isDark());
        QCOMPARE(changed.count(), 2);
    }

    void colourByNameAppliesOpacity()
    {
        // A different file from the previous test, so the appearance is unset here and the theme
        // is dark. That is why 341 compares against the dark Brand colour.
        UserDefaults defaults(env.path("theme2/defaults.json"));
        PreferencesService prefs(defaults, noHooks());
        SystemColorScheme system;
        ColorScheme scheme(prefs, system);
        Theme theme(scheme);
        // The opacity replaces alpha and leaves RGB unchanged: 0.5 becomes an alphaF within 0.01
        // of 0.5.
        const QColor brand = theme.color(QStringLiteral("Brand"), 0.5);
        QCOMPARE(brand.rgb(), Theme::color("Brand", true).rgb());
        QVERIFY(qAbs(brand.alphaF() - 0.5) < 0.01);
        // An unknown name gives an invalid colour rather than a fallback.
        QVERIFY(!theme.color(QStringLiteral("NoSuchColour")).isValid());
    }

    // Every text and control state the views draw, with the surface it is
    // drawn on, reaches 3:1 in both schemes, and the text of capsule and tag
    // chips (small words carrying the user's own names) 4.5:1. A row names
    // the foreground, its background and what shows through a translucent
    // background; "#rrggbb" stands for whatever a screenshot under it shows,
    // at its worst.
    void everyStateIsReadable_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("backdrop");
        QTest::addColumn<double>("minimum");
        // Non-text marks default to 3:1; the text rows set 4.5.
        struct Row {
            const char *state;
            const char *foreground;
            const char *background;
            const char *backdrop;
            double minimum = 3.0;
        };
        const QList<Row> rows = {
            {"text", "TextPrimary", "Surface", "Surface", 4.5},
            {"text on the window", "TextPrimary", "AppBackground", "AppBackground", 4.5},
            {"text on a raised surface", "TextPrimary", "SurfaceElevated", "SurfaceElevated", 4.5},
            {"text on the glass panel", "TextPrimary", "PanelBackground", "AppBackground", 4.5},
            {"secondary text", "TextSecondary", "Surface", "Surface", 4.5},
            {"secondary text on the window", "TextSecondary", "AppBackground", "AppBackground", 4.5},
            {"secondary text on a raised surface", "TextSecondary", "SurfaceElevated", "SurfaceElevated", 4.5},
            {"caption, placeholder, disabled label", "TextTertiary", "Surface", "Surface", 4.5},
            {"caption on the window", "TextTertiary", "AppBackground", "AppBackground", 4.5},
            {"caption on a raised surface", "TextTertiary", "SurfaceElevated", "SurfaceElevated", 4.5},
            {"caption on the glass panel", "TextTertiary", "PanelBackground", "AppBackground", 4.5},
            {"disabled field or button label", "TextTertiary", "Glass1", "Surface", 4.5},
            {"disabled primary button label", "TextTertiary", "SurfaceElevated", "SurfaceElevated", 4.5},
            {"hovered menu item", "TextPrimary", "Glass2", "Surface", 4.5},
            {"pressed menu item", "TextPrimary", "Glass3", "Surface", 4.5},
            {"primary button label", "BrandText", "Brand", "Brand", 4.5},
            {"check mark, radio dot", "BrandText", "Brand", "Brand"},
            {"on switch, ticked check box, chosen radio", "ControlOnEdge", "Surface", "Surface"},
            {"on switch on the window", "ControlOnEdge", "AppBackground", "AppBackground"},
            {"on switch on a raised surface", "ControlOnEdge", "SurfaceElevated", "SurfaceElevated"},
            {"on switch on the glass panel", "ControlOnEdge", "PanelBackground", "AppBackground"},
            {"chosen card's radio", "ControlOnEdge", "BrandGlass", "PanelBackground"},
            {"destructive button label", "OnDanger", "Danger", "Danger", 4.5},
            {"destructive menu item", "Danger", "Surface", "Surface", 4.5},
            {"link in a model bubble", "Link", "SurfaceElevated", "SurfaceElevated", 4.5},
            {"link", "Link", "Surface", "Surface", 4.5},
            {"off switch track, empty check box", "ControlTrackOff", "Surface", "Surface"},
            {"off switch track on the window", "ControlTrackOff", "AppBackground", "AppBackground"},
            {"off switch track on a raised surface", "ControlTrackOff", "SurfaceElevated", "SurfaceElevated"},
            {"inactive progress dot", "ControlTrackOff", "PanelBackground", "AppBackground"},
            // The chips' translucent fill over the detail sheet's panels and the card.
            {"capsule chip in the detail sheet", "ChipText", "BrandGlass", "Surface", 4.5},
            {"auto tag chip in the detail sheet", "ChipText", "BrandGlass", "Surface", 4.5},
            {"own tag chip in the detail sheet", "ChipText", "BrandGlassStrong", "Surface", 4.5},
            {"own tag chip's remove button", "ChipText", "BrandGlassStrong", "Surface"},
            {"capsule icon on the card", "ChipText", "Surface", "Surface"},
            {"tag chip on a tile, over black", "TextPrimary", "ChipOverImage", "#000000", 4.5},
            {"tag chip on a tile, over white", "TextPrimary", "ChipOverImage", "#ffffff", 4.5},
            // Words drawn in the accent, success, warning and danger tones,
            // and the label of the delete dialogs' button.
            {"sidebar's inbox count", "AccentText", "AppBackground", "AppBackground", 4.5},
            {"sidebar's inbox count on a raised surface", "AccentText", "SurfaceElevated", "SurfaceElevated", 4.5},
            {"\"Add capsule\", eyebrow", "AccentText", "Surface", "Surface", 4.5},
            {"brand text button", "AccentText", "BrandGlass", "AppBackground", 4.5},
            {"status line that works", "Success", "Surface", "Surface", 4.5},
            {"status line that works on a raised surface", "Success", "SurfaceElevated", "SurfaceElevated", 4.5},
            {"status line that warns", "Warning", "Surface", "Surface", 4.5},
            {"status line that warns on a raised surface", "Warning", "SurfaceElevated", "SurfaceElevated", 4.5},
            {"danger label on a raised surface", "Danger", "SurfaceElevated", "SurfaceElevated", 4.5},
            {"danger label on the glass panel", "Danger", "PanelBackground", "AppBackground", 4.5},
            {"delete dialog's button", "OnDanger", "Danger", "Danger", 4.5},
        };
        // A string starting with '#' is parsed as a literal colour. Names in the named-colour list
        // come from Theme::color, and every other name, such as ControlOnEdge, Link or ChipText,
        // comes from Theme::stateColor.
        const auto look = [](const char *name, bool dark) {
            const QString n = QLatin1String(name);
            if (n.startsWith(u'#'))
                return QColor(n);
            return Theme::colorNames().contains(n) ? Theme::color(n, dark) : Theme::stateColor(n, dark);
        };
        // Every row is added once per scheme, tagged like "dark: link".
        for (const bool dark : {false, true}) {
            for (const Row &row : rows) {
                QTest::addRow("%s: %s", dark ? "dark" : "light", row.state)
                    << look(row.foreground, dark) << look(row.background, dark) << look(row.backdrop, dark) << row.minimum;
            }
        }
    }

    void everyStateIsReadable()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(QColor, backdrop);
        QFETCH(double, minimum);
        // Catches a misspelled or unknown name, which would otherwise resolve to an invalid
        // colour.
        QVERIFY(foreground.isValid() && background.isValid() && backdrop.isValid());
        // With three colours, the background is laid over the backdrop before the ratio is taken,
        // as the last check in contrastOfKnownPairs shows.
        const double ratio = Theme::contrast(foreground, background, backdrop);
        QVERIFY2(ratio >= minimum, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
    }

    void contrastOfKnownPairs()
    {
        // 21 and 1 are the two ends of the scale: black on white, and a colour on itself.
        QCOMPARE(Theme::contrast(Qt::black, Qt::white), 21.0);
        QCOMPARE(Theme::contrast(Qt::white, Qt::white), 1.0);
        // Half-transparent black over white is mid grey, not black.
        const double half = Theme::contrast(QColor(0, 0, 0, 128), Qt::white);
        // Alpha 128 over white gives a mid grey. The result lands between 3.5 and 4.5 only if the
        // foreground's alpha is blended before measuring.
        QVERIFY2(half > 3.5 && half < 4.5, qPrintable(QString::number(half)));
        // A translucent background shows its backdrop.
        QVERIFY(Theme::contrast(Qt::white, QColor(0, 0, 0, 0), Qt::white) < 1.01);
    }

    void springsSettleOnTheirTarget_data()
    {
        QTest::addColumn<Spring>("spring");
        QTest::addColumn<double>("response");
        // Responses are in seconds; 480 compares durations in milliseconds against them.
        QTest::newRow("brandSpring") << Theme::brandSpring() << 0.5;
        QTest::newRow("brandSpringFast") << Theme::brandSpringFast() << 0.3;
        QTest::newRow("brandSpringSnappy") << Theme::brandSpringSnappy() << 0.25;
        QTest::newRow("press") << Theme::pressSpring() << 0.2;
    }

    void springsSettleOnTheirTarget()
    {
        QFETCH(Spring, spring);
        QFETCH(double, response);
        QCOMPARE(spring.response, response);
        const QEasingCurve curve = spring.easing();
        QCOMPARE(curve.type(), QEasingCurve::Custom); // every token has its own curve
        QCOMPARE(curve.valueForProgress(0), 0.0);
        QCOMPARE(curve.valueForProgress(1), 1.0);
        double peak = 0;
        // 101 samples from progress 0 to 1, inclusive at both ends.
        for (int i = 0; i <= 100; ++i)
            peak = std::max(peak, curve.valueForProgress(i / 100.0));
        // Damping near 0.85 overshoots by about 1 % at most, and the motion
        // is mostly done within a response period.
        QVERIFY(peak > 1.0 && peak < 1.015);
        // Half a second into brandSpring's 0.5 s response, the value must already exceed 0.95.
        QVERIFY(spring.valueAt(response) > 0.95);
        // For brandSpring, the duration must fall between 500 and 1000 ms.
        QVERIFY(spring.duration() > response * 1000 && spring.duration() < response * 2000);
    }

    void urbanistIsBundled()
    {
        // Registration has to happen before the family checks. QFontInfo reports the font actually
        // matched, so a font that failed to load would show up as a fallback family.
        QVERIFY(Theme::registerFonts());
        const QFont font = Theme::brandFont(28);
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Urbanist"));
        // When no weight is given, the brand font is DemiBold.
        QCOMPARE(font.weight(), QFont::DemiBold);
        for (auto weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
            QFont f = Theme::brandFont(16, weight);
            QCOMPARE(QFontInfo(f).family(), QStringLiteral("Urbanist"));
        }
    }

    void namedImagesAreBundled()
    {
        for (const QString &name : Theme::imageNames()) {
            const QUrl url = Theme::image(name);
            // The URL's path is turned into a resource path: a path of "/a.png" is checked as
            // ":/a.png".
            QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), qPrintable(name));
            // Existence alone is not enough: the file must also decode into an image.
            QVERIFY(!QImage(QLatin1Char(':') + url.path()).isNull());
        }
    }
};

// Generates main for this test class; the moc include is needed because the Q_OBJECT class lives
// in this .cpp file.
QTEST_MAIN(TestTheme)
#include "tst_Theme.moc"
