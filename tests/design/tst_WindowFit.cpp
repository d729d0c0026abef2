/*
 * Checks how WindowFit sizes and places windows and sheets, first with fixed geometry and then
 * with a real window. The first four tests call static WindowFit functions: room shrinks an
 * available area by the frame estimate, fitted caps a wanted size to a room, clearPlace chooses
 * where a sheet goes beside a region, and placed moves a frame back inside an area. The last test
 * declares WindowSizing inside a QML Window and shows it on the actual screen, so that test
 * depends on the screen the run happens on.
 */
#include "design/WindowFit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)

using namespace brisolt;

// How big windows and sheets open on the screens people have, and that a
// window kept at a size from a larger screen comes back inside this one.
class TestWindowFit : public QObject {
    Q_OBJECT

    static std::unique_ptr<QQuickWindow> load(QQmlEngine &engine, const QByteArray &body)
    {
        QQmlComponent component(&engine);
        // Every body gets the same three imports; a body whose root is not a Window yields null.
        component.setData("import QtQuick\nimport QtQuick.Window\nimport Brisolt.Design\n" + body, QUrl());
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        if (!window)
            qWarning() << component.errorString();
        return window;
    }

private Q_SLOTS:
    // The free area of common laptop screens, a top panel taken off.
    void windowsOpenNoLargerThanTheRoom_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("opens");
        // A 1024×768 screen with a 32 px top panel leaves 1024×736 starting at y 32.
        const QRect small(0, 32, 1024, 736);
        const QRect wide(0, 32, 1366, 736);
        // The rows show the frame estimate taking 16 px of width and 48 of height: 1100×720 is
        // capped to 1008×688.
        QTest::newRow("library, 1024x768") << small << QSize(1100, 720) << QSize(1024 - 16, 736 - 48);
        // 1366 − 16 = 1350 leaves room for the full 1100 width, while the height is still capped
        // at 688.
        QTest::newRow("library, 1366x768") << wide << QSize(1100, 720) << QSize(1100, 736 - 48);
        QTest::newRow("detail sheet, 1366x768") << wide << QSize(880, 900) << QSize(880, 736 - 48);
        QTest::newRow("settings, 1366x768") << wide << QSize(760, 640) << QSize(760, 640);
        QTest::newRow("on a large screen, as designed") << QRect(0, 0, 2560, 1440) << QSize(880, 900) << QSize(880, 900);
        // Once the frame is taken off, a 10×10 area has no room left, and the size is clamped to
        // 1×1 rather than zero.
        QTest::newRow("no room at all, still a window") << QRect(0, 0, 10, 10) << QSize(880, 900) << QSize(1, 1);
    }

    void windowsOpenNoLargerThanTheRoom()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, wanted);
        QFETCH(QSize, opens);
        QCOMPARE(WindowFit::fitted(wanted, WindowFit::room(available, WindowFit::kFrameEstimate)), opens);
    }

    void sheetsKeepAMarginInTheirWindow()
    {
        // A margin of 16 on each side: the 620 px height leaves 588, and 960 leaves 928, which is
        // wide enough for 560.
        QCOMPARE(WindowFit::fitted(QSizeF(560, 680), QSizeF(960, 620), 16), QSizeF(560, 588));
        QCOMPARE(WindowFit::fitted(QSizeF(560, 680), QSizeF(1400, 900), 16), QSizeF(560, 680));
    }

    // A sheet over the library window of a 1024x768 screen, and the capture
    // card floating at the screen's bottom-right corner.
    void sheetsOpenClearOfWhatFloatsAbove_data()
    {
        QTest::addColumn<QRegion>("above");
        QTest::addColumn<QPoint>("placed");
        // Centred in the area: x = 8 + (1008 − 440) / 2 = 292 and y = 72 + (688 − 380) / 2 = 226.
        QTest::newRow("nothing above: in the middle") << QRegion() << QPoint(292, 226);
        // The centred sheet spans x 292–732 and y 226–606, so a card starting at x 900 does not
        // touch it.
        QTest::newRow("the card elsewhere: in the middle") << QRegion(900, 600, 100, 100) << QPoint(292, 226);
        // The card's left edge at 690 overlaps the centred sheet, so the sheet moves left to end 8
        // px before the card: x = 242, with y unchanged.
        QTest::newRow("the card over the middle's corner: just left of it") << QRegion(690, 292, 312, 460) << QPoint(690 - 8 - 440, 226);
        // When every spot is covered, the sheet falls back to the centre.
        QTest::newRow("no room beside it: in the middle") << QRegion(0, 0, 1024, 768) << QPoint(292, 226);
    }

    void sheetsOpenClearOfWhatFloatsAbove()
    {
        QFETCH(QRegion, above);
        QFETCH(QPoint, placed);
        QCOMPARE(WindowFit::clearPlace(QRect(8, 72, 1008, 688), QSize(440, 380), above, 8), placed);
    }

    void framesSpillingOverAnEdgeAreMovedIn_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("inside stays") << QRect(100, 100, 500, 400) << QRect(100, 100, 500, 400);
        // The area ends at x 1024 and y 768. A 500-wide frame is therefore moved to x 524, a
        // 400-high frame to y 368, and a frame above the panel down to y 32.
        QTest::newRow("past the right edge") << QRect(700, 100, 500, 400) << QRect(524, 100, 500, 400);
        QTest::newRow("past the bottom") << QRect(100, 600, 500, 400) << QRect(100, 368, 500, 400);
        QTest::newRow("above, under the panel") << QRect(100, 0, 500, 400) << QRect(100, 32, 500, 400);
        // A frame bigger than the area keeps its size; only its top-left is clamped to (0, 32).
        QTest::newRow("larger than the area keeps its top-left in it") << QRect(-50, 0, 1200, 900) << QRect(0, 32, 1200, 900);
    }

    void framesSpillingOverAnEdgeAreMovedIn()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, placed);
        QCOMPARE(WindowFit::placed(frame, QRect(0, 32, 1024, 736)), placed);
    }

    // Declared in a window: opens it at its size where the screen has room,
    // keeps its minimum, and a size kept from a larger screen is shrunk when
    // the window shows, the whole frame then inside the screen.
    void theWindowComesUpInsideItsScreen()
    {
        QQmlEngine engine;
        std::unique_ptr<QQuickWindow> window = load(engine,
                                                    "Window { WindowSizing { preferredSize: Qt.size(880, 900); "
                                                    "minimumSize: Qt.size(800, 800) } }");
        QVERIFY(window);
        // The preferred size is applied as soon as the window loads.
        QCOMPARE(window->size(), QSize(880, 900));
        QCOMPARE(window->minimumSize(), QSize(800, 800));

        const QRect available = window->screen()->availableGeometry();
        // Grows the window 600×400 past the screen's free area and offsets it, like a size kept
        // from a larger screen.
        window->resize(available.size() + QSize(600, 400));
        window->setPosition(available.topLeft() + QPoint(200, 100));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Polls until the whole frame fits inside the available area; a failure prints the frame's
        // position and size.
        QTRY_VERIFY2(available.contains(window->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(window->frameGeometry().x())
                                    .arg(window->frameGeometry().y())
                                    .arg(window->frameGeometry().width())
                                    .arg(window->frameGeometry().height())));
        // Shrinking to fit must still respect the 800×800 minimum.
        QVERIFY(window->width() >= 800 && window->height() >= 800);
    }
};

QTEST_MAIN(TestWindowFit)
#include "tst_WindowFit.moc"
