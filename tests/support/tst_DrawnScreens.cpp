#include "DrawnScreens.h"

#include <QRegularExpression>
#include <QTest>

using namespace brisolt::test;

Q_DECLARE_METATYPE(brisolt::test::DrawnScreen)

namespace {

// The colour most of `box` shows, and whether anything in it stands out
// from that: glyphs, not just the ground.
bool holdsInk(const QImage &image, const QRect &box)
{
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const int distance = std::abs(qGray(it.key()) - qGray(ground)) + std::abs(qRed(it.key()) - qRed(ground)) / 2;
        if (distance > 60)
            return true;
    }
    return false;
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
        for (const ScreenKind kind : allScreenKinds())
            QTest::newRow(qPrintable(screenKindName(kind))) << drawScreen(kind, 21);
        QTest::newRow("dark dialog 1440") << darkDialog1440();
    }
    void truthIsWhatIsDrawn()
    {
        QFETCH(DrawnScreen, screen);
        QVERIFY2(screen.words().size() > 40, qPrintable(screen.variant));
        QList<QRect> boxes;
        for (const DrawnLine &line : screen.lines) {
            for (const DrawnWord &word : line.words) {
                const QString where = QStringLiteral("\"%1\" at %2,%3").arg(word.text).arg(word.box.x()).arg(word.box.y());
                QVERIFY2(!word.text.isEmpty() && !word.text.contains(QLatin1Char(' ')), qPrintable(where));
                QVERIFY2(screen.image.rect().contains(word.box) && !word.box.isEmpty(), qPrintable(where));
                QVERIFY2(holdsInk(screen.image, word.box), qPrintable(where));
                for (const QRect &other : std::as_const(boxes)) {
                    const QRect both = other.intersected(word.box);
                    const qint64 smaller = std::min(qint64(other.width()) * other.height(), qint64(word.box.width()) * word.box.height());
                    QVERIFY2(qint64(both.width()) * both.height() * 4 < smaller,
                             qPrintable(where + QStringLiteral(" overlaps another word")));
                }
                boxes << word.box;
            }
        }
    }

    // The fixed pictures hold what their callers rely on.
    void fixedPictures()
    {
        const DrawnScreen dialog = darkDialog1440();
        QCOMPARE(dialog.image.size(), QSize(2560, 1440));
        QCOMPARE(dialog.image.pixel(2, dialog.image.height() / 2), qRgb(0x11, 0x11, 0x11));
        QVERIFY(dialog.variant.contains(QLatin1String("dark")) && dialog.variant.contains(QLatin1String("14px")));

        const DrawnScreen sheet = narrowColumnSpreadsheet();
        QCOMPARE(sheet.image.size(), QSize(1920, 1080));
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

        static const QRegularExpression permissions(QStringLiteral("^[-d]([-r][-w][-x]){3}$"));
        int listed = 0;
        for (const DrawnLine &line : lsListing().lines)
            listed += line.tableRow && permissions.match(line.words.first().text).hasMatch() ? 1 : 0;
        QVERIFY2(listed >= 25, qPrintable(QString::number(listed)));
    }
};

QTEST_MAIN(TestDrawnScreens)
#include "tst_DrawnScreens.moc"
