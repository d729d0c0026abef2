#include "design/ShadowImages.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)

using namespace brisolt;

// Shadows are blurred images stretched as 9-patches: smooth (no rings), the
// stretched middle matching its neighbours (no seams), and drawn by the
// software renderer the tests and some desktops use.
class TestShadows : public QObject {
    Q_OBJECT

    static int alphaAt(const QImage &image, int x, int y) { return qAlpha(image.pixel(x, y)); }

private Q_SLOTS:
    // First, before any window: Qt Quick's image thread asks which renderer
    // draws as it takes a shadow, and when that question comes first from
    // there, a window made meanwhile on the GUI thread fell back to OpenGL
    // (and aborted without it). The shadows settle it on the GUI thread as
    // they come into being.
    void theRendererIsSettledBeforeAShadowLoads()
    {
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QString());
        QQmlEngine engine;
        const std::unique_ptr<ShadowImages> shadows(ShadowImages::create(&engine, nullptr));
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    }

    void ninePatchIsSmoothAndSeamless_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("blur");
        QTest::newRow("thumbnail, level 3") << 10 << 24;
        QTest::newRow("glass panel") << 24 << 24;
        QTest::newRow("tight") << 6 << 3;
        QTest::newRow("square, no blur") << 0 << 0;
    }

    void ninePatchIsSmoothAndSeamless()
    {
        QFETCH(int, radius);
        QFETCH(int, blur);
        const QColor color(0, 0, 0, 77);
        const QImage image = ShadowImages::render(radius, blur, color);
        const int border = ShadowImages::borderFor(radius, blur);
        QCOMPARE(image.size(), QSize(2 * border + 1, 2 * border + 1));

        // The middle is the full shadow colour, the outer corner empty.
        QVERIFY(qAbs(alphaAt(image, border, border) - color.alpha()) <= 1);
        if (blur > 0)
            QCOMPARE(alphaAt(image, 0, 0), 0);

        // From the outer edge to the middle the shadow only ever darkens:
        // stacked shapes show here as steps back and forth.
        for (int x = 1; x <= border; ++x)
            QVERIFY2(alphaAt(image, x, border) >= alphaAt(image, x - 1, border), qPrintable(QString::number(x)));

        // The stretched row and column equal their neighbours, so stretching
        // leaves no seam beside the corners.
        for (int i = 0; i < image.width(); ++i) {
            QVERIFY2(qAbs(alphaAt(image, border, i) - alphaAt(image, border - 1, i)) <= 1, qPrintable(QString::number(i)));
            QVERIFY2(qAbs(alphaAt(image, i, border) - alphaAt(image, i, border - 1)) <= 1, qPrintable(QString::number(i)));
        }
    }

    void idsAreCheckedAndBounded_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("size");
        const int side = 2 * ShadowImages::borderFor(10, 8) + 1;
        const int reach = ShadowImages::extentFor(8);
        QTest::newRow("9-patch") << QStringLiteral("10/8/4d000000") << QSize(side, side);
        QTest::newRow("exact") << QStringLiteral("10/8/4d000000/40x20") << QSize(40 + 2 * reach, 20 + 2 * reach);
        QTest::newRow("too few parts") << QStringLiteral("10/8") << QSize();
        QTest::newRow("not a number") << QStringLiteral("ten/8/4d000000") << QSize();
        QTest::newRow("short colour") << QStringLiteral("10/8/4d00") << QSize();
        QTest::newRow("negative") << QStringLiteral("-1/8/4d000000") << QSize();
        QTest::newRow("huge blur") << QStringLiteral("10/100000/4d000000") << QSize();
        QTest::newRow("huge caster") << QStringLiteral("10/8/4d000000/99999x10") << QSize();
        QTest::newRow("bad caster") << QStringLiteral("10/8/4d000000/40") << QSize();
    }

    void idsAreCheckedAndBounded()
    {
        QFETCH(QString, id);
        QFETCH(QSize, size);
        const QImage image = ShadowImages::renderId(id);
        if (size.isValid())
            QCOMPARE(image.size(), size);
        else
            QVERIFY(image.isNull());
    }

    // Made off the windows' thread, a shadow the engine no longer wants (it
    // is going away) stops at the next line of its blur.
    void aStoppedShadowEndsAtTheNextLine()
    {
        int asked = 0;
        const QImage image = ShadowImages::render(10, 24, QColor(0, 0, 0, 77), QSize(600, 400), [&asked] { return ++asked > 3; });
        QVERIFY(image.isNull());
        QVERIFY2(asked < 10, qPrintable(QString::number(asked))); // of some 500 lines
        QVERIFY(!ShadowImages::render(10, 24, QColor(0, 0, 0, 77), QSize(600, 400), [] { return false; }).isNull());
    }

    void sourceRoundTrips()
    {
        const QUrl url = ShadowImages::sourceFor(10.4, 24, QColor(255, 204, 0, 102));
        QCOMPARE(url.scheme(), QStringLiteral("image"));
        const QImage image = ShadowImages::renderId(url.path().mid(1));
        QVERIFY(!image.isNull());
        const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
        QCOMPARE(qAlpha(middle), 102);
        QCOMPARE(qRed(qUnpremultiply(middle)), 255);
    }

    // Large casters stretch the shared image; small ones get one of their own
    // size. Either way the software renderer draws a soft shadow below the
    // caster that fades out with distance.
    void softwareRendererDrawsIt_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("stretched") << 240 << 160;
        QTest::newRow("small caster") << 40 << 20;
    }

    void softwareRendererDrawsIt()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(
            import QtQuick
            import Brisolt.Design
            Rectangle {
                width: 400; height: 300; color: "white"
                SoftShadow { objectName: "shadow"; x: 60; y: 40; width: %1; height: %2
                             radius: 10; blur: 24; offsetY: 8; color: Qt.rgba(0, 0, 0, 0.3) }
            })")
                              .arg(width)
                              .arg(height)
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(400, 300);
        qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *shadow = root->findChild<QQuickItem *>(QStringLiteral("shadow"));
        QCOMPARE(shadow->property("stretched").toBool(), width > 100);

        QImage grab;
        // The image arrives through the provider; wait for it to be drawn.
        QTRY_VERIFY((grab = window.grabWindow(), qGray(grab.pixel(60 + width / 2, 40 + height / 2)) < 230));
        const int cx = 60 + width / 2;
        const int bottom = 40 + height + 8;
        // From the shadow's middle down: lighter step by step, no bands.
        const int middle = 40 + 8 + height / 2;
        int last = qGray(grab.pixel(cx, middle));
        for (int y = middle + 1; y < bottom + 36; ++y) {
            const int now = qGray(grab.pixel(cx, y));
            QVERIFY2(now >= last, qPrintable(QStringLiteral("y=%1: %2 after %3").arg(y).arg(now).arg(last)));
            last = now;
        }
        QVERIFY(last >= 250); // faded out
        QCOMPARE(qGray(grab.pixel(5, 5)), 255);
    }
};

QTEST_MAIN(TestShadows)
#include "tst_Shadows.moc"
