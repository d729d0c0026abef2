/*
 * Checks the program's control style by loading a gallery page into a shown window, switching the
 * shared appearance preference, and reading colours from grabbed window pixels against the shared
 * theme's colours. A message handler is installed once for the whole run and collects every
 * message above debug and info level. For each test, init clears that list and builds a fresh
 * engine, page and window. Cleanup destroys them page first, then fails the test if anything was
 * logged. Tests that build their own QML reuse the per-test engine and parent the result into the
 * same window, so they rely on init having run. The preference service is shared by all tests, so
 * some tests set the appearance to dark themselves rather than trust what the previous test left.
 */
#include "app/PreferencesService.h"
#include "design/Theme.h"
#include "design/style/ProgramStyle.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "GalleryShots.h"

// Links both static QML plugins into the test binary so their modules can be imported by the
// gallery and by the inline snippets below.
Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_StylePlugin)

using namespace brisolt;

namespace {

// Every message recorded since the last init; cleanup fails the test when it is not empty.
QStringList g_warnings;
// The handler that was active before ours, kept so messages still reach the usual output.
QtMessageHandler g_previous = nullptr;

// Warnings, criticals and fatals are recorded; debug and info messages only pass through.
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
    if (g_previous)
        g_previous(type, context, message);
}

// Compares the red, green and blue channels separately and ignores alpha. With the default
// tolerance of 6, #202020 against #262020 passes, while #202020 against #272020 fails.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// The program's control style, drawn by the software renderer: plain
// controls (menus, tool tips, dialogs, fields, switches…) take the theme's
// surfaces in light and dark instead of white menus and yellow tool tips.
class TestStyle : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> engine;
    // Destroyed in cleanup after the page and before the engine.
    std::unique_ptr<QQuickWindow> window;
    // Root object made by the engine's component, so cleanup releases it before the engine that
    // created it.
    std::unique_ptr<QObject> page;

    // Searches all of the page's descendants by objectName and returns null when none matches.
    QObject *named(const char *name) const { return page->findChild<QObject *>(QLatin1String(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed before any engine exists, so warnings from the first QML load are caught too.
        g_previous = qInstallMessageHandler(recordWarnings);
        useProgramStyle();
    }

    void init()
    {
        // Each test is judged only on the warnings it caused itself.
        g_warnings.clear();
        engine = std::make_unique<QQmlEngine>();
        // Lets imports resolve modules stored under the resource root.
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine.get());
        // The gallery's file path comes from a compile-time macro.
        component.loadUrl(QUrl::fromLocalFile(QStringLiteral(BRISOLT_STYLE_GALLERY_QML)));
        page.reset(component.create());
        // A null result fails init with the component's own error text.
        QVERIFY2(page, qPrintable(component.errorString()));
        window = std::make_unique<QQuickWindow>();
        window->resize(480, 360);
        // The gallery root must be a QQuickItem; parenting it to the content item is what makes it
        // render in this window.
        qobject_cast<QQuickItem *>(page.get())->setParentItem(window->contentItem());
        window->show();
        // Grabbing before the window is exposed would read an undrawn frame.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // Page first, then window, then engine: the page's objects belong to the engine's context.
        page.reset();
        window.reset();
        engine.reset();
        // Warnings raised during teardown also count, listed one per line in the failure message.
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    void popupsFollowTheScheme_data()
    {
        QTest::addColumn<int>("appearance");
        // The row tags "dark" and "light" also end the names of the saved screenshots.
        QTest::newRow("dark") << int(PreferencesService::Appearance::Dark);
        QTest::newRow("light") << int(PreferencesService::Appearance::Light);
    }

    void popupsFollowTheScheme()
    {
        QFETCH(int, appearance);
        // The pixel checks below expect the shared theme's surface to follow this setting.
        PreferencesService::shared().setAppearance(PreferencesService::Appearance(appearance));
        QObject *menu = named("menu");
        // Opened through QML's invokable open(); the popups animate in, hence the polling that
        // follows.
        QMetaObject::invokeMethod(menu, "open");
        QMetaObject::invokeMethod(named("dialog"), "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        QTRY_VERIFY(named("dialog")->property("opened").toBool());

        const Theme &theme = Theme::shared();
        // Inside the menu, right of its texts: the theme's surface, once the
        // entrance has faded in.
        const int menuX = int(menu->property("x").toReal() + menu->property("width").toReal() - 12);
        // The menu is sampled 12 px inside its bottom-right corner: for a menu at x 40 with width
        // 200, the sample x is 228.
        const int menuY = int(menu->property("y").toReal() + menu->property("height").toReal() - 12);
        QObject *dialog = named("dialog");
        const int dialogX = int(dialog->property("x").toReal() + dialog->property("width").toReal() - 12);
        // The dialog is sampled 12 px in from its top-right corner, clear of its title and
        // buttons.
        const int dialogY = int(dialog->property("y").toReal() + 12);
        QImage shot;
        // The comma operator grabs a fresh frame on each poll before comparing. The frame is kept
        // in shot so a failure can print the last colour seen.
        QTRY_VERIFY2((shot = window->grabWindow(), near(shot.pixelColor(menuX, menuY), theme.surface())),
                     qPrintable(shot.pixelColor(menuX, menuY).name()));
        QTRY_VERIFY2((shot = window->grabWindow(), near(shot.pixelColor(dialogX, dialogY), theme.surface())),
                     qPrintable(shot.pixelColor(dialogX, dialogY).name()));
        // When the environment variable is set, a picture of each scheme is saved as
        // "<value>-dark.png" or "<value>-light.png".
        if (const QByteArray out = qgetenv("BRISOLT_STYLE_OUT"); !out.isEmpty()) {
            test::waitUntilSettled(window.get());
            window->grabWindow().save(QString::fromLocal8Bit(out) + QLatin1Char('-') + QLatin1String(QTest::currentDataTag()) + ".png");
        }
        // Puts the shared appearance back to dark for the tests that follow.
        PreferencesService::shared().setAppearance(PreferencesService::Appearance::Dark);
    }

    void toolTipIsNotYellow()
    {
        // Set explicitly, because an earlier test may have left the appearance light.
        PreferencesService::shared().setAppearance(PreferencesService::Appearance::Dark);
        QQuickItem *anchor = qobject_cast<QQuickItem *>(named("tipAnchor"));
        QObject *attached = nullptr;
        // The attached ToolTip object is found among the anchor's QObject children by its class
        // name; the last match wins.
        for (QObject *child : anchor->children())
            if (child->inherits("QQuickToolTipAttached"))
                attached = child;
        QVERIFY(attached);
        // A timeout of -1 keeps the tip shown until it is hidden, so the fade-in can be awaited.
        QMetaObject::invokeMethod(attached, "show", Q_ARG(QString, QStringLiteral("A tip")), Q_ARG(int, -1));
        QObject *tip = attached->property("toolTip").value<QObject *>();
        QVERIFY(tip);
        QTRY_VERIFY(tip->property("opened").toBool());
        QQuickItem *background = tip->property("background").value<QQuickItem *>();
        QVERIFY(background);
        // The sample point is 3 px inside the background's left edge at half its height, in scene
        // coordinates, where the tip's text does not reach.
        const QPointF inside = background->mapToScene(QPointF(3, background->height() / 2));
        // Once it has faded in.
        QColor seen;
        // The tip must show the raised surface colour, not the surface colour the menu and dialog
        // use.
        QTRY_VERIFY2((seen = window->grabWindow().pixelColor(inside.toPoint()), near(seen, Theme::shared().surfaceElevated())),
                     qPrintable(seen.name()));
    }

    // An on switch, a ticked check box and a chosen radio stand out from the
    // surface they sit on: the brand fill alone is too pale on white, so
    // their edge carries the contrast. Measured on the drawn pixels just
    // inside the control's left edge, where no check mark or knob reaches.
    void onControlsStandOutFromTheirSurface_data()
    {
        QTest::addColumn<int>("appearance");
        QTest::addColumn<QString>("control");
        // Each snippet must contain "{ " exactly as written, because the test rewrites it to add
        // an objectName and a position.
        const QList<std::pair<const char *, QString>> controls = {
            {"switch", QStringLiteral("Switch { checked: true }")},
            {"check box", QStringLiteral("CheckBox { checked: true }")},
            {"partly checked box", QStringLiteral("CheckBox { tristate: true; checkState: Qt.PartiallyChecked }")},
            {"radio", QStringLiteral("RadioButton { checked: true }")},
            {"brand switch", QStringLiteral("BrandSwitch { isOn: true }")},
            {"brand check box", QStringLiteral("BrandCheckbox { isSelected: true }")},
            {"brand radio", QStringLiteral("BrandRadio { isSelected: true }")},
        };
        // Two schemes times seven controls make fourteen rows, tagged like "light: radio".
        for (const auto &[scheme, appearance] :
             {std::pair{"light", PreferencesService::Appearance::Light}, std::pair{"dark", PreferencesService::Appearance::Dark}}) {
            for (const auto &[tag, control] : controls)
                QTest::addRow("%s: %s", scheme, tag) << int(appearance) << control;
        }
    }

    void onControlsStandOutFromTheirSurface()
    {
        QFETCH(int, appearance);
        QFETCH(QString, control);
        PreferencesService::shared().setAppearance(PreferencesService::Appearance(appearance));
        QQmlComponent component(engine.get());
        // A 120×60 backdrop in the theme's surface colour is drawn with z 100, above the gallery
        // page, so the edge is measured against a known colour.
        component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Brisolt.Design\n"
                                         "Rectangle { z: 100; width: 120; height: 60; color: Theme.surface\n"
                                         "%1 }")
                              .arg(control.replace(QLatin1String("{ "), QLatin1String("{ objectName: \"control\"; x: 20; y: 18; ")))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> made(component.create());
        QVERIFY2(made, qPrintable(component.errorString()));
        // The root is the backdrop Rectangle, so the cast yields an item.
        auto *backdrop = qobject_cast<QQuickItem *>(made.get());
        backdrop->setParentItem(window->contentItem());
        auto *item = made->findChild<QQuickItem *>(QStringLiteral("control"));
        QVERIFY(item);
        // A standard control draws its state in its indicator; ours are the indicator.
        QQuickItem *drawn = item->property("indicator").value<QQuickItem *>();
        if (!drawn)
            drawn = item;
        const QColor surface = Theme::shared().surface();
        // The midpoint of the drawn part's left edge, in window coordinates.
        const QPointF left = drawn->mapToScene(QPointF(0, drawn->height() / 2));
        // Samples the pixel at the edge and the one right of it, and keeps the higher contrast
        // against the surface. The starting value of 1 is the ratio of a colour against itself.
        const auto edgeContrast = [&] {
            const QImage shot = window->grabWindow();
            double best = 1;
            for (int dx = 0; dx < 2; ++dx)
                best = std::max(best, Theme::contrast(shot.pixelColor(int(left.x()) + dx, int(left.y())), surface));
            return best;
        };
        // The on animation ends on the full contrast.
        double best = 1;
        // Polls until the edge reaches 3:1; a failure prints the last ratio found, for example
        // "2.41:1".
        QTRY_VERIFY2((best = edgeContrast()) >= 3.0, qPrintable(QStringLiteral("%1:1").arg(best, 0, 'f', 2)));
    }

    // A scroll bar is drawn only while its view has something to scroll,
    // whichever policy the view asks for: the library grid (a list with its
    // own bar) and the Capsules tab (a scroll view) ask for one always on.
    void scrollBarShowsOnlyWhenTheContentScrolls_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("policy");
        // Each row is 20 px high in a 200 px view, so 3 rows (60 px) fit and 40 rows (800 px) must
        // scroll.
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("drawn");
        // %1 takes the row count and %2 the policy name. The bar is marked active, so a hidden bar
        // in rows that fit cannot be put down to idleness.
        const QString list =
            QStringLiteral("ListView { z: 100; width: 200; height: 200; model: %1\n"
                           "  delegate: Rectangle { width: 200; height: 20; color: \"white\" }\n"
                           "  ScrollBar.vertical: ScrollBar { objectName: \"bar\"; policy: ScrollBar.%2; active: true } }");
        // The scroll view gets the policy through its attached vertical bar; its content is a
        // Column filled by a Repeater.
        const QString scrollView =
            QStringLiteral("ScrollView { z: 100; width: 200; height: 200; ScrollBar.vertical.policy: ScrollBar.%2\n"
                           "  Column { Repeater { model: %1; Rectangle { width: 200; height: 20; color: \"white\" } } } }");
        QTest::newRow("list, always on, all rows fit") << list << "AlwaysOn" << 3 << false;
        QTest::newRow("list, always on, rows to scroll") << list << "AlwaysOn" << 40 << true;
        QTest::newRow("list, as needed, all rows fit") << list << "AsNeeded" << 3 << false;
        QTest::newRow("scroll view, always on, all rows fit") << scrollView << "AlwaysOn" << 3 << false;
        QTest::newRow("scroll view, always on, rows to scroll") << scrollView << "AlwaysOn" << 40 << true;
    }

    void scrollBarShowsOnlyWhenTheContentScrolls()
    {
        QFETCH(QString, view);
        QFETCH(QString, policy);
        QFETCH(int, rows);
        QFETCH(bool, drawn);
        QQmlComponent component(engine.get());
        // The first arg fills %1 with the row count; the second then fills %2 with the policy.
        component.setData((QStringLiteral("import QtQuick\nimport QtQuick.Controls\n") + view.arg(rows).arg(policy)).toUtf8(), QUrl());
        std::unique_ptr<QObject> made(component.create());
        QVERIFY2(made, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(made.get());
        item->setParentItem(window->contentItem());
        // The list's own bar, or the one a scroll view makes for itself.
        QQuickItem *bar = made->findChild<QQuickItem *>(QStringLiteral("bar"));
        // Takes the first vertical ScrollBar among the view's direct child items, only while none
        // has been found.
        for (QQuickItem *child : item->childItems()) {
            if (!bar && child->inherits("QQuickScrollBar") && child->property("orientation").toInt() == Qt::Vertical)
                bar = child;
        }
        QVERIFY(bar);
        // A bar counts as drawn only if it is visible and its thumb exists with an opacity above
        // zero; a visible bar whose thumb has faded counts as hidden.
        const auto shown = [bar] {
            auto *thumb = bar->property("contentItem").value<QQuickItem *>();
            return bar->isVisible() && thumb && thumb->opacity() > 0;
        };
        QTRY_COMPARE(shown(), drawn);
    }

    void destructiveDialogButtonTakesTheDangerColour()
    {
        // The gallery's button with this name is expected to carry its own destructive flag.
        QObject *button = named("destructive");
        QVERIFY(button->property("destructive").toBool());
        QQuickItem *background = button->property("background").value<QQuickItem *>();
        // Only the RGB values are compared; alpha is ignored.
        QCOMPARE(background->property("color").value<QColor>().rgb(), Theme::shared().danger().rgb());
    }
};

// Generates main for this test class; the moc include is needed because the Q_OBJECT class lives
// in this .cpp file.
QTEST_MAIN(TestStyle)
#include "tst_Style.moc"
