#include "analysis/PageInk.h"
#include "analysis/PageInkSteps.h"
#include "analysis/PageLayout.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <thread>

using namespace brisolt;

// How a screenshot is prepared for the recognition engine: grounds white,
// text dark, rules gone; and cut into blocks whose table columns are told
// apart from columns read one after the other.
class TestPageLayout : public QObject {
    Q_OBJECT

    static void write(QPainter &p, int x, int y, const QString &text, QColor colour, int pixels = 14)
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixels);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(x, y, text);
    }

    static int darkest(const QImage &grey, QRect r)
    {
        int least = 255;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                least = std::min<int>(least, grey.constScanLine(y)[x]);
        return least;
    }

    static int lightest(const QImage &grey, QRect r)
    {
        int most = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                most = std::max<int>(most, grey.constScanLine(y)[x]);
        return most;
    }

    // The rows that each block of a page shares, by the block's left edge.
    static QMap<int, int> rowsByLeft(const QImage &page)
    {
        QMap<int, int> rows;
        for (const PageLayout::Block &block : PageLayout::blocks(PageLayout::inkOnWhite(page)).blocks)
            rows.insert(block.rect.left() / 10 * 10, block.row);
        return rows;
    }

private Q_SLOTS:
    // Light text on a dark panel on a darker desktop, dark text on a white
    // panel, a faint grid line: every ground white, both texts dark, the
    // line gone.
    void everyGroundGoesWhiteAndItsTextDark()
    {
        QImage page(800, 400, QImage::Format_RGB32);
        page.fill(QColor(0x11, 0x11, 0x11));
        QPainter p(&page);
        p.fillRect(40, 40, 320, 200, QColor(0x24, 0x24, 0x26));
        write(p, 60, 100, QStringLiteral("Output Device"), QColor(0xc8, 0xc8, 0xc8));
        p.fillRect(420, 40, 340, 300, Qt::white);
        write(p, 440, 100, QStringLiteral("Invoice total"), QColor(0x33, 0x33, 0x33));
        p.setPen(QColor(0xd4, 0xd4, 0xd4));
        p.drawLine(430, 200, 750, 200);
        p.end();

        const QImage flat = PageLayout::inkOnWhite(page);
        QCOMPARE(flat.size(), page.size());
        QCOMPARE(lightest(flat, {5, 5, 20, 20}), 255);
        QCOMPARE(darkest(flat, {5, 5, 20, 20}), 255);      // desktop
        QCOMPARE(darkest(flat, {60, 150, 200, 60}), 255);  // dark panel
        QCOMPARE(darkest(flat, {440, 250, 200, 60}), 255); // white panel
        QVERIFY(darkest(flat, {60, 85, 120, 18}) < 40);    // light text
        QVERIFY(darkest(flat, {440, 85, 120, 18}) < 40);   // dark text
        QVERIFY2(darkest(flat, {430, 199, 320, 3}) > 240, "grid line kept");
    }

    // The strokes of large bold text are as flat as a ground, but rarer than
    // the ground around them: they stay dark, not hollow.
    void largeBoldTextStaysSolid()
    {
        QImage page(900, 200, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(48);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x1a, 0x1a, 0x1a));
        p.drawText(20, 120, QStringLiteral("Coastal Austin"));
        p.end();

        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        const QImage flat = PageLayout::inkOnWhite(page);
        int inked = 0, dark = 0;
        for (int y = 0; y < grey.height(); ++y) {
            for (int x = 0; x < grey.width(); ++x) {
                if (grey.constScanLine(y)[x] < 40) {
                    ++inked;
                    dark += flat.constScanLine(y)[x] < 100;
                }
            }
        }
        QVERIFY2(dark >= inked * 98 / 100, qPrintable(QStringLiteral("%1 of %2 inked pixels dark").arg(dark).arg(inked)));
    }

    // Noise has edges everywhere and no letter: nothing of it is ink.
    void noiseLeavesNoInk()
    {
        QImage noise(640, 480, QImage::Format_Grayscale8);
        QRandomGenerator rng(3);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.scanLine(y)[x] = uchar(rng.bounded(256));
        const PageLayout::Ink ink = PageLayout::ink(noise);
        QCOMPARE(darkest(ink.image, ink.image.rect()), 255);
        QVERIFY(ink.certain.isEmpty());
    }

    // A button's face is a gradient, lighter than the window around it:
    // ground, not ink, so that its label is read; a label on a highlight of
    // the window's own grey keeps its ground too.
    void facesAndHighlightsAreGround_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        QTest::addColumn<QColor>("label");
        QTest::newRow("dark button") << QColor(43, 43, 43) << QColor(76, 76, 76) << QColor(65, 65, 65) << QColor(225, 225, 225);
        QTest::newRow("dark text on a blue highlight")
            << QColor(35, 35, 37) << QColor(42, 130, 218) << QColor(42, 130, 218) << QColor(20, 20, 20);
    }
    void facesAndHighlightsAreGround()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        QFETCH(QColor, label);
        QImage page(400, 60, QImage::Format_RGB32);
        page.fill(window);
        QPainter p(&page);
        const QRect face(20, 16, 300, 22);
        QLinearGradient gradient(face.topLeft(), face.bottomLeft());
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        p.fillRect(face, gradient);
        write(p, 26, 32, QStringLiteral("Clara Lindqvist"), label);
        p.end();

        const QImage flat = PageLayout::inkOnWhite(page);
        QCOMPARE(darkest(flat, {250, 18, 60, 18}), 255); // the face beside the label
        QVERIFY2(darkest(flat, {26, 18, 100, 18}) < 60, "label lost");
    }

    void blocksTellTablesFromColumns_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("oneRow"); // the blocks beside each other share a row
        QTest::newRow("table columns") << QStringLiteral("table") << true;
        QTest::newRow("sidebar beside a list") << QStringLiteral("sidebar") << false;
        QTest::newRow("two wide columns of text") << QStringLiteral("article") << false;
    }

    void blocksTellTablesFromColumns()
    {
        QFETCH(QString, layout);
        QFETCH(bool, oneRow);
        QImage page(1600, 700, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        const QColor ink(0x20, 0x20, 0x20);
        if (layout == QStringLiteral("table")) {
            for (int row = 0; row < 12; ++row) {
                const int y = 40 + row * 24;
                write(p, 20, y, QStringLiteral("Customer %1").arg(row), ink);
                write(p, 300, y, QStringLiteral("North"), ink);
                write(p, 500, y, QString::number(100 + row * 7), ink);
            }
        } else if (layout == QStringLiteral("sidebar")) {
            for (int item = 0; item < 6; ++item)
                write(p, 20, 50 + item * 37, QStringLiteral("Place %1").arg(item), ink);
            for (int row = 0; row < 12; ++row)
                write(p, 300, 40 + row * 24, QStringLiteral("report-%1.pdf").arg(row), ink);
        } else {
            for (int line = 0; line < 20; ++line) {
                write(p, 20, 40 + line * 20, QStringLiteral("running text of the left column that fills the line %1").arg(line), ink);
                write(p, 800, 40 + line * 20, QStringLiteral("running text of the right column that fills its line %1").arg(line), ink);
            }
        }
        p.end();

        const QMap<int, int> rows = rowsByLeft(page);
        QVERIFY2(rows.size() >= 2, qPrintable(QString::number(rows.size())));
        const QList<int> values = rows.values();
        if (oneRow) {
            QVERIFY(values.first() >= 0);
            QCOMPARE(QSet<int>(values.cbegin(), values.cend()).size(), 1);
        } else {
            QCOMPARE(values.count(-1), values.size());
        }
    }

    // A line is parted at a gap a little wider than the line is tall only
    // where that gap stands out: a label beside its value, not the items of
    // a menu bar spaced evenly.
    void aLineIsPartedWhereOneGapStandsOut_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("blocks");
        QTest::newRow("a label beside its value") << QStringList{QStringLiteral("Email address"), QStringLiteral("jonas@mail.net")} << 2;
        QTest::newRow("a menu bar") << QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                                   QStringLiteral("Help")}
                                    << 1;
    }
    void aLineIsPartedWhereOneGapStandsOut()
    {
        QFETCH(QStringList, words);
        QFETCH(int, blocks);
        constexpr int kGap = 16;
        QImage page(700, 60, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        const QFontMetrics metrics(font);
        int x = 20;
        for (const QString &word : std::as_const(words)) {
            write(p, x, 35, word, QColor(0x20, 0x20, 0x20));
            // Wider than the line is tall, narrower than half as much again.
            x += metrics.horizontalAdvance(word) + kGap;
        }
        p.end();

        const PageLayout::Blocks found = PageLayout::blocks(PageLayout::inkOnWhite(page));
        QVERIFY2(found.textHeight < kGap && found.textHeight * 3 / 2 > kGap + 2, qPrintable(QString::number(found.textHeight)));
        QCOMPARE(found.blocks.size(), blocks);
        if (blocks > 1) {
            QVERIFY(found.blocks.first().row >= 0);
            QCOMPARE(found.blocks.first().row, found.blocks.last().row);
        }
    }

    void aTableIsReadBackRowByRow()
    {
        const QList<PageLayout::Line> columns = {
            {QStringLiteral("North"), QRect(300, 11, 40, 14)},   {QStringLiteral("Alice Moreau"), QRect(20, 10, 90, 15)},
            {QStringLiteral("Chen Wei"), QRect(20, 34, 70, 15)}, {QStringLiteral("188"), QRect(500, 12, 24, 12)},
            {QStringLiteral("36"), QRect(508, 36, 16, 12)},      {QStringLiteral("West"), QRect(300, 35, 36, 14)},
        };
        QCOMPARE(PageLayout::acrossRows(columns),
                 (QStringList{QStringLiteral("Alice Moreau North 188"), QStringLiteral("Chen Wei West 36")}));
    }

    // A panel's edge beside the table, read as a tall "|", is no row.
    void aTallLineTakesNoRows()
    {
        const QList<PageLayout::Line> columns = {
            {QStringLiteral("|"), QRect(200, 4, 4, 60)},
            {QStringLiteral("North"), QRect(300, 11, 40, 14)},
            {QStringLiteral("Alice Moreau"), QRect(20, 10, 90, 15)},
            {QStringLiteral("Chen Wei"), QRect(20, 34, 70, 15)},
            {QStringLiteral("West"), QRect(300, 35, 36, 14)},
        };
        QCOMPARE(PageLayout::acrossRows(columns),
                 (QStringList{QStringLiteral("|"), QStringLiteral("Alice Moreau North"), QStringLiteral("Chen Wei West")}));
    }

    // A thread keeps the planes a screen was prepared in for the next page
    // it reads, but lets a larger page's go once it is done: they would hold
    // their memory for as long as the thread lives.
    void aThreadKeepsAScreensPlanesButNotALargerPages()
    {
        using Plane = PageLayout::inksteps::Lent<uchar>;
        constexpr size_t screen = 1920 * 1080, larger = Plane::kKeptElements + 1;
        bool reused = false;
        size_t roomAfterLarger = 0;
        // On a thread of its own, which has kept nothing yet.
        std::thread([&] {
            const uchar *first = nullptr;
            {
                Plane plane(screen);
                plane.assign(screen, 0);
                first = plane.data();
            }
            {
                const Plane plane(screen);
                reused = plane.data() == first;
            }
            {
                Plane plane(larger);
                plane.assign(larger, 0);
            }
            const Plane plane(1);
            roomAfterLarger = plane.capacity();
        }).join();
        QVERIFY(reused);
        QVERIFY(roomAfterLarger < screen);
    }
};

QTEST_MAIN(TestPageLayout)
#include "tst_PageLayout.moc"
