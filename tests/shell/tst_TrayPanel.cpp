#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"

#include "FakeTrayHost.h"
#include "GalleryShots.h"
#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QPainter>
#include <QQuickItem>
#include <QSystemTrayIcon>
#include <QtTest>
#include <cmath>

using namespace brisolt;

// The tray panel as the program builds it: the controller's model, the
// panel window of the program's scenes, and the shared library store.
class TestTrayPanel : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    static QList<QQuickItem *> tiles(QQuickWindow *panel)
    {
        QList<QQuickItem *> out;
        auto *grid = panel->findChild<QQuickItem *>(QStringLiteral("trayPanelRecentGrid"));
        if (!grid)
            return out;
        for (QQuickItem *item : grid->childItems())
            if (item->objectName() == QStringLiteral("menuThumbnail"))
                out << item;
        std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) {
            const QPointF pa = a->mapToScene({}), pb = b->mapToScene({});
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return out;
    }

    Screenshot *addShot(int n)
    {
        // A real picture, so the tiles show what they would.
        const QString file = env.path(QStringLiteral("shot-%1.png").arg(n));
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(40 + n * 70, 140, 210));
        image.save(file);
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date{1000.0 + n});
        Library::context().insert(shot);
        return shot;
    }

private Q_SLOTS:
    void panelShowsTheLibraryAndOpensTheWindow()
    {
        PreferencesService::shared().setHasCompletedOnboarding(true);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        AppController &controller = program.controller;
        QQuickWindow *panel = program.window("panel");
        QQuickWindow *library = program.window("library");
        QVERIFY(panel && library);

        QList<Screenshot *> shots;
        for (int i = 0; i < 3; ++i)
            shots << addShot(i);
        QVERIFY(Library::context().save());

        library->hide();
        controller.openTrayPanel();
        QVERIFY(panel->isVisible());
        auto *count = panel->findChild<QQuickItem *>(QStringLiteral("trayPanelCount"));
        QVERIFY(count);
        QCOMPARE(count->property("text").toString(), QStringLiteral("3 screenshots"));

        // Three shots fill three cells in reading order; the fourth, bottom
        // right, is a placeholder.
        QList<QQuickItem *> cells = tiles(panel);
        QCOMPARE(cells.size(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(cells[i]->property("fileURL").toUrl(), shots[2 - i]->fileURL());
        QVERIFY(!cells[3]->property("hasShot").toBool());

        // A shot arriving while the panel is open shows at once.
        shots << addShot(3);
        QVERIFY(Library::context().save());
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("4 screenshots"));
        cells = tiles(panel);
        QCOMPARE(cells[0]->property("fileURL").toUrl(), shots[3]->fileURL());
        QVERIFY(cells[3]->property("hasShot").toBool());
        // `./dev gallery` runs this offscreen: on a display the panel would
        // close as the picture is taken, since it closes when it loses focus.
        test::saveGalleryShots(panel, QStringLiteral("tray-panel"), [] {});
        QVERIFY(panel->isVisible());

        // A tile opens the library window, not the shot, and the panel closes.
        QVERIFY(QMetaObject::invokeMethod(cells[0], "clicked"));
        QTRY_VERIFY(library->isVisible());
        QVERIFY(!panel->isVisible());

        // With the last shot gone the grid and its divider go too.
        controller.openTrayPanel();
        for (Screenshot *shot : shots)
            Library::context().remove(shot);
        QVERIFY(Library::context().save());
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("0 screenshots"));
        auto *grid = panel->findChild<QQuickItem *>(QStringLiteral("trayPanelRecentGrid"));
        QVERIFY(grid && !grid->isVisible());
        QCOMPARE(panel->height(), qRound(panel->findChild<QQuickItem *>(QStringLiteral("trayPanelContent"))->implicitHeight()));
    }

    // Escape closes the panel; the header's logo keeps its proportions.
    void panelHeaderAndEscape()
    {
        PreferencesService::shared().setHasCompletedOnboarding(true);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *panel = program.window("panel");
        program.controller.openTrayPanel();
        QVERIFY(QTest::qWaitForWindowActive(panel));

        auto *logo = panel->findChild<QQuickItem *>(QStringLiteral("trayPanelLogo"));
        QVERIFY(logo);
        const QImage shot = panel->grabWindow();
        const QRect frame = logo->mapRectToScene(QRectF(0, 0, logo->width(), logo->height())).toAlignedRect();
        QCOMPARE(frame.size(), QSize(22, 22));
        // Beside the logo lies the bare panel; the logo is what differs from it.
        const QColor panelColor = shot.pixelColor(frame.left() - 4, frame.center().y());
        QRect ink;
        for (int y = frame.top(); y <= frame.bottom(); ++y) {
            for (int x = frame.left(); x <= frame.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - panelColor.red()) + std::abs(c.green() - panelColor.green()) + std::abs(c.blue() - panelColor.blue())
                    > 60)
                    ink |= QRect(x, y, 1, 1);
            }
        }
        // The brand pill is a little more than twice as wide as it is tall.
        QVERIFY2(ink.width() >= 2 * ink.height() && ink.width() >= 20,
                 qPrintable(QStringLiteral("logo drawn %1x%2").arg(ink.width()).arg(ink.height())));

        QTest::keyClick(panel, Qt::Key_Escape);
        QTRY_VERIFY(!panel->isVisible());
    }

    void trayGlyphReadsOnAnyPanel_data()
    {
        QTest::addColumn<QColor>("panelColor");
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("light grey") << QColor(0xf0, 0xf0, 0xf0);
        QTest::newRow("mid grey") << QColor(0x80, 0x80, 0x80);
        QTest::newRow("dark grey") << QColor(0x30, 0x30, 0x30);
        QTest::newRow("black") << QColor(Qt::black);
    }
    // Light panels and dark ones: a good share of the icon stands out at
    // 3:1 or more, enough to trace its whole shape.
    void trayGlyphReadsOnAnyPanel()
    {
        QFETCH(QColor, panelColor);
        bool fromArtwork = false;
        const QIcon icon = TrayIcon::glyph(&fromArtwork);
        QVERIFY(fromArtwork);
        const QImage glyph = icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(glyph.size(), QSize(22, 22));
        QImage onPanel(glyph.size(), QImage::Format_ARGB32);
        onPanel.fill(panelColor);
        QPainter(&onPanel).drawImage(0, 0, glyph);
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double panelLuminance = luminance(panelColor);
        int ink = 0;
        int standingOut = 0;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                if (qAlpha(glyph.pixel(x, y)) < 128)
                    continue;
                ++ink;
                const double l = luminance(onPanel.pixelColor(x, y));
                if ((std::max(l, panelLuminance) + 0.05) / (std::min(l, panelLuminance) + 0.05) >= 3.0)
                    ++standingOut;
            }
        }
        QVERIFY(ink > 40);
        QVERIFY2(standingOut * 4 >= ink, qPrintable(QStringLiteral("%1 of %2 pixels at 3:1").arg(standingOut).arg(ink)));
    }

    // A tray that starts after the program gets the icon: at once when the
    // desktop says something changed, else when the program looks again.
    void iconAppearsWithALateTray_data()
    {
        QTest::addColumn<bool>("hinted");
        QTest::newRow("the desktop says so") << true;
        QTest::newRow("found by looking again") << false;
    }
    void iconAppearsWithALateTray()
    {
        QFETCH(bool, hinted);
        test::RecordingLogSink log;
        ProgramLaunchSteps steps;
        AppController controller(PreferencesService::shared(), steps);
        test::FakeTrayHost host;
        TrayIcon tray(controller, host);
        QVERIFY(!tray.available());
        QVERIFY(!tray.findChild<QSystemTrayIcon *>());
        QVERIFY(log.contains(QStringLiteral("no system tray on this desktop")));

        QSignalSpy appeared(&tray, &TrayIcon::availableChanged);
        host.available = true;
        if (hinted) {
            Q_EMIT host.mayHaveChanged();
            QVERIFY(tray.available());
        }
        QTRY_VERIFY_WITH_TIMEOUT(tray.available(), 20000);
        QCOMPARE(appeared.count(), 1);
        auto *icon = tray.findChild<QSystemTrayIcon *>();
        QVERIFY(icon && icon->isVisible());
        QVERIFY(log.contains(QStringLiteral("a system tray appeared")));

        // The icon opens the panel, and nobody looks for a tray any more.
        QSignalSpy opened(&controller, &AppController::trayPanelRequested);
        Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(opened.count(), 1);
        const int looks = host.looks;
        Q_EMIT host.mayHaveChanged();
        QCOMPARE(host.looks, looks);
        QCOMPARE(tray.findChildren<QSystemTrayIcon *>().size(), 1);
    }
};

QTEST_MAIN(TestTrayPanel)
#include "tst_TrayPanel.moc"
