#include "analysis/PageBands.h"

#include "SyntheticImages.h"

#include <QTest>

using namespace brisolt;

class TestPageBands : public QObject {
    Q_OBJECT

    // Ink on a row: what stands off the page's first row, which is blank,
    // leaving out the rule and the scrollbar that a log page with a gutter
    // draws down its whole height.
    static int inkOnRow(const QImage &gray, int y)
    {
        const uchar *ground = gray.constScanLine(0);
        const uchar *line = gray.constScanLine(y);
        int n = 0;
        for (int x = 20; x < gray.width() - 16; ++x)
            n += std::abs(int(line[x]) - int(ground[x])) > 48 ? 1 : 0;
        return n;
    }

    // A log page with a panel of its own colour down its left side, holding
    // lines of text `pitch` apart, drawn without smoothing (as a bitmap font
    // is): the letters hold no grey between theirs and the panel's.
    static QImage withSidePanel(QImage page, QColor panel, QColor text, int pitch)
    {
        QPainter p(&page);
        p.fillRect(0, 0, 300, page.height(), panel);
        p.setPen(text);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        for (int y = 20; y < page.height(); y += pitch)
            p.drawText(10, y, QStringLiteral("Project folder %1").arg(y));
        return page;
    }

private Q_SLOTS:
    void cutsBetweenLines_data()
    {
        QTest::addColumn<QImage>("page");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("blankBetweenLines");
        const QString marker = QStringLiteral("zanzibar");
        QTest::newRow("4K log, 16 strips") << test::denseLogPage({3840, 2160}, marker) << 16 << true;
        QTest::newRow("4K log, dark, 5 strips") << test::denseLogPage({3840, 2160}, marker, {.dark = true}) << 5 << true;
        QTest::newRow("4K log, gutter and scrollbar") << test::denseLogPage({3840, 2160}, marker, {.gutter = true}) << 16 << true;
        QTest::newRow("4K log, lines touching") << test::denseLogPage({3840, 2160}, marker, {.pitch = 12}) << 16 << false;
        // A panel down the side is ground where it holds no text, but text
        // drawn on it in the page's own colour is ink.
        const QImage log = test::denseLogPage({1920, 1080}, marker, {.pitch = 24});
        QTest::newRow("a side panel with blank rows between its lines")
            << withSidePanel(log, QColor(40, 44, 52), QColor(220, 220, 220), 24) << 6 << true;
        QTest::newRow("text in a dark side panel, lines touching")
            << withSidePanel(log, QColor(40, 44, 52), QColor(220, 220, 220), 11) << 6 << false;
        QTest::newRow("text in the page's colour on a side panel, lines touching")
            << withSidePanel(log, QColor(60, 20, 60), QColor(250, 250, 250), 11) << 6 << false;
        // A window on a desktop that takes more of the screen; a frame's line
        // down the window is no more ink than the window's own ground.
        QImage desktop(1920, 1080, QImage::Format_RGB32);
        desktop.fill(QColor(110, 140, 130));
        {
            QPainter p(&desktop);
            p.fillRect(300, 0, 880, desktop.height(), QColor(250, 250, 250));
            p.drawImage(300, 0, test::denseLogPage({800, 1080}, marker, {.pitch = 24}));
            p.fillRect(1140, 0, 1, desktop.height(), QColor(196, 196, 196));
        }
        QTest::newRow("a framed window on a desktop") << desktop << 6 << true;
        // Letters taller than a cut's search stand down most of its rows:
        // their stems are no panel's ground.
        QImage heading = test::denseLogPage({1920, 1080}, marker, {.pitch = 24});
        {
            QPainter p(&heading);
            p.fillRect(0, 440, heading.width(), 200, QColor(250, 250, 250));
            p.setPen(QColor(20, 20, 20));
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(170);
            p.setFont(font);
            p.drawText(40, 610, QStringLiteral("IIII HIIL"));
        }
        QTest::newRow("a heading taller than the search for a cut") << heading << 2 << false;
    }
    void cutsBetweenLines()
    {
        QFETCH(QImage, page);
        QFETCH(int, count);
        QFETCH(bool, blankBetweenLines);
        const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
        const QList<PageBand> bands = PageBands::plan(gray, count);
        QCOMPARE(bands.size(), count);

        // What the strips answer for covers the page once, top to bottom, and
        // each strip reads at least what it answers for.
        int expectedTop = 0;
        for (const PageBand &band : bands) {
            QCOMPARE(band.ownTop, expectedTop);
            QVERIFY(band.ownBottom > band.ownTop);
            QVERIFY(band.top <= band.ownTop && band.top + band.height >= band.ownBottom);
            QVERIFY(band.top >= 0 && band.top + band.height <= gray.height());
            expectedTop = band.ownBottom;
        }
        QCOMPARE(expectedTop, gray.height());

        for (qsizetype i = 1; i < bands.size(); ++i) {
            const int cut = bands[i].ownTop;
            // Strips stay near an even split.
            const int even = int(qint64(gray.height()) * i / count);
            QVERIFY2(std::abs(cut - even) <= PageBands::cutSearch, qPrintable(QString::number(cut)));
            if (blankBetweenLines) {
                // A cut through a blank row needs no overlap.
                QVERIFY2(inkOnRow(gray, cut) == 0, qPrintable(QStringLiteral("cut at %1 goes through ink").arg(cut)));
                QCOMPARE(bands[i - 1].top + bands[i - 1].height, cut);
                QCOMPARE(bands[i].top, cut);
            } else {
                QCOMPARE(bands[i - 1].top + bands[i - 1].height, cut + PageBands::overlap);
                QCOMPARE(bands[i].top, cut - PageBands::overlap);
            }
        }

        // Any line up to twice the overlap tall is kept by exactly one strip;
        // where strips overlap, that strip reads all of it (a blank cut has no
        // line across it, as checked above).
        for (int height : {8, 16, 40, 2 * PageBands::overlap}) {
            for (int top = 0; top + height <= gray.height(); ++top) {
                int owners = 0;
                for (const PageBand &band : bands) {
                    if (!band.owns(top, top + height))
                        continue;
                    ++owners;
                    QVERIFY2(blankBetweenLines || (band.top <= top && top + height <= band.top + band.height),
                             qPrintable(QStringLiteral("line %1+%2 is cut by its strip").arg(top).arg(height)));
                }
                QVERIFY2(owners == 1, qPrintable(QStringLiteral("line %1+%2 kept %3 times").arg(top).arg(height).arg(owners)));
            }
        }
    }

