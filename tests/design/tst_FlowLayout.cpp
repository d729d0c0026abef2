/*
 * Checks the flow layout at two levels: the pure helpers Flow::sizeThatFits and Flow::place, fed
 * sizes and a spacing of 6, and the QML FlowLayout item, which wraps its children into rows once a
 * window polishes it. Data rows pair child sizes and an optional width with the size the helper
 * must report, and the item test then checks the same arithmetic on real child positions and the
 * item's own size.
 */
#include "design/FlowLayout.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)

using namespace brisolt;

class TestFlowLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizing_data()
    {
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<qreal>("width"); // < 0: no width proposed
        QTest::addColumn<QSizeF>("expected");

        QTest::newRow("nothing") << QList<QSizeF>{} << 100.0 << QSizeF(0, 0);
        // Side by side the row is 40 + 6 + 50 = 96 wide, and its height is the taller child's 20.
        QTest::newRow("one row") << QList<QSizeF>{{40, 20}, {50, 10}} << 100.0 << QSizeF(96, 20);
        // 40 + 6 + 54 is exactly 100, so a row that only just reaches the width does not wrap.
        QTest::newRow("exact fit stays") << QList<QSizeF>{{40, 20}, {54, 10}} << 100.0 << QSizeF(100, 20);
        // 40 + 6 + 55 = 101 exceeds 100, so 55 starts a second row: width is the wider row's 55
        // and height 20 + 6 + 10 = 36.
        QTest::newRow("wraps") << QList<QSizeF>{{40, 20}, {55, 10}} << 100.0 << QSizeF(55, 36);
        // A child wider than the width still gets a row of its own, so the reported width may
        // exceed the proposal: 150, with height 20 + 6 + 20 = 46.
        QTest::newRow("wider than width") << QList<QSizeF>{{150, 20}, {30, 20}} << 100.0 << QSizeF(150, 46);
        // With no width nothing wraps: 40 + 6 + 55 + 6 + 80 = 187 wide and 30 high.
        QTest::newRow("no width, one row") << QList<QSizeF>{{40, 20}, {55, 30}, {80, 10}} << -1.0 << QSizeF(187, 30);
    }

    void sizing()
    {
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(qreal, width);
        QFETCH(QSizeF, expected);
        // A negative column value becomes nullopt, the "no width proposed" case.
        const std::optional<qreal> proposed = width < 0 ? std::nullopt : std::optional<qreal>(width);
        QCOMPARE(Flow::sizeThatFits(sizes, proposed, 6), expected);
    }

    // Rows are top-aligned; the next one starts below the tallest plus the spacing.
    void placing()
    {
        const QList<QSizeF> sizes{{40, 20}, {50, 30}, {30, 10}, {120, 10}};
        // Traced in a 100-wide rect at x 10: 40 sits at 10 and 50 at 10 + 40 + 6 = 56, ending at
        // 106 inside 110; 30 would start at 112, so it wraps to y 5 + 30 + 6 = 41; 120 cannot
        // follow it and wraps to 41 + 10 + 6 = 57.
        const QList<QPointF> at = Flow::place(QRectF(10, 5, 100, 200), sizes, 6);
        QCOMPARE(at, (QList<QPointF>{{10, 5}, {56, 5}, {10, 41}, {10, 57}}));
    }

    // The QML item lays its children out and reports the rows' height.
    void item()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Brisolt.Design
            Item {
                property alias flow: flow
                property alias single: single
                FlowLayout {
                    id: flow
                    width: 100
                    Rectangle { implicitWidth: 40; implicitHeight: 20 }
                    Rectangle { implicitWidth: 55; implicitHeight: 10 }
                    Rectangle { visible: false; implicitWidth: 5; implicitHeight: 5 }
                }
                FlowLayout {
                    id: single
                    Rectangle { implicitWidth: 40; implicitHeight: 20 }
                    Rectangle { implicitWidth: 55; implicitHeight: 10 }
                }
            })",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // Layout happens in the polish pass of a window.
        QQuickWindow window;
        qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *flow = root->property("flow").value<QQuickItem *>();
        auto *single = root->property("single").value<QQuickItem *>();
        // QTRY because the polish runs after show, not during it; 36 is the 20-high row, the
        // spacing and the 10-high row.
        QTRY_COMPARE(flow->implicitHeight(), 36.0);
        QCOMPARE(flow->childItems().at(1)->position(), QPointF(0, 26));
        // Given no width, the second item keeps both children on one row and sizes itself to them:
        // 40 + 6 + 55 = 101 by 20.
        QTRY_COMPARE(single->width(), 101.0);
        QCOMPARE(single->height(), 20.0);
        QCOMPARE(single->childItems().at(1)->position(), QPointF(46, 0));

        // A child that grows moves the ones after it.
        flow->childItems().at(0)->setImplicitWidth(20);
        // At 20 wide the first child leaves room: 20 + 6 + 55 = 81 fits in 100, so both share one
        // 20-high row and the second moves to x 26.
        QTRY_COMPARE(flow->implicitHeight(), 20.0);
        QCOMPARE(flow->childItems().at(1)->position(), QPointF(26, 0));
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_FlowLayout.moc"
