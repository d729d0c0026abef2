/*
 * Tests the generated test screens and the scores that measure how well text read back from them
 * matches. A screen pairs an image with its truth: lines of words, each word with a box and, in a
 * table row, its cell index. The first three slots check drawScreen and the fixed pictures against
 * their own images. The rest build small screens by hand with handDrawn and pass read text to
 * scoreWords, scoreRows and scoreFigures. Each result is compared with a share, misses and changes
 * worked out for that data row.
 */
#include "DrawnScreens.h"
#include "RecognitionScore.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTest>

using namespace brisolt::test;

// Lets QTest carry DrawnScreen values in a data column.
Q_DECLARE_METATYPE(brisolt::test::DrawnScreen)

namespace {

// The colour most of `box` shows, and whether anything in it stands out
// from that: glyphs, not just the ground.
bool holdsInk(const QImage &image, const QRect &box)
{
    // Counts each exact colour in the box, both edges included.
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    // The most frequent colour becomes the ground; on a tie, the colour the hash yields first
    // wins.
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Adds half the red difference to the grey difference, so red ink on a grey of equal
        // brightness still counts. Example: white on 0x111111 gives 238 + 119 = 357, which is
        // above 60.
        const int distance = std::abs(qGray(it.key()) - qGray(ground)) + std::abs(qRed(it.key()) - qRed(ground)) / 2;
        if (distance > 60)
            return true;
    }
    // Every colour in the box lies within 60 of the ground, so the box shows only the ground.
    return false;
}

// A screen drawn by hand: each line a list of cells, each cell its words.
DrawnScreen handDrawn(const QList<QStringList> &rows, bool table)
{
    // Boxes stay empty, so these screens suit the scoring tests and not truthIsWhatIsDrawn.
    DrawnScreen screen;
    for (const QStringList &row : rows) {
        // Each line's table flag is the table argument.
        DrawnLine line{{}, table};
        for (qsizetype cell = 0; cell < row.size(); ++cell) {
            // Splits each cell on single spaces. In a table, each word carries its cell's index;
            // elsewhere it carries -1. For example, {"Acme Corp", "West"} gives Acme 0, Corp 0,
            // West 1.
            for (const QString &word : row.at(cell).split(QLatin1Char(' ')))
                line.words.append({word, QRect(), table ? int(cell) : -1});
        }
        screen.lines << line;
    }
    return screen;
}

} // namespace

class TestDrawnScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameSeedSamePicture_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("spreadsheet") << int(ScreenKind::Spreadsheet) << 3u;
        QTest::newRow("terminal") << int(ScreenKind::Terminal) << 5u;
        QTest::newRow("settings dialog") << int(ScreenKind::SettingsDialog) << 9u;
    }
    // The same kind and seed must give a byte-equal image and truth, and the next seed must give a
    // different image.
    void sameSeedSamePicture()
    {
        QFETCH(int, kind);
        QFETCH(quint32, seed);
        const DrawnScreen first = drawScreen(ScreenKind(kind), seed);
        const DrawnScreen again = drawScreen(ScreenKind(kind), seed);
        QCOMPARE(again.image, first.image);
        QCOMPARE(again.truthJson(), first.truthJson());
        QVERIFY(drawScreen(ScreenKind(kind), seed + 1).image != first.image);

        // The truth read back from its file is the truth drawn.
        const std::optional<DrawnScreen> read = DrawnScreen::fromTruthJson(first.truthJson());
        QVERIFY(read);
        QCOMPARE(read->truthJson(), first.truthJson());
        QVERIFY(!DrawnScreen::fromTruthJson("{\"lines\": 3}"));
    }

    // Every word recorded is where it was drawn: inside the picture, on ink,
    // and not drawn over another.
    void truthIsWhatIsDrawn_data()
    {
        QTest::addColumn<DrawnScreen>("screen");
        // One row per screen kind, all at seed 21, plus the fixed dark dialog.
        for (const ScreenKind kind : allScreenKinds())
            QTest::newRow(qPrintable(screenKindName(kind))) << drawScreen(kind, 21);
        QTest::newRow("dark dialog 1440") << darkDialog1440();
    }
    void truthIsWhatIsDrawn()
    {
        QFETCH(DrawnScreen, screen);
        // A screen with 20 or fewer words fails, and the message names its variant.
        QVERIFY2(screen.words().size() > 20, qPrintable(screen.variant));
        QList<QRect> boxes;
        for (const DrawnLine &line : screen.lines) {
            for (const DrawnWord &word : line.words) {
                const QString where = QStringLiteral("\"%1\" at %2,%3").arg(word.text).arg(word.box.x()).arg(word.box.y());
                // A word with no text or with a space in it fails, so one recorded box never
                // stands for two words.
                QVERIFY2(!word.text.isEmpty() && !word.text.contains(QLatin1Char(' ')), qPrintable(where));
                QVERIFY2(screen.image.rect().contains(word.box) && !word.box.isEmpty(), qPrintable(where));
                QVERIFY2(holdsInk(screen.image, word.box), qPrintable(where));
                for (const QRect &other : std::as_const(boxes)) {
                    const QRect both = other.intersected(word.box);
                    // Areas are widened to qint64 before multiplying.
                    const qint64 smaller = std::min(qint64(other.width()) * other.height(), qint64(word.box.width()) * word.box.height());
                    // Overlap must stay under a quarter of the smaller box. For a 40×20 word (800
                    // px), a 10×19 overlap (190, times 4 is 760) passes and a 10×20 overlap (200,
                    // times 4 is 800) fails.
                    QVERIFY2(qint64(both.width()) * both.height() * 4 < smaller,
                             qPrintable(where + QStringLiteral(" overlaps another word")));
                }
                // Each box is added only after the comparisons, so a word is never compared with
                // itself.
                boxes << word.box;
            }
        }
    }

    // The fixed pictures hold what their callers rely on.
    void fixedPictures()
    {
        const DrawnScreen dialog = darkDialog1440();
        QCOMPARE(dialog.image.size(), QSize(2560, 1440));
        // The pixel two in from the left edge, at half height, must be exactly the dark ground
        // colour.
        QCOMPARE(dialog.image.pixel(2, dialog.image.height() / 2), qRgb(0x11, 0x11, 0x11));
        QVERIFY(dialog.variant.contains(QLatin1String("dark")) && dialog.variant.contains(QLatin1String("14px")));
        // Its words are all that is bright on it: a lit button, switch or
        // dock moves a page-wide threshold above the dialog's ground, and
        // the page reads again.
        QImage unlit = dialog.image;
        for (const DrawnLine &line : dialog.lines) {
            for (const DrawnWord &word : line.words) {
                // Painting every word box black leaves only what is not a word.
                QPainter(&unlit).fillRect(word.box, Qt::black);
            }
        }
        qint64 bright = 0;
        for (int y = 0; y < unlit.height(); ++y) {
            for (int x = 0; x < unlit.width(); ++x)
                bright += qGray(unlit.pixel(x, y)) > 100 ? 1 : 0;
        }
        // Fewer than one pixel in 10000 may be brighter than grey 100. On 2560×1440 (3,686,400
        // pixels), that allows at most 368.
        QVERIFY2(bright * 10000 < qint64(unlit.width()) * unlit.height(), qPrintable(QString::number(bright)));

        const DrawnScreen sheet = narrowColumnSpreadsheet();
        QCOMPARE(sheet.image.size(), QSize(1920, 1080));
        // "In" and "Stock" are checked as separate words because truth words never hold a space.
        for (const char *header : {"Region", "Units", "In", "Stock"})
            QVERIFY2(sheet.words().contains(QLatin1String(header)), header);
        int rows = 0;
        for (const DrawnLine &line : sheet.lines)
            rows += line.tableRow ? 1 : 0;
        QVERIFY2(rows >= 30, qPrintable(QString::number(rows)));

        const QStringList invoice = invoicePage().words();
        for (const char *word : {"Bill", "Qty", "Amount", "Subtotal"})
            QVERIFY2(invoice.contains(QLatin1String(word)), word);

        QVERIFY(serifTwoColumns1080().variant.endsWith(QLatin1String("DejaVu Serif 13px")));

        // Ten characters: - or d, then three rwx triplets in which each position is its letter or
        // -.
        static const QRegularExpression permissions(QStringLiteral("^[-d]([-r][-w][-x]){3}$"));
        const DrawnScreen terminal = lsListing();
        // The prompt is drawn in two colours with nothing between them: one
        // word, as it reads.
        static const QRegularExpression prompt(QStringLiteral("^[a-z]+@[a-z]+:~/.*\\$$"));
        QVERIFY(terminal.words().indexOf(prompt) >= 0);
        int listed = 0;
        for (const DrawnLine &line : terminal.lines)
            listed += line.tableRow && permissions.match(line.words.first().text).hasMatch() ? 1 : 0;
        QVERIFY2(listed >= 25, qPrintable(QString::number(listed)));
    }

    void wordShare_data()
    {
        QTest::addColumn<QStringList>("drawn");
        QTest::addColumn<QString>("read");
        QTest::addColumn<double>("share");
        QTest::addColumn<QStringList>("missed");
        QTest::newRow("all read") << QStringList{"Total due", "Mar 14"} << QStringLiteral("Total due\nMar 14") << 1.0 << QStringList{};
        QTest::newRow("case and end punctuation")
            << QStringList{"Total:", "(Draft)"} << QStringLiteral("TOTAL draft.") << 1.0 << QStringList{};
        // Only leading and trailing punctuation is stripped. "0932" and "$1234.50" therefore miss
        // 09:32 and $1,234.50, and 1 word of 3 is matched.
        QTest::newRow("inner punctuation is kept")
            << QStringList{"09:32 $1,234.50 -rw-r--r--"} << QStringLiteral("0932 $1234.50 -rw-r--r--") << 1.0 / 3
            << QStringList{"09:32", "$1,234.50"};
        // Each drawn occurrence needs its own read occurrence. Yes is drawn 4 times but read
        // twice, and No once, so 3 of 5 match and two Yes are missed.
        QTest::newRow("each time drawn, read as often")
            << QStringList{"Yes Yes Yes Yes No"} << QStringLiteral("Yes No Yes") << 3.0 / 5 << QStringList{"Yes", "Yes"};
        // One-character words do not count, so "4" drops out and only Qty is scored.
        QTest::newRow("one character words left out")
            << QStringList{"A", "I", "|", "Qty 4"} << QStringLiteral("Qty") << 1.0 << QStringList{};
        QTest::newRow("nothing read") << QStringList{"Region Units"} << QString() << 0.0 << QStringList{"Region", "Units"};
        // When nothing countable is drawn, the share is 1.
        QTest::newRow("nothing that counts drawn") << QStringList{"- 1 x"} << QStringLiteral("whatever") << 1.0 << QStringList{};
    }
    void wordShare()
    {
        QFETCH(QStringList, drawn);
        QFETCH(QString, read);
        QFETCH(double, share);
        QFETCH(QStringList, missed);
        // The drawn strings become the cells of one non-table line.
        const WordScore score = scoreWords(handDrawn({drawn}, false), read);
        QCOMPARE(score.share, share);
        QStringList words;
        for (const DrawnWord &w : score.missed)
            words << w.text;
        QCOMPARE(words, missed);
    }

    void rowShare_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<double>("share");
        const QString row = QStringLiteral("Acme Corp West 1,204");
        QTest::newRow("the row on one line") << row << 1.0;
        QTest::newRow("grid lines read between cells") << QStringLiteral("Acme Corp | West l 1,204") << 1.0;
        // A pair counts when both cells are read next to each other, in order, on one line; a
        // stray | or l between them is allowed (row above). Broken after West, only (Acme Corp,
        // West) holds: 1 of 2.
        QTest::newRow("the row broken in two") << QStringLiteral("Acme Corp West\n1,204") << 0.5;
        QTest::newRow("a column at a time") << QStringLiteral("Acme Corp\nWest\n1,204") << 0.0;
        QTest::newRow("cells out of order") << QStringLiteral("West Acme Corp 1,204") << 0.0;
        // "Central" breaks the first pair but not the second: 0.5.
        QTest::newRow("another word between cells") << QStringLiteral("Acme Corp Central West 1,204") << 0.5;
    }
    void rowShare()
    {
        QFETCH(QString, read);
        QFETCH(double, share);
        // Two neighbouring pairs: (Acme Corp, West) and (West, 1,204). A
        // line that is no table row counts for nothing.
        DrawnScreen screen = handDrawn({{"Acme Corp", "West", "1,204"}}, true);
        // A non-table line is appended; its two cells would be a pair, but pairs must stay 2.
        screen.lines << handDrawn({{"Region", "Units"}}, false).lines;
        const RowScore score = scoreRows(screen, read);
        QCOMPARE(score.pairs, 2);
        QCOMPARE(score.share, share);
    }

    void figuresReadWrong_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<int>("missing");
        const QStringList total = {"Invoice total", "Amount 0.125 due", "Paid in full"};
        QTest::newRow("read as drawn") << total << QStringLiteral("Invoice total\nAmount 0.125 due\nPaid in full") << QStringList{} << 0;
        // 0.125 read as 6.325 has two characters changed, and its neighbours Amount and due are
        // read around it, so it counts as changed, not missing.
        QTest::newRow("two digits read wrong beside its neighbours")
            << total << QStringLiteral("Invoice total\nAmount 6.325 due\nPaid in full") << QStringList{"0.125→6.325"} << 0;
        QTest::newRow("a character dropped") << total << QStringLiteral("Invoice total\nAmount 0.12 due") << QStringList{"0.125→0.12"} << 0;
        QTest::newRow("not read at all") << total << QStringLiteral("Invoice total\nAmount due\nPaid in full") << QStringList{} << 1;
        // 9.875 differs from 0.125 in three characters, so the figure counts as missing.
        QTest::newRow("three characters wrong is another word")
            << total << QStringLiteral("Invoice total\nAmount 9.875 due") << QStringList{} << 1;
        // 0.126 is one character off, but it is read at the end, far from Amount due, so the
        // figure is missing.
        QTest::newRow("a like word far from its place")
            << QStringList{"Amount 0.125 due", "Paid in full", "Notes", "Thank you", "Bank details"}
            << QStringLiteral("Amount due\nPaid in full\nNotes\nThank you\nBank details 0.126") << QStringList{} << 1;
        // A figure alone on its line is placed by the lines read before and after it.
        QTest::newRow("alone on its line, between lines read")
            << QStringList{"Invoice total", "1,204", "Paid in full"} << QStringLiteral("Invoice total\n1.204\nPaid in full")
            << QStringList{"1,204→1.204"} << 0;
        // 2023 is read as its own figure, so it cannot stand in for 2024, which is missing.
        QTest::newRow("a figure of the same line read is not a change")
            << QStringList{"Years 2023 2024"} << QStringLiteral("Years 2023") << QStringList{} << 1;
        // Two-character figures allow one change. 12 read as I2 is reported lowercased as i2. 34
        // read as "to" is two changes, so it is missing. 56 is read as drawn.
        QTest::newRow("short figures allow one change")
            << QStringList{"Qty 12 Box 34 Lot 56"} << QStringLiteral("Qty I2 Box to Lot 56") << QStringList{"12→i2"} << 1;
    }
    void figuresReadWrong()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, read);
        QFETCH(QStringList, changed);
        QFETCH(int, missing);
        DrawnScreen screen;
        for (const QString &line : lines)
            screen.lines << handDrawn({{line}}, false).lines;
        const FigureScore score = scoreFigures(screen, read);
        QStringList changes;
        for (const auto &[figure, read] : score.changes)
            changes << figure + QStringLiteral("→") + read;
        QCOMPARE(changes, changed);
        // The change count must equal the number of listed changes.
        QCOMPARE(score.changed, changed.size());
        QCOMPARE(score.missing, missing);
    }
};

// QTEST_MAIN supplies main() and runs every private slot. The .moc include is needed because this
// Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TestDrawnScreens)
#include "tst_DrawnScreens.moc"
