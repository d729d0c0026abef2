#include "design/DesignMetrics.h"
#include "design/DotGridBackground.h"

#include <QPainter>
#include <QQuickWindow>
#include <QtTest>
#include <cmath>
#include <numbers>

using namespace brisolt;

class TestDotGridBackground : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clearingStaysEmptyAndFieldStaysFaint_data()
    {
        QTest::addColumn<int>("context");
        QTest::addColumn<double>("width");
        QTest::newRow("home") << int(DesignMetrics::Home) << 1100.0;
        QTest::newRow("section") << int(DesignMetrics::Section) << 800.0;
        QTest::newRow("empty narrow") << int(DesignMetrics::Empty) << 300.0;
    }

    void clearingStaysEmptyAndFieldStaysFaint()
    {
        QFETCH(int, context);
        QFETCH(double, width);
        const double height = DesignMetrics::heroHeight(context);
        const DotGridBackground::Params params{DesignMetrics::heroSpacing(context), DesignMetrics::heroClearRadius(context),
                                               DesignMetrics::heroSoftRadius(context)};
        for (double t : {0.0, 1.3, 4.49, 17.9, 8.7e8}) {
            const auto dots = DotGridBackground::dots(width, height, t, params);
            QVERIFY(!dots.empty());
            const double cx = width * 0.5 + 4 * std::sin(0.18 * t);
            for (const auto &dot : dots) {
                QVERIFY(std::hypot(dot.centre.x() - cx, dot.centre.y() - height / 2) >= params.clearRadius);
                QVERIFY(dot.opacity > 0.001 && dot.opacity <= 0.14 + 1e-12);
            }
            const size_t grid = size_t(int(width / params.spacing) + 2) * size_t(int(height / params.spacing) + 2);
            QVERIFY(dots.size() < grid);
        }
    }

    void fullBreathAtTheSoftRadiusIsTheCeiling()
    {
        // At d = softRadius fade-in has reached 1 and fade-out not started.
        QCOMPARE(DotGridBackground::opacityAt(200, 130, 350, 70, 200, 1.0), 0.14);
        // And the breath at sin(0.35 t) = 1 is exactly 1.
        const double t = (std::numbers::pi / 2) / 0.35;
        QVERIFY(std::abs(0.85 + 0.15 * std::sin(0.35 * t) - 1.0) < 1e-12);
        QCOMPARE(DotGridBackground::opacityAt(70, 130, 350, 70, 200, 1.0), 0.0);
        QVERIFY(DotGridBackground::opacityAt(135, 130, 350, 70, 200, 1.0) < 0.14);
    }

    // Each dot is a stamped picture of one circle (traced at a fractional
    // scale): the frame must look as if every dot's circle were filled at
    // its opacity, at the scales screens use, in both themes' colours.
    void stampedDotsLookLikeFilledCircles_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QColor>("color");
        QTest::newRow("1x, light text") << 1.0 << QColor(Qt::white);
        QTest::newRow("2x, dark text") << 2.0 << QColor(0x1d, 0x1d, 0x1f);
        QTest::newRow("1.5x, translucent") << 1.5 << QColor(40, 80, 120, 200);
        QTest::newRow("2x, translucent") << 2.0 << QColor(40, 80, 120, 200);
    }

    void stampedDotsLookLikeFilledCircles()
    {
        QFETCH(qreal, scale);
        QFETCH(QColor, color);
        const QSizeF size(500, DesignMetrics::heroHeight(DesignMetrics::Home));
        const double t = 12.5;
        DotGridBackground field;
        field.setSize(size);
        field.setColor(color);
        field.setTimeSource([t] { return t; });
        auto canvas = [&] {
            QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            return image;
        };
        QImage stamped = canvas();
        {
            QPainter p(&stamped);
            field.paint(&p);
            field.paint(&p); // the picture is kept between frames
        }
        QImage traced = canvas();
        {
            QPainter p(&traced);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            const DotGridBackground::Params params{14, 70, 200};
            for (int frame = 0; frame < 2; ++frame) {
                for (const auto &dot : DotGridBackground::dots(size.width(), size.height(), t, params)) {
                    QColor c = color;
                    c.setAlphaF(float(color.alphaF() * dot.opacity));
                    p.setBrush(c);
                    p.drawEllipse(QRectF(dot.centre.x() - 1, dot.centre.y() - 1, 2, 2));
                }
            }
        }
        int worst = 0;
        qsizetype inked = 0;
        for (int y = 0; y < traced.height(); ++y) {
            for (int x = 0; x < traced.width(); ++x) {
                const QRgb a = stamped.pixel(x, y), b = traced.pixel(x, y);
                inked += qAlpha(b) > 0;
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                                  std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        QVERIFY(inked > 1000);
        // Within rounding of an 8-bit channel, twice over.
        QVERIFY2(worst <= 4, qPrintable(QStringLiteral("a channel differs by %1").arg(worst)));
    }

    // Frames are drawn only while someone can see them.
    void drawsOnlyWhileSeen()
    {
        QQuickWindow window;
        window.resize(200, 120);
        DotGridBackground field(window.contentItem());
        field.setSize(QSizeF(200, 120));
        QVERIFY(!field.isAnimating()); // window not shown yet
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(field.isAnimating());

        field.setVisible(false);
        QVERIFY(!field.isAnimating());
        field.setVisible(true);
        QVERIFY(field.isAnimating());

        window.showMinimized();
        QTRY_VERIFY(!field.isAnimating());
        window.showNormal();
        QTRY_VERIFY(field.isAnimating());

        window.hide();
        QVERIFY(!field.isAnimating());
        window.show();
        QVERIFY(field.isAnimating());
    }

    // Held at one moment, as a test reading a window holds it, the field
    // draws no more frames, so the window comes to rest; they come again as
    // soon as its clock moves.
    void aClockHeldStillDrawsNoFrames()
    {
        QQuickWindow window;
        window.resize(200, 120);
        DotGridBackground field(window.contentItem());
        field.setSize(QSizeF(200, 120));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        int asked = 0;
        double t = 12.5;
        field.setTimeSource([&] {
            ++asked;
            return t;
        });
        QTRY_VERIFY(!frames.isEmpty()); // the moment it is held at
        // Past a few ticks, anything asked before the clock was held is drawn.
        asked = 0;
        QTRY_VERIFY(asked >= 5);
        frames.clear();
        asked = 0;
        QTRY_VERIFY(asked >= 10); // the field's ticks go on
        QCOMPARE(frames.count(), 0);

        t = 13.0;
        QTRY_VERIFY(!frames.isEmpty());
    }

    // A field scrolled out of a clipping view, or past the window's edge,
    // draws nothing until it comes back.
    void restsWhileScrolledOutOfSight()
    {
        QQuickWindow window;
        window.resize(200, 120);
        QQuickItem viewport(window.contentItem());
        viewport.setClip(true);
        viewport.setSize(QSizeF(200, 100));
        QQuickItem content(&viewport);
        DotGridBackground field(&content);
        field.setSize(QSizeF(200, 80));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(field.isAnimating());

        content.setY(-70); // 10 points still showing
        QVERIFY(field.isAnimating());
        content.setY(-80);
        QVERIFY(!field.isAnimating());
        content.setY(0);
        QVERIFY(field.isAnimating());

        viewport.setClip(false);
        viewport.setY(120); // below the window's bottom edge
        QVERIFY(!field.isAnimating());
    }
};

QTEST_MAIN(TestDotGridBackground)
#include "tst_DotGridBackground.moc"