    // Fed a band of rows at a time, as a full-page capture is decoded, the
    // cutter gives the strips of the whole page, each with its own rows, and
    // holds no more than one strip's rows and what its cut looks past.
    void cutsAPageAsItsRowsComeIn_data()
    {
        QTest::addColumn<int>("pitch");
        QTest::addColumn<int>("rowsAtATime");
        QTest::newRow("blank rows between lines, a row at a time") << 16 << 1;
        QTest::newRow("blank rows between lines, 256 rows at a time") << 16 << 256;
        QTest::newRow("lines touching, a row at a time") << 12 << 1;
        QTest::newRow("lines touching, 700 rows at a time") << 12 << 700;
    }
    void cutsAPageAsItsRowsComeIn()
    {
        QFETCH(int, pitch);
        QFETCH(int, rowsAtATime);
        const QImage gray =
            test::denseLogPage({1200, 6000}, QStringLiteral("zanzibar"), {.pitch = pitch}).convertToFormat(QImage::Format_Grayscale8);
        const int count = 20;
        const QList<PageBand> whole = PageBands::plan(gray, count);
        QCOMPARE(whole.size(), count);

        PageBandCutter cutter(gray.size(), count);
        QList<PageBand> cut;
        int fed = 0;
        int mostHeld = 0;
        while (!cutter.finished()) {
            if (std::optional<PageStrip> strip = cutter.next()) {
                const PageBand &band = strip->band;
                QVERIFY(strip->rows == gray.copy(0, band.top, gray.width(), band.height));
                cut.append(band);
                continue;
            }
            QVERIFY(fed < gray.height());
            const int n = std::min(rowsAtATime, gray.height() - fed);
            cutter.append(gray.copy(0, fed, gray.width(), n));
            fed += n;
            mostHeld = std::max(mostHeld, cutter.heldRows());
        }
        QCOMPARE(cut, whole);
        QVERIFY(!cutter.next());
        const int bound = gray.height() / count + 2 * PageBands::cutSearch + 2 * PageBands::overlap + rowsAtATime;
        QVERIFY2(mostHeld <= bound, qPrintable(QStringLiteral("held %1 rows").arg(mostHeld)));
    }

    void smallOrSinglePagesStayWhole()
    {
        QImage gray(800, 30, QImage::Format_Grayscale8);
        gray.fill(255);
        QCOMPARE(PageBands::plan(gray, 1), (QList<PageBand>{{0, 30, 0, 30}}));
        QCOMPARE(PageBands::plan(gray, 16), (QList<PageBand>{{0, 30, 0, 30}}));
    }
};

QTEST_MAIN(TestPageBands)
#include "tst_PageBands.moc"
