/*
 * Loads the design gallery QML page into a window before every test and checks the shared design
 * components on it. The checks cover theme colours in both schemes, button, switch and surface
 * behaviour, and fixed DesignMetrics values. A message handler installed once collects every
 * message above debug and info level. cleanup fails the test if any such message appeared while
 * the page was up or being torn down. Items are found by objectName through a depth-first search
 * of the visual tree.
 */
#include "app/PreferencesService.h"
#include "design/DesignMetrics.h"
#include "design/Theme.h"

#include "GalleryShots.h"
#include "TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Links the statically built design QML module so its types resolve when the gallery loads.
Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)

using namespace brisolt;

namespace {

QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

// Records warnings, criticals and fatals, then passes every message on to the handler it replaced.
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

class TestDesignComponents : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *page = nullptr;

    // Depth-first search over visual children; returns the first item whose objectName matches, or
    // nullptr.
    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *hit = find(child, name))
                return hit;
        return nullptr;
    }

    // qFatal ends the process when the name is missing, so callers use the result without null
    // checks.
    QQuickItem *item(const char *name) const
    {
        QQuickItem *found = find(page, QLatin1String(name));
        if (!found)
            qFatal("no item %s", name);
        return found;
    }

    // Creates a new engine each time, with qrc:/ as an import path. The window is sized to the
    // page before it is shown, and the test waits until the window is exposed.
    void showGallery()
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine.get(), QUrl::fromLocalFile(QStringLiteral(BRISOLT_GALLERY_QML)));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        page = qobject_cast<QQuickItem *>(component.create());
        QVERIFY(page);
        window = std::make_unique<QQuickWindow>();
        window->resize(int(page->width()), int(page->height()));
        page->setParentItem(window->contentItem());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

