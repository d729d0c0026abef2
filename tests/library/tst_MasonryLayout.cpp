/*
 * Exercises MasonryLayout, which splits a width into equal columns and stacks tiles into them.
 * Each test builds a layout from a target column width and a spacing. It then checks columns() for
 * the count, width and per-column offsets, and placeSubviews() for each tile's frame, given a
 * measuring callback that receives the tile index and the column width. sizeThatFits() is checked
 * for the total size, with separate cases for degenerate proposals, zero-height tiles and tied
 * column heights.
 */
#include "library/MasonryLayout.h"

#include <QtTest>

using namespace brisolt;

class TestMasonryLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void columns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("columnWidth");
        QTest::addColumn<QList<double>>("offsets");
        // A width below the target still yields one column spanning the full 200.
        QTest::newRow("narrower than one column") << 200.0 << 260.0 << 12.0 << 1 << 200.0 << QList<double>{0};
        // The column width is what remains after the gaps, shared equally: (1000 − 2×12) / 3 =
        // 976/3. Each offset adds one column width plus one spacing.
        QTest::newRow("comfortable 1000") << 1000.0 << 260.0 << 12.0 << 3 << 976.0 / 3
                                          << QList<double>{0, 976.0 / 3 + 12, 2 * (976.0 / 3 + 12)};
        // Here (1000 − 5×8) / 6 = 160, so the offsets step by 160 + 8 = 168.
        QTest::newRow("compact 1000") << 1000.0 << 150.0 << 8.0 << 6 << 160.0 << QList<double>{0, 168, 336, 504, 672, 840};
        // (1200 − 3×12) / 4 = 291, with offsets stepping by 303.
        QTest::newRow("comfortable 1200") << 1200.0 << 260.0 << 12.0 << 4 << 291.0 << QList<double>{0, 303, 606, 909};
    }
    void columns()
    {
        QFETCH(double, width);
        QFETCH(double, target);
        QFETCH(double, spacing);
        QFETCH(int, count);
        QFETCH(double, columnWidth);
        QFETCH(QList<double>, offsets);
        const MasonryLayout layout(target, spacing);
        const auto c = layout.columns(width);
        QCOMPARE(c.count, count);
        QCOMPARE(c.width, columnWidth);
        for (int k = 0; k < count; ++k)
            QCOMPARE(c.offset(k), offsets[k]);
        // One tile per column lands on each column's offset.
        const auto frames = layout.placeSubviews(QRectF(0, 0, width, 0), count, [](qsizetype, double w) { return w; });
        for (int k = 0; k < count; ++k)
            QCOMPARE(frames[k].x(), offsets[k]);
    }

    void shortestColumnWins()
    {
        const MasonryLayout layout(260, 12);
        const double h = 100;
        const QRectF bounds(5, 7, 1000, 0);
        // With equal heights, tiles 0–2 fill the top row. Tile 3 goes to the leftmost column when
        // the bottoms tie, placed at the bounds' x of 5 and at y 7 + 100 + 12 = 119.
        const auto frames = layout.placeSubviews(bounds, 4, [h](qsizetype, double) { return h; });
        QCOMPARE(frames.size(), 4);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(frames[k].y(), 7.0);
        QCOMPARE(frames[3].x(), 5.0);
        QCOMPARE(frames[3].y(), 7 + h + 12);
        // The height is the tallest column: two tiles plus one gap, 2×100 + 12 = 212.
        QCOMPARE(layout.sizeThatFits(1000, 4, [h](qsizetype, double) { return h; }), QSizeF(1000, 2 * h + 12));
        // The proposed width sets the columns; the measured tile gets that width.
        QCOMPARE(frames[0].width(), 976.0 / 3);
    }

    void zeroHeightTileLeavesNoGap()
    {
        const MasonryLayout layout(260, 12);
        const QList<double> heights{0, 50, 60, 70};
        const auto frames = layout.placeSubviews(QRectF(0, 0, 1000, 0), 4, [&](qsizetype i, double) { return heights[i]; });
        // The second tile still finds column 0 empty: no gap, at the top.
        QCOMPARE(frames[1].x(), 0.0);
        QCOMPARE(frames[1].y(), 0.0);
        // Tile 2 also sits at the top, in an empty column, rather than below tile 1.
        QCOMPARE(frames[2].y(), 0.0);
    }

    void degenerateProposals()
    {
        const MasonryLayout layout(260, 12);
        int measured = 0;
        const auto measure = [&](qsizetype, double) {
            ++measured;
            return 10.0;
        };
        // A missing, zero or negative width gives an empty size without measuring any tile, which
        // is why measured stays 0 below.
        QCOMPARE(layout.sizeThatFits(std::nullopt, 3, measure), QSizeF(0, 0));
        QCOMPARE(layout.sizeThatFits(0, 3, measure), QSizeF(0, 0));
        QCOMPARE(layout.sizeThatFits(-5, 3, measure), QSizeF(0, 0));
        QCOMPARE(measured, 0);
        // With no tiles, the proposed width is kept and the height is zero.
        QCOMPARE(layout.sizeThatFits(500, 0, measure), QSizeF(500, 0));
        QVERIFY(layout.placeSubviews(QRectF(0, 0, 500, 0), 0, measure).isEmpty());
        // A zero width still places every tile, stacked so that the second sits at 10 + 12 = 22.
        const auto zeroWidth = layout.placeSubviews(QRectF(0, 0, 0, 0), 2, measure);
        QCOMPARE(zeroWidth.size(), 2);
        QCOMPARE(zeroWidth[1].y(), 22.0);
    }
};

QTEST_APPLESS_MAIN(TestMasonryLayout)
#include "tst_MasonryLayout.moc"