private Q_SLOTS:
    void initTestCase() { g_previous = qInstallMessageHandler(recordWarnings); }

    void init()
    {
        g_warnings.clear();
        showGallery();
    }

    // Deletes the page before the window and engine it depends on, then fails if any warning
    // appeared during the test or the teardown.
    void cleanup()
    {
        delete page;
        page = nullptr;
        window.reset();
        engine.reset();
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    void everyComponentLoadsInBothSchemes_data()
    {
        QTest::addColumn<int>("appearance");
        QTest::newRow("dark") << int(PreferencesService::Appearance::Dark);
        QTest::newRow("light") << int(PreferencesService::Appearance::Light);
    }

    void everyComponentLoadsInBothSchemes()
    {
        QFETCH(int, appearance);
        // Changing the shared preferences switches Theme::shared, which is checked right after.
        PreferencesService::shared().setAppearance(PreferencesService::Appearance(appearance));
        QCOMPARE(Theme::shared().isDark(), appearance == int(PreferencesService::Appearance::Dark));
        // The colour transitions end on the scheme's colours.
        QTRY_COMPARE(window->grabWindow().pixelColor(5, 5).rgb(), Theme::shared().appBackground().rgb());
        QTRY_COMPARE(item("brandSwatch")->property("color").value<QColor>(), Theme::shared().brand());
        // When BRISOLT_GALLERY_OUT is set, also saves a settled grab per scheme, named with that
        // prefix, "-" and the row tag, for example "-dark.png".
        if (const QByteArray out = qgetenv("BRISOLT_GALLERY_OUT"); !out.isEmpty()) {
            test::waitUntilSettled(window.get());
            window->grabWindow().save(QString::fromLocal8Bit(out) + QLatin1Char('-') + QLatin1String(QTest::currentDataTag()) + ".png");
        }
        // Back to dark, so later tests start from the same scheme.
        PreferencesService::shared().setAppearance(PreferencesService::Appearance::Dark);
    }

    void disabledPrimaryButtonStillFires()
    {
        // Each button is pressed at its centre, seen as down, then released.
        for (const char *name : {"primary", "disabledPrimary"}) {
            QQuickItem *button = item(name);
            const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
            QTest::mousePress(window.get(), Qt::LeftButton, {}, centre);
            QTRY_VERIFY(button->property("down").toBool());
            QTest::mouseRelease(window.get(), Qt::LeftButton, {}, centre);
        }
        // One click each, the disabled button's included.
        QCOMPARE(page->property("primaryClicks").toInt(), 1);
        QCOMPARE(page->property("disabledClicks").toInt(), 1);
        // Only the look differs: a muted fill and no border.
        QQuickItem *disabled = item("disabledPrimary");
        QCOMPARE(disabled->property("fillColor").value<QColor>(), Theme::shared().surfaceElevated());
        QCOMPARE(disabled->property("borderColor").value<QColor>().alpha(), 0);
        QCOMPARE(item("primary")->property("fillColor").value<QColor>(), Theme::shared().brand());
    }

    void signInButtonHasFixedWidth()
    {
        QCOMPARE(item("signIn")->width(), 240.0);
        QCOMPARE(item("signIn")->property("leftPadding").toReal(), 0.0);
    }

    void layoutTables()
    {
        QQuickItem *panel = item("panel");
        QCOMPARE(panel->width(), 800.0);
        const QMarginsF insets = DesignMetrics::panelInsets(DesignMetrics::Standard);
        QCOMPARE(insets, QMarginsF(48, 48, 48, 32));
        QCOMPARE(DesignMetrics::panelInsets(DesignMetrics::Airy), QMarginsF(48, 64, 48, 48));
        QQuickItem *dots = item("dots");
        QTRY_COMPARE(dots->width(), 5 * 6 + 18 + 4 * 8.0);
        const auto dotItems = dots->childItems();
        QCOMPARE(dotItems.at(2)->width(), 24.0);
        QCOMPARE(item("smallTile")->width(), 32.0);
        QCOMPARE(DesignMetrics::iconTileRadius(DesignMetrics::TileLarge), 8.0);
        QCOMPARE(DesignMetrics::heroHeight(DesignMetrics::Empty), 320.0);
        QCOMPARE(item("sectionHero")->height(), 200.0);
    }

    void switchFlipsOnClick()
    {
        QQuickItem *sw = item("switch");
        // The switch starts on; each click flips it, checked straight after mouseClick returns.
        QVERIFY(sw->property("isOn").toBool());
        const QPoint centre = sw->mapToScene(QPointF(sw->width() / 2, sw->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
        QVERIFY(!sw->property("isOn").toBool());
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
        QVERIFY(sw->property("isOn").toBool());
    }

    void surfaceHoverOnlyWhenInteractive()
    {
        QQuickItem *interactive = item("interactiveSurface");
        QQuickItem *selected = item("selectedSurface");
        QCOMPARE(interactive->property("fillColor").value<QColor>(), Theme::shared().glass2());
        // The corner outside the rounded shape is not part of the card. The
        // move is delivered before mouseMove() returns.
        QTest::mouseMove(window.get(), interactive->mapToScene(QPointF(1, 1)).toPoint());
        QCOMPARE(interactive->property("fillColor").value<QColor>(), Theme::shared().glass2());
        QTest::mouseMove(window.get(), interactive->mapToScene(QPointF(25, 25)).toPoint());
        QTRY_COMPARE(interactive->property("fillColor").value<QColor>(), Theme::shared().glass3());
        QTest::mouseMove(window.get(), selected->mapToScene(QPointF(30, 30)).toPoint());
        QTRY_COMPARE(interactive->property("fillColor").value<QColor>(), Theme::shared().glass2());
        QCOMPARE(selected->property("fillColor").value<QColor>(), Theme::shared().brandGlass());
    }

    void missingThumbnailShowsSymbol()
    {
        QQuickItem *thumb = item("thumbMissing");
        QTRY_COMPARE(thumb->property("status").toInt(), 2); // Failed
    }
};

// QTEST_MAIN creates a full GUI application, which the Quick window needs.
QTEST_MAIN(TestDesignComponents)
#include "tst_DesignComponents.moc"
