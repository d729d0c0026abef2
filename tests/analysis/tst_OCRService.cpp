#include "analysis/OCRService.h"
#include "platform/ImageLoader.h"

#include "DrawnScreens.h"
#include "ImageFixtures.h"
#include "RecognitionScore.h"
#include "RecordingLogSink.h"
#include "SyntheticImages.h"
#include "WindowPictures.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>

using namespace brisolt;
using namespace std::chrono_literals;

class TestOCRService : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString save(const QImage &image, const QString &name) { return test::saveImage(m_dir, image, name); }

    // The text read from one of our pictures in data/.
    static QString readData(const QString &file)
    {
        return QCoro::waitFor(OCRService(600s).extractText(QStringLiteral(BRISOLT_ANALYSIS_DATA "/") + file));
    }

    // Each of `words` is a whole word of what the program reads in `file`.
    static void verifyReadsWords(const QString &file, const QStringList &words)
    {
        const QString text = readData(file);
        const QStringList read = text.split(QRegularExpression(QStringLiteral("\\s+")));
        for (const QString &word : words)
            QVERIFY2(read.contains(word), qPrintable(QStringLiteral("no %1 in:\n%2").arg(word, text)));
    }

    // Two columns of 13 px serif text on a 1440p screen.
    static test::DrawnScreen serifColumns()
    {
        test::ScreenOptions options;
        options.screen = QSize(2560, 1440);
        options.scale = 1;
        options.dark = false;
        options.family = QStringLiteral("DejaVu Serif");
        options.textPixels = 13;
        return test::drawScreen(test::ScreenKind::TwoColumnArticle, 1, options);
    }

    static test::DrawnScreen drawn(const QImage &image, const QList<QStringList> &lines) { return test::windows::drawn(image, lines); }
    static QFont face(int pixels, bool bold = false) { return test::windows::face(pixels, bold); }

    // A slide's title, white and bold on a blue gradient, whose strokes are
    // as flat as the backdrop and wider than a button's label is tall.
    static test::DrawnScreen headlineOnGradient()
    {
        QImage image(1200, 360, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient gradient(0, 0, 1200, 360);
        gradient.setColorAt(0, QColor(20, 60, 160));
        gradient.setColorAt(1, QColor(60, 140, 230));
        p.fillRect(image.rect(), gradient);
        p.setPen(Qt::white);
        p.setFont(face(72, true));
        p.drawText(60, 150, QStringLiteral("Roadmap Review"));
        p.setFont(face(30));
        p.drawText(64, 250, QStringLiteral("Prepared for the board"));
        p.end();
        return drawn(image, {{QStringLiteral("Roadmap Review")}, {QStringLiteral("Prepared for the board")}});
    }

    // A mail window at 1x: a framed list of folders whose names start two
    // pixels inside the frame, and messages whose dates end two pixels
    // before the frame on the right.
    static test::DrawnScreen linesAtFrames()
    {
        QImage image(1280, 720, QImage::Format_RGB32);
        image.fill(QColor(239, 239, 239));
        QPainter p(&image);
        p.setFont(face(13));
        const QRect folders(10, 40, 180, 660), messages(200, 40, 1070, 660);
        for (const QRect &panel : {folders, messages}) {
            p.fillRect(panel, Qt::white);
            p.setPen(QColor(160, 160, 160));
            p.drawRect(panel.adjusted(0, 0, -1, -1));
        }
        p.setPen(QColor(20, 20, 20));
        p.drawText(12, 28, QStringLiteral("File Edit View Message"));
        QList<QStringList> lines = {{QStringLiteral("File Edit View Message")}};
        const QStringList names = {QStringLiteral("Northwind"), QStringLiteral("Drafts"), QStringLiteral("Archive"),
                                   QStringLiteral("Invoices"),  QStringLiteral("Travel"), QStringLiteral("Newsletters")};
        for (qsizetype i = 0; i < names.size(); ++i) {
            p.drawText(folders.left() + 3, folders.top() + 20 + int(i) * 22, names[i]);
            lines.append({names[i]});
        }
        const QStringList subjects = {QStringLiteral("Quarterly budget review"), QStringLiteral("Design feedback round"),
                                      QStringLiteral("Receipt for your payment"), QStringLiteral("Contract renewal"),
                                      QStringLiteral("Updated floor plan")};
        const QStringList dates = {QStringLiteral("Mar 14"), QStringLiteral("Jul 3"), QStringLiteral("Feb 28"), QStringLiteral("Oct 29"),
                                   QStringLiteral("Jan 9")};
        const QFontMetrics metrics(p.font());
        for (qsizetype i = 0; i < subjects.size(); ++i) {
            const int y = messages.top() + 20 + int(i) * 22;
            p.drawText(messages.left() + 3, y, subjects[i]);
            p.drawText(messages.right() - 2 - metrics.horizontalAdvance(dates[i]), y, dates[i]);
            lines.append({subjects[i], dates[i]});
        }
        p.end();
        return drawn(image, lines);
    }

    // A sheet in a light window on a dark desktop: the column of row
    // numbers is just wide enough for two digits, so that the last digit of
    // 10 to 20 touches the column's side, a line broken by every such digit
    // into pieces too short for a rule.
    static test::DrawnScreen rowNumbersAtTheirSide()
    {
        QImage image(1280, 760, QImage::Format_RGB32);
        image.fill(QColor(20, 20, 20));
        QPainter p(&image);
        p.setFont(face(13));
        const QFontMetrics metrics(p.font());
        const QRect sheet(20, 40, 1240, 700);
        constexpr int rowHeight = 22;
        p.fillRect(sheet, Qt::white);
        const int numbersWidth = 2 + metrics.tightBoundingRect(QStringLiteral("20")).right() + 2;
        p.fillRect(QRect(sheet.left(), sheet.top(), sheet.width(), rowHeight), QColor(245, 245, 245));
        p.fillRect(QRect(sheet.left(), sheet.top(), numbersWidth, sheet.height()), QColor(245, 245, 245));
        const int left = sheet.left() + numbersWidth;
        const QList<int> columns = {left, left + 120, left + 240, left + 380};
        const QStringList heads = {QStringLiteral("Region"), QStringLiteral("Status"), QStringLiteral("Revenue"), QStringLiteral("City")};
        const QStringList cities = {QStringLiteral("Bergen"), QStringLiteral("Leeds"),  QStringLiteral("Dunedin"),
                                    QStringLiteral("Austin"), QStringLiteral("Porto"),  QStringLiteral("Tampere"),
                                    QStringLiteral("Galway"), QStringLiteral("Boulder")};
        const QStringList states = {QStringLiteral("Paid"), QStringLiteral("Open"), QStringLiteral("Closed"), QStringLiteral("Pending"),
                                    QStringLiteral("Shipped")};
        QList<QStringList> lines = {heads};
        p.setPen(QColor(20, 20, 20));
        for (qsizetype c = 0; c < heads.size(); ++c)
            p.drawText(columns[c] + 4, sheet.top() + rowHeight - 7, heads[c]);
        for (int r = 1; r <= 20; ++r) {
            const int y = sheet.top() + r * rowHeight;
            const QStringList cells = {QString::number(r), r % 2 ? QStringLiteral("North") : QStringLiteral("Central"), states[r % 5],
                                       QStringLiteral("$%1.%2").arg(1000 + r * 731).arg(r * 7 % 100, 2, 10, QLatin1Char('0')),
                                       cities[r % 8]};
            p.setPen(QColor(20, 20, 20));
            p.drawText(sheet.left() + 2, y + rowHeight - 7, cells[0]);
            for (qsizetype c = 0; c < columns.size(); ++c)
                p.drawText(columns[c] + 4, y + rowHeight - 7, cells[c + 1]);
            p.setPen(QColor(200, 200, 200));
            p.drawLine(sheet.left(), y + rowHeight - 1, left - 1, y + rowHeight - 1);
            p.setPen(QColor(225, 225, 225));
            p.drawLine(left, y + rowHeight - 1, sheet.right(), y + rowHeight - 1);
            lines.append(cells);
        }
        p.setPen(QColor(200, 200, 200));
        p.drawLine(left - 1, sheet.top(), left - 1, sheet.bottom());
        p.drawLine(sheet.left(), sheet.top() + rowHeight - 1, sheet.right(), sheet.top() + rowHeight - 1);
        p.setPen(QColor(225, 225, 225));
        for (qsizetype c = 1; c < columns.size(); ++c)
            p.drawLine(columns[c] - 1, sheet.top() + rowHeight, columns[c] - 1, sheet.bottom());
        p.end();
        return drawn(image, lines);
    }

    static QImage smallText()
    {
        return test::textOnWhite({420, 130}, {QStringLiteral("Invoice number 4471"), QStringLiteral("Payment due Friday")}, 24);
    }

private Q_SLOTS:
    void readsRenderedTextLineByLine()
    {
        test::RecordingLogSink log;
        const QString path = save(smallText(), QStringLiteral("invoice.png"));
        const QString text = QCoro::waitFor(OCRService().extractText(path));
        QVERIFY2(text.contains(QStringLiteral("Invoice")) && text.contains(QStringLiteral("4471")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Payment due Friday")), qPrintable(text));
        QCOMPARE(text.split(QLatin1Char('\n')).size(), 2);
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        QCOMPARE(log.count(QStringLiteral("start name=")), 1);
        QCOMPARE(log.count(QStringLiteral("done name=")), 1);
        QVERIFY(log.contains(QStringLiteral("chars=%1").arg(text.size())));
        QVERIFY(!log.contains(QStringLiteral("invoice.png"))); // file names are private
    }

    // Screenshots as people take them, whose words a person reads at a
    // glance: each is read nearly whole, and a table's rows come back with
    // their cells on one line.
    void readsWhatAPersonReads_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<double>("words"); // the least share of its words read
        QTest::addColumn<double>("rows");  // of neighbouring cells read on one line
        QTest::newRow("dark dialog on a dark 1440p desktop") << QStringLiteral("dialog") << 0.9 << 0.0;
        QTest::newRow("spreadsheet with narrow columns") << QStringLiteral("spreadsheet") << 0.95 << 0.9;
        QTest::newRow("invoice, its rows on one line") << QStringLiteral("invoice") << 0.95 << 0.8;
        QTest::newRow("two columns of small serif text") << QStringLiteral("serif") << 0.95 << 0.0;
        QTest::newRow("ls -l in a terminal") << QStringLiteral("ls") << 0.95 << 0.9;
        QTest::newRow("labels on gradient buttons") << QStringLiteral("buttons") << 1.0 << 0.0;
        QTest::newRow("bold headline on a gradient") << QStringLiteral("headline") << 1.0 << 0.0;
        QTest::newRow("names at a panel's frame") << QStringLiteral("frames") << 0.95 << 0.0;
        QTest::newRow("row numbers touching their column's side") << QStringLiteral("numbers") << 0.95 << 0.0;
        QTest::newRow("a column of one-digit cells and short codes") << QStringLiteral("tree") << 1.0 << 0.95;
        QTest::newRow("an order summary beside a form") << QStringLiteral("summary") << 1.0 << 1.0;
        // The engine spaces a long call as it likes ("items .extend(csv.DictReader (handle)").
        QTest::newRow("code with underscores and a coloured call") << QStringLiteral("code") << 0.9 << 0.0;
        QTest::newRow("Tk entries, values close to the edge") << QStringLiteral("tk") << 1.0 << 0.0;
        QTest::newRow("GTK entries, values close to the edge") << QStringLiteral("gtk") << 1.0 << 0.0;
        QTest::newRow("steep faint gradient buttons") << QStringLiteral("steep") << 1.0 << 0.0;
        QTest::newRow("outlined caption over a photo") << QStringLiteral("caption") << 1.0 << 0.0;
        QTest::newRow("outlined caption on a flat grey") << QStringLiteral("outlined") << 1.0 << 0.0;
        QTest::newRow("a label the engine doubts once prepared") << QStringLiteral("label") << 1.0 << 0.0;
        QTest::newRow("a bold figure with small holes on a dark card") << QStringLiteral("figure") << 1.0 << 0.0;
        QTest::newRow("a label's last letter near a button's corner") << QStringLiteral("corner") << 1.0 << 0.0;
    }

    void readsWhatAPersonReads()
    {
        QFETCH(QString, picture);
        QFETCH(double, words);
        QFETCH(double, rows);
        const std::map<QString, std::function<test::DrawnScreen()>> pictures = {
            {QStringLiteral("dialog"), test::darkDialog1440},
            {QStringLiteral("spreadsheet"), test::narrowColumnSpreadsheet},
            {QStringLiteral("invoice"), test::invoicePage},
            {QStringLiteral("serif"), serifColumns},
            {QStringLiteral("ls"), test::lsListing},
            {QStringLiteral("buttons"), [] { return test::windows::gradientButtons(43, 76, 65, 225); }},
            {QStringLiteral("headline"), headlineOnGradient},
            {QStringLiteral("frames"), linesAtFrames},
            {QStringLiteral("numbers"), rowNumbersAtTheirSide},
            {QStringLiteral("tree"), test::windows::treeViewTable},
            {QStringLiteral("summary"), test::windows::orderSummaryBesideForm},
            {QStringLiteral("code"), test::windows::codeWithUnderscores},
            {QStringLiteral("tk"), [] { return test::windows::entryFields(true); }},
            {QStringLiteral("gtk"), [] { return test::windows::entryFields(false); }},
            {QStringLiteral("steep"), [] { return test::windows::gradientButtons(43, 96, 40, 120); }},
            {QStringLiteral("caption"), [] { return test::windows::outlinedCaption(); }},
            {QStringLiteral("outlined"), test::windows::outlinedCaptionOnGrey},
            {QStringLiteral("label"), test::windows::gtkDateField},
            {QStringLiteral("figure"), test::windows::darkCardFigure},
            {QStringLiteral("corner"), test::windows::darkButtonLabels},
        };
        const test::DrawnScreen screen = pictures.at(picture)();
        const QString path = save(screen.image, picture + QStringLiteral(".png"));
        // What is read, not how soon: a busy machine may take a page past
        // the program's limit.
        const QString text = QCoro::waitFor(OCRService(600s).extractText(path));
        const test::WordScore read = test::scoreWords(screen, text);
        QStringList missed;
        for (const test::DrawnWord &word : read.missed)
            missed << word.text;
        QVERIFY2(read.share >= words,
                 qPrintable(
                     QStringLiteral("%1 of %2 words read; missed: %3").arg(read.found).arg(read.drawn).arg(missed.join(QLatin1Char(' ')))));
        const test::RowScore across = test::scoreRows(screen, text);
        QVERIFY2(across.share >= rows,
                 qPrintable(QStringLiteral("%1 of %2 neighbouring cells on one line:\n%3").arg(across.found).arg(across.pairs).arg(text)));
    }

    // Crops of our own bench captures, where the preparation lost letters as
    // no drawn imitation made it: an entry's value whose first letter
    // touches the entry's sunken edge, and a table's headings each a pixel
    // from its cell's bevel, in Tk windows (the rows between the third and
    // the last cut out); the headings of a dark Tk table, each between the
    // double bevels that part the cells (the colours cut to 32); the holes
    // of a dashboard's bold figures, beside labels of their size; white
    // letters edged in black on a pale sky, whose fill stands off the ground
    // far less than the edge does; an underscore between two words without
    // descenders in a documentation page's table, twice the size, and the
    // feet of a Qt table's cells under its headings, which are not (both in
    // full colour); an xterm's `ls -l`, whose dashes between the letters of
    // each row's permissions run on across the row with the pixel or two of
    // ground between them, and an xterm's log, whose brackets stand in a
    // column from row to row, and an xterm's C source, whose underscore,
    // drawn faint a pixel under the letter before it, is part of it (all as
    // captured); a GTK entry's value, selected, white on the highlight that
    // wraps it close, at scale 1 and at 1.25, where the highlight's long top
    // and bottom go as straight edges; a Tk table's headings, "Qty" with its
    // "y" on the foot of its bevel, read again without the bevel's top and
    // foot; an xterm's log in its bitmap font, whose stop is a small cross
    // the engine reads as a comma, beside a comma that stays one.
    // The colours are cut to 256 where not said otherwise.
    void readsLettersThePreparationLost_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("Tk entries, first letters on the edge")
            << QStringLiteral("tk-form-entries.png")
            << QStringList{QStringLiteral("Hugo"), QStringLiteral("Fischer"), QStringLiteral("C2F-2116")};
        QTest::newRow("Tk table headings on their bevels")
            << QStringLiteral("tk-table-headings.png")
            << QStringList{QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Bin"), QStringLiteral("Owner")};
        QTest::newRow("dark Tk table headings between double bevels")
            << QStringLiteral("tk-table-headings-dark.png")
            << QStringList{QStringLiteral("Code"), QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Bin"),
                           QStringLiteral("Owner")};
        QTest::newRow("bold figures whose holes are shapes of a letter's size")
            << QStringLiteral("dashboard-figures.png")
            << QStringList{QStringLiteral("63403"), QStringLiteral("9.6%"), QStringLiteral("6712")};
        QTest::newRow("an underscore far below a monospaced line at twice the size")
            << QStringLiteral("docs-underscore-2x.png") << QStringList{QStringLiteral("max_retries"), QStringLiteral("bool")};
        QTest::newRow("the foot of a cell under a heading, which is no underscore")
            << QStringLiteral("invoice-heading-cells.png") << QStringList{QStringLiteral("Qty"), QStringLiteral("Price")};
        QTest::newRow("a terminal's permissions, dashes between letters")
            << QStringLiteral("terminal-permissions.png") << QStringList{QStringLiteral("-rw-r--r--"), QStringLiteral("drwxr-xr-x")};
        QTest::newRow("a terminal's log, brackets in a column")
            << QStringLiteral("terminal-log-brackets.png")
            << QStringList{QStringLiteral("[worker-1]"), QStringLiteral("[worker-4]"), QStringLiteral("load_retry:")};
        QTest::newRow("a terminal's faint underscore joined to a letter")
            << QStringLiteral("terminal-underscore.png") << QStringList{QStringLiteral("size_t"), QStringLiteral("bufferPath(const")};
        QTest::newRow("a selected word on its highlight")
            << QStringLiteral("gtk-entry-selection.png") << QStringList{QStringLiteral("Jonas"), QStringLiteral("Okafor")};
        QTest::newRow("a selected word on its highlight, its top and bottom cut")
            << QStringLiteral("gtk-entry-selection-125.png") << QStringList{QStringLiteral("Jonas"), QStringLiteral("Okafor")};
        QTest::newRow("a Tk heading touching its bevel's foot")
            << QStringLiteral("tk-heading-touch.png") << QStringList{QStringLiteral("Code"), QStringLiteral("Qty")};
        QTest::newRow("a bitmap terminal font's stops, and a comma")
            << QStringLiteral("terminal-stops.png")
            << QStringList{QStringLiteral("02:03:37.938"), QStringLiteral("97.4"), QStringLiteral("budget_2024.pptx"),
                           QStringLiteral("30,458")};
        QTest::newRow("an outlined caption on a pale sky")
            << QStringLiteral("caption-pale-sky.png")
            << QStringList{QStringLiteral("THEIR"), QStringLiteral("OPENLY"), QStringLiteral("REJECTED"), QStringLiteral("THIS")};
    }
    void readsLettersThePreparationLost()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, words);
        verifyReadsWords(file, words);
    }

    // Words the engine passes over or doubts at first, in crops of our own
    // bench captures. In a Qt Quick table: the bold "Name" heading, alone in
    // its cell, which the engine's line finding takes for a picture; and
    // "444 KB", which it reads at a confidence of 25 at twice its size, and
    // no surer from the original at that size. In an xterm's log, whose rows
    // are a pixel or two apart, so that a letter reaching down meets the row
    // below and several rows stand as one tall line: a word the engine is
    // unsure of there is a word of sure text all the same, not a shape to be
    // left out.
    void readsWordsTheEngineFirstPassesOver_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("a bold heading alone in its cell") << QStringLiteral("quick-table-cells.png") << QStringLiteral("\\bName Owner\\b");
        QTest::newRow("a cell doubted at twice its size")
            << QStringLiteral("quick-table-cells.png") << QStringLiteral("\\bHaddad 444 ?KB\\b");
        QTest::newRow("a session's key on rows run together")
            << QStringLiteral("terminal-log-rows.png") << QStringLiteral("\\[worker-1\\] Session \\S+ closed\\b");
        QTest::newRow("a host and its port on rows run together")
            << QStringLiteral("terminal-log-rows.png") << QStringLiteral("\\bConnected to \\S*oakridge\\S* after\\b");
    }
    void readsWordsTheEngineFirstPassesOver()
    {
        QFETCH(QString, file);
        QFETCH(QString, pattern);
        const QString text = readData(file);
        QVERIFY2(text.contains(QRegularExpression(pattern)), qPrintable(QStringLiteral("no %1 in:\n%2").arg(pattern, text)));
    }

    // The spaces of a monospaced font, whole cells left empty: the engine
    // puts one beside a narrow mark alone in its cell ("tar .gz",
    // "onboarding. json", "DictReader(handle) )"), and may then doubt the
    // words either side for that space alone ("rows _report.py"); it reads
    // an underscore alone in its cell as a space ("config item"). Our own
    // bench captures, whole: an xterm's `ls -l`, an urxvt's `cat` of code,
    // an xterm's C source, a page's code in its monospaced font, and a login
    // page's link in a font that is not, whose narrow spaces stay; and a
    // monospaced line drawn with words underlined, whose spaces stay too.
    void keepsTheSpacesOfItsFont_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("a terminal's file names")
            << QStringLiteral("terminal-listing.png")
            << QStringList{QStringLiteral("meeting-notes_2022.tar.gz"), QStringLiteral("onboarding.json"), QStringLiteral("contract.pdf"),
                           QStringLiteral("roadmap_2022.jpg"), QStringLiteral("draft.json")};
        QTest::newRow("a terminal's code, doubted for its spaces")
            << QStringLiteral("terminal-code.png") << QStringList{QStringLiteral("rows_report.py"), QStringLiteral("load_rows(path,")};
        QTest::newRow("a terminal's underscore read as a space")
            << QStringLiteral("terminal-source.png") << QStringList{QStringLiteral("config_item")};
        QTest::newRow("words underlined in a monospaced line")
            << QStringLiteral("terminal-underline.png")
            << QStringList{QStringLiteral("config"), QStringLiteral("item"), QStringLiteral("src")};
        QTest::newRow("a page's code") << QStringLiteral("page-code.png")
                                       << QStringList{QStringLiteral("records.extend(csv.DictReader(handle))")};
        QTest::newRow("a link in a proportional font")
            << QStringLiteral("page-login-dark.png")
            << QStringList{QStringLiteral("Forgot"), QStringLiteral("your"), QStringLiteral("password?")};
    }
    void keepsTheSpacesOfItsFont()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, words);
        verifyReadsWords(file, words);
    }

    // A form's label and its value on one line, a little further apart
    // than words are: the engine reads the two words of such a label
    // together ("Emailaddress") unless the label is read apart from its
    // value. Crops of our own bench captures: a GTK form at twice the size
    // (the colours cut to 256) and the Tk entries above.
    void readsALabelApartFromItsValue_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("GTK form at twice the size")
            << QStringLiteral("gtk-form-rows.png")
            << QStringList{QStringLiteral("Email address jonas.okafor@mail.net"), QStringLiteral("Home town Dunedin"),
                           QStringLiteral("Start date 14 April 2024")};
        QTest::newRow("Tk form") << QStringLiteral("tk-form-entries.png")
                                 << QStringList{QStringLiteral("First name Hugo Ana"), QStringLiteral("Home town Santa Cruz")};
    }
    void readsALabelApartFromItsValue()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, lines);
        const QString text = readData(file);
        const QStringList read = text.split(QLatin1Char('\n'));
        for (const QString &line : std::as_const(lines))
            QVERIFY2(read.contains(line), qPrintable(QStringLiteral("no line \"%1\" in:\n%2").arg(line, text)));
    }

    // Paths and code are words however unsure the engine is of their
    // marks: each device of `df -h` is found by a search for it, and the
    // coloured call line of a dark editor is there, if spaced its own way.
    void keepsPathsAndCode_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<int>("times");
        QTest::newRow("df -h twice") << QStringLiteral("df") << QStringLiteral("/dev/nvme") << 10;
        QTest::newRow("a call in light blue") << QStringLiteral("code") << QStringLiteral("DictReader") << 1;
    }
    void keepsPathsAndCode()
    {
        QFETCH(QString, picture);
        QFETCH(QString, needle);
        QFETCH(int, times);
        const test::DrawnScreen screen =
            picture == QStringLiteral("df") ? test::windows::terminalDiskFree() : test::windows::codeWithUnderscores();
        const QString text = QCoro::waitFor(OCRService(600s).extractText(save(screen.image, picture + QStringLiteral(".png"))));
        QVERIFY2(text.count(needle, Qt::CaseInsensitive) == times, qPrintable(text));
    }

    // Shapes are no letters: a grid of icons, a pie chart, a striped
    // wallpaper give no word.
    void readsNothingWhereThereIsNoText_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::newRow("icon grid") << QStringLiteral("icons");
        QTest::newRow("pie chart") << QStringLiteral("pie");
        QTest::newRow("striped wallpaper") << QStringLiteral("stripes");
        QTest::newRow("a toolbar of line icons") << QStringLiteral("toolbar");
        QTest::newRow("leaves") << QStringLiteral("leaves");
        // The engine makes "7 2 TAN GIS > Iw ea . -" of these.
        QTest::newRow("leaves read as two short words among scraps") << QStringLiteral("leaves36");
    }
    void readsNothingWhereThereIsNoText()
    {
        QFETCH(QString, picture);
        QImage image = picture == QStringLiteral("toolbar") ? test::windows::lineIconToolbar()
            : picture == QStringLiteral("leaves")           ? test::windows::leaves()
            : picture == QStringLiteral("leaves36")         ? test::windows::leaves(36)
                                                            : QImage(1280, 800, QImage::Format_RGB32);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QRandomGenerator random(7);
        if (picture == QStringLiteral("icons")) {
            image.fill(QColor(38, 38, 41));
            for (int row = 0; row < 6; ++row) {
                for (int column = 0; column < 10; ++column) {
                    const QRectF tile(40 + column * 120, 40 + row * 120, 84, 84);
                    p.setPen(Qt::NoPen);
                    p.setBrush(QColor::fromHsv(int(random.bounded(360)), 140, 200));
                    p.drawRoundedRect(tile, 18, 18);
                    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    p.setBrush(Qt::NoBrush);
                    const QRectF glyph = tile.adjusted(22, 22, -22, -22);
                    switch ((row * 10 + column) % 4) {
                    case 0: // a house
                        p.drawPolyline(QPolygonF{glyph.bottomLeft(), glyph.topLeft() + QPointF(0, 18),
                                                 QPointF(glyph.center().x(), glyph.top()), glyph.topRight() + QPointF(0, 18),
                                                 glyph.bottomRight(), glyph.bottomLeft()});
                        break;
                    case 1: // a cloud
                        p.drawArc(glyph.adjusted(0, 10, -14, 0), 90 * 16, 180 * 16);
                        p.drawArc(glyph.adjusted(8, 0, 0, -8), 0, 180 * 16);
                        p.drawLine(glyph.bottomLeft() + QPointF(10, 0), glyph.bottomRight());
                        break;
                    case 2: // a gear
                        p.drawEllipse(glyph.center(), 13, 13);
                        for (int tooth = 0; tooth < 8; ++tooth) {
                            const double a = tooth * M_PI / 4;
                            p.drawLine(glyph.center() + QPointF(std::cos(a), std::sin(a)) * 15,
                                       glyph.center() + QPointF(std::cos(a), std::sin(a)) * 20);
                        }
                        break;
                    default: // a bell
                        p.drawChord(glyph.adjusted(4, 0, -4, 8), 0, 180 * 16);
                        p.drawLine(glyph.bottomLeft() + QPointF(0, -8), glyph.bottomRight() + QPointF(0, -8));
                        p.drawPoint(QPointF(glyph.center().x(), glyph.bottom()));
                        break;
                    }
                }
            }
        } else if (picture == QStringLiteral("pie")) {
            // Its slices, and a legend of swatches and grey bars for labels.
            image.fill(Qt::white);
            int start = 0;
            for (int slice = 0; slice < 6; ++slice) {
                const int span = slice == 5 ? 5760 - start : 500 + int(random.bounded(600));
                p.setPen(QPen(Qt::white, 2));
                p.setBrush(QColor::fromHsv(slice * 60, 160, 220));
                p.drawPie(QRectF(200, 150, 500, 500), start, span);
                start += span;
                p.setPen(Qt::NoPen);
                p.drawRect(QRectF(800, 250 + slice * 50, 24, 24));
                p.setBrush(QColor(200, 200, 200));
                p.drawRect(QRectF(840, 256 + slice * 50, 60 + random.bounded(100), 12));
            }
        } else if (picture == QStringLiteral("stripes")) {
            for (int x = -800; x < 1280; x += 40) {
                p.setPen(QPen(QColor::fromHsv((x / 40 * 23 + 400) % 360, 120, 200), 20));
                p.drawLine(x, 800, x + 800, 0);
            }
        }
        p.end();
        const QString text = QCoro::waitFor(OCRService(600s).extractText(save(image, picture + QStringLiteral(".png"))));
        QVERIFY2(test::inventedWords(text) == 0, qPrintable(text));
    }

    void readsHeic()
    {
        const QString path = m_dir.filePath(QStringLiteral("IMG_0042.HEIC"));
        QVERIFY2(test::writeHeic(smallText(), path), "could not encode a HEIC fixture");
        const QString text = QCoro::waitFor(OCRService().extractText(path));
        QVERIFY2(text.contains(QStringLiteral("Payment due Friday")), qPrintable(text));
    }

    // Light text on a dark ground; and a transparent picture as a viewer
    // shows it, on white (with its alpha dropped, the ground went black under
    // the dark text).
    void readsTextOnAnyGround_data()
    {
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("second");
        QTest::newRow("light on dark") << QColor(30, 30, 36) << QColor(220, 220, 220) << QColor(152, 195, 121);
        QTest::newRow("dark on transparent") << QColor(Qt::transparent) << QColor(20, 20, 20) << QColor(20, 20, 20);
    }
    void readsTextOnAnyGround()
    {
        QFETCH(QColor, ground);
        QFETCH(QColor, ink);
        QFETCH(QColor, second);
        QImage img(460, 120, QImage::Format_ARGB32);
        img.fill(ground);
        QPainter p(&img);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(22);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(16, 40, QStringLiteral("const total = invoice.amount;"));
        p.setPen(second);
        p.drawText(16, 90, QStringLiteral("return total;"));
        p.end();
        const QString text = QCoro::waitFor(OCRService().extractText(save(img, QStringLiteral("ground.png"))));
        QVERIFY2(text.contains(QStringLiteral("invoice.amount")) && text.contains(QStringLiteral("return total")), qPrintable(text));
    }

    void sizeCap()
    {
        test::RecordingLogSink log;
        const QString path = save(smallText(), QStringLiteral("padded.png"));
        QFile f(path);
        QVERIFY(f.resize(OCRService::maxFileSize)); // trailing bytes after the image end are ignored
        QVERIFY(QCoro::waitFor(OCRService().extractText(path)).contains(QStringLiteral("4471")));
        QVERIFY(!log.contains(QStringLiteral("skipped")));

        QVERIFY(f.resize(OCRService::maxFileSize + 1));
        log.clear();
        QCOMPARE(QCoro::waitFor(OCRService().extractText(path)), QString());
        QCOMPARE(log.messages(), QStringList({QStringLiteral("skipped size_mb=20 name=<private>")}));

        QVERIFY(f.resize(50 * 1048576));
        log.clear();
        QCOMPARE(QCoro::waitFor(OCRService().extractText(path)), QString());
        QCOMPARE(log.messages(), QStringList({QStringLiteral("skipped size_mb=50 name=<private>")}));
    }

    // A picture that cannot be decoded is told apart from one without text:
    // no text was looked for in it.
    void unreadablePicturesAreToldApart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("unreadable");
        QImage blank(200, 100, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QTest::newRow("blank page") << save(blank, QStringLiteral("blank.png")) << false;
        QTest::newRow("not an image") << test::notAnImage(m_dir) << true;
        const QString sound = save(test::textOnWhite({900, 700}, {QStringLiteral("Invoice number 4471")}), QStringLiteral("sound.png"));
        QFile file(sound);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(sound));
        const QByteArray png = file.readAll();
        for (const auto &[tag, damage] :
             {std::pair("truncated png", test::PngDamage::truncated), std::pair("damaged png", test::PngDamage::badChecksum)}) {
            QFile broken(m_dir.filePath(QStringLiteral("%1.png").arg(QLatin1String(tag)).replace(u' ', u'-')));
            if (!broken.open(QIODevice::WriteOnly) || broken.write(test::damagedPng(png, damage)) <= 0)
                qFatal("cannot write %s", qPrintable(broken.fileName()));
            QTest::newRow(tag) << broken.fileName() << true;
        }
    }
    void unreadablePicturesAreToldApart()
    {
        QFETCH(QString, path);
        QFETCH(bool, unreadable);
        test::RecordingLogSink log;
        const OCRService::Reading reading = QCoro::waitFor(OCRService().read(path));
        QCOMPARE(reading, (OCRService::Reading{QString(), unreadable}));
        QCOMPARE(log.contains(QStringLiteral("decode failed name=<private>")), unreadable);
        QVERIFY(log.contains(QStringLiteral("chars=0")));
        QCOMPARE(log.count(QStringLiteral("failed")), unreadable ? 1 : 0);
    }

    // A full-page capture far larger than Qt decodes whole (here, with its
    // limit lowered, a page past a million pixels) is read in strips from the
    // top down: the words far down are found, after those at the top.
    void readsATallPagePastTheDecodeLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::newRow("png") << QStringLiteral("page.png") << int(QImage::Format_RGB32);
        QTest::newRow("16-bit png") << QStringLiteral("page16.png") << int(QImage::Format_RGBA64);
        QTest::newRow("jpeg") << QStringLiteral("page.jpg") << int(QImage::Format_RGB32);
        // Stored on its side, its orientation tag saying to turn it a quarter.
        QTest::newRow("turned tiff") << QStringLiteral("page.tiff") << int(QImage::Format_RGB32);
    }
    void readsATallPagePastTheDecodeLimit()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        const QImage page = test::tallPage({1000, 4800}, {QStringLiteral("Opening balance carried forward")},
                                           {QStringLiteral("Quarterly ledger zanzibar reconciled")})
                                .convertToFormat(QImage::Format(format));
        QString path = m_dir.filePath(name);
        if (name.endsWith(u".tiff")) {
            QImageWriter writer(path, "tiff");
            writer.setTransformation(QImageIOHandler::TransformationRotate90);
            QVERIFY(writer.write(page.transformed(QTransform().rotate(-90))));
        } else {
            path = save(page, name);
        }
        const int limit = QImageReader::allocationLimit();
        // A quarter of a million pixels: a copy scaled down to that would
        // lose the text.
        QImageReader::setAllocationLimit(1);
        const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        QVERIFY(ImageLoader::load(path).isNull()); // too large to decode whole

        test::RecordingLogSink log;
        const OCRService::Reading reading = QCoro::waitFor(OCRService(180s).read(path));
        QVERIFY(!reading.unreadable);
        const QString &text = reading.text;
        QVERIFY2(text.contains(QStringLiteral("Opening balance")) && text.contains(QStringLiteral("zanzibar")), qPrintable(text));
        QVERIFY(text.indexOf(QStringLiteral("Opening")) < text.indexOf(QStringLiteral("zanzibar")));
        QCOMPARE(log.count(QStringLiteral("TIMEOUT")), 0);
    }

    // Every thread a tall page gets reads strips from the first one on: while
    // one thread reads a strip, another cuts the next one and reads it, well
    // before the page is cut to its end. The first reader is held until a
    // second one starts, so nothing here depends on timing: were the strips
    // read only once all were cut, no second reader would come while the
    // first is held, and the hold would end only at its bound.
    void stripsAreReadWhileThePageIsCut()
    {
        const QImage page = test::tallPage({1000, 4800}, {QStringLiteral("Opening balance carried forward")},
                                           {QStringLiteral("Quarterly ledger zanzibar reconciled")});
        const QString path = save(page, QStringLiteral("cut-and-read.png"));
        std::mutex mutex;
        std::condition_variable changed;
        QList<OCRService::StripStart> starts;
        QSet<Qt::HANDLE> readers;
        bool secondCameWhileFirstHeld = false;
        const auto watch = [&](const OCRService::StripStart &start) {
            std::unique_lock lock(mutex);
            starts.append(start);
            readers.insert(QThread::currentThreadId());
            changed.notify_all();
            if (starts.size() == 1)
                secondCameWhileFirstHeld = changed.wait_for(lock, 120s, [&] { return starts.size() > 1; });
        };
        QThreadPool pool;
        pool.setMaxThreadCount(2);
        const QString text = QCoro::waitFor(OCRService(600s, &pool, watch).extractText(path));
        QVERIFY(pool.waitForDone());

        QVERIFY(secondCameWhileFirstHeld);
        QCOMPARE(readers.size(), 2);
        QVERIFY2(starts.size() > 2 && !starts[1].allCut, "the second strip was read only after the page was cut");
        // Each strip read once, and the page's text whole and in order.
        QList<int> read;
        for (const OCRService::StripStart &start : std::as_const(starts))
            read.append(start.index);
        std::sort(read.begin(), read.end());
        QList<int> expected(starts.first().count);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(read, expected);
        QVERIFY2(text.indexOf(QStringLiteral("Opening balance")) >= 0
                     && text.indexOf(QStringLiteral("Opening balance")) < text.indexOf(QStringLiteral("zanzibar")),
                 qPrintable(text));
    }

    // A 4K log viewer in a small monospace font is read in strips side by
    // side: every line comes back once and in page order, the ones at the cuts
    // included. Lines are kept short so the sanitized build reads the page in
    // seconds; how fast a full page is read is bench_analysis's to say.
    void readsADense4KPageInOrder_data()
    {
        QTest::addColumn<int>("pitch");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("dark");
        QTest::newRow("blank rows between lines") << 16 << false << false;
        // A wide panel down the side leaves no blank row: strips overlap.
        QTest::newRow("no blank row") << 16 << true << false;
        // Strips of light text on a dark ground are read from an inverted copy.
        QTest::newRow("dark ground") << 16 << false << true;
        QTest::newRow("dark ground, no blank row") << 16 << true << true;
    }
    void readsADense4KPageInOrder()
    {
        QFETCH(int, pitch);
        QFETCH(bool, panel);
        QFETCH(bool, dark);
        const test::LogStyle style{.dark = dark, .pitch = pitch, .columns = 64, .markerLine = 2000 / pitch};
        QImage page = test::denseLogPage({3840, 2160}, QStringLiteral("zanzibar"), style);
        if (panel)
            QPainter(&page).fillRect(3840 - 300, 0, 300, 2160, dark ? QColor(200, 204, 210) : QColor(60, 64, 72));
        const QString path = save(page, QStringLiteral("%1.png").arg(QTest::currentDataTag()));
        test::RecordingLogSink log;
        const QString text = QCoro::waitFor(OCRService(180s).extractText(path));
        QCOMPARE(log.count(QStringLiteral("TIMEOUT")), 0);
        QVERIFY2(text.contains(QStringLiteral("tenant=zanzibar")), qPrintable(text));

        // Each drawn line carries its number twice, as "#0042" and in its time
        // ("21:00:41"): read them in the order they came. The number is
        // the more often misread where lines touch; one is enough to tell the line.
        const int drawn = (2160 - 4 - 14 + pitch - 1) / pitch;
        QList<int> numbers;
        static const QRegularExpression time(QStringLiteral("21:(\\d\\d):(\\d\\d)\\."));
        static const QRegularExpression number(QStringLiteral("#(\\d{4})"));
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            const auto fromTime = time.match(line);
            const auto fromNumber = number.match(line);
            if (fromTime.hasMatch())
                numbers.append(fromTime.captured(1).toInt() * 60 + fromTime.captured(2).toInt() + 1);
            else if (fromNumber.hasMatch())
                numbers.append(fromNumber.captured(1).toInt());
        }
        QList<int> expected(drawn);
        std::iota(expected.begin(), expected.end(), 1);
        QStringList missing;
        for (int n : expected) {
            if (!numbers.contains(n))
                missing << QString::number(n);
        }
        QVERIFY2(numbers == expected,
                 qPrintable(QStringLiteral("missing %1; read %2").arg(missing.join(QLatin1Char(' '))).arg(numbers.size())));
    }

    // A tall page whose reading is held at the limit: the lines of the strips
    // read by then are kept, in page order, and the reading says which strips
    // they were. Strips are read side by side, so one can end before another
    // above it; the text then has a hole, and the reading names the strips
    // on both sides of it. The held strips wait until the time-out has
    // delivered, so nothing here depends on timing but the others being read
    // within the limit.
    void aTimeOutKeepsTheStripsRead_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<QList<int>>("held"); // strips, by index
        QTest::addColumn<int>("parts");
        QTest::addColumn<QList<int>>("read"); // from 1
        QTest::addColumn<QString>("logged");
        QTest::newRow("the last strip held") << 1 << QList<int>{1} << 2 << QList<int>{1}
                                             << QStringLiteral("1 of 2 strips chars=%1 strips_read=1");
        // One thread holds the second strip; the other reads the first and
        // the third, and is held on the last.
        QTest::newRow("a hole") << 2 << QList<int>{1, 3} << 4 << QList<int>{1, 3}
                                << QStringLiteral("2 of 4 strips chars=%1 strips_read=1,3");
    }
    void aTimeOutKeepsTheStripsRead()
    {
        QFETCH(int, threads);
        QFETCH(QList<int>, held);
        QFETCH(int, parts);
        QFETCH(QList<int>, read);
        QFETCH(QString, logged);
        const QImage page = test::tallPage({1000, 4800}, {QStringLiteral("Opening balance carried forward")},
                                           {QStringLiteral("Quarterly ledger zanzibar reconciled")});
        const QString path = save(page, QStringLiteral("held-at-the-end.png"));
        std::mutex mutex;
        std::condition_variable changed;
        bool delivered = false;
        int heldStarted = 0;
        // Once the last strip held has begun, every other strip has been
        // read: the run's time is up then, without waiting its limit out.
        const auto watch = [&](const OCRService::StripStart &start) {
            if (!held.contains(start.index))
                return;
            std::unique_lock lock(mutex);
            if (++heldStarted == held.size())
                OCRService::timeOutAll();
            changed.wait_for(lock, 120s, [&] { return delivered; });
        };
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        test::RecordingLogSink log;
        // Far beyond what the strips not held take on any machine: the test
        // ends the limit itself once they are read.
        constexpr std::chrono::milliseconds limit = 600s;
        QFuture<OCRService::Reading> future = OCRService(limit, &pool, watch).readFuture(path);
        future.waitForFinished();
        {
            std::lock_guard lock(mutex);
            delivered = true;
        }
        changed.notify_all();
        QVERIFY(pool.waitForDone());

        const OCRService::Reading reading = future.result();
        QVERIFY(!reading.unreadable);
        QVERIFY2(reading.text.contains(QStringLiteral("Opening balance")), qPrintable(reading.text));
        QVERIFY2(!reading.text.contains(QStringLiteral("zanzibar")), qPrintable(reading.text));
        QCOMPARE(reading.cut, std::optional(OCRService::Cut{limit, parts, read}));
        // Text was kept: a warning, not an error.
        const QString all = log.messages().join(QLatin1Char('\n'));
        const QList<test::RecordingLogSink::Entry> entries = log.entries();
        const auto timeOut = std::find_if(entries.cbegin(), entries.cend(), [](const test::RecordingLogSink::Entry &entry) {
            return entry.message.startsWith(QStringLiteral("TIMEOUT name=<private> elapsed="));
        });
        QVERIFY2(timeOut != entries.cend(), qPrintable(all));
        QCOMPARE(timeOut->type, QtWarningMsg);
        QVERIFY2(timeOut->message.endsWith(QStringLiteral("keeping the text of ") + logged.arg(reading.text.size())), qPrintable(all));
        QVERIFY(!log.contains(QStringLiteral("keeping file with empty OCR")));
    }

    // Large pages filed together, more than the pool has threads: each is
    // begun before any is read further, so when their limits cut them all,
    // every page keeps its first strip, not the first page whole and the
    // others nothing.
    void pagesFiledTogetherAreEachBegun()
    {
        const QStringList tops{QStringLiteral("Harbour council minutes"), QStringLiteral("Railway station timetable"),
                               QStringLiteral("Museum festival programme")};
        QStringList paths;
        for (const QString &top : tops)
            paths += save(test::tallPage({1000, 4800}, {top}, {QStringLiteral("Quarterly ledger zanzibar reconciled")}),
                          top.section(QLatin1Char(' '), 0, 0) + QStringLiteral(".png"));
        std::mutex mutex;
        std::condition_variable changed;
        bool delivered = false;
        int started = 0;
        // One strip more than there are pages: the time is up as it begins.
        const auto watch = [&](const OCRService::StripStart &) {
            std::unique_lock lock(mutex);
            if (++started != int(paths.size()) + 1)
                return;
            OCRService::timeOutAll();
            changed.wait_for(lock, 120s, [&] { return delivered; });
        };
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        constexpr std::chrono::milliseconds limit = 600s;
        const OCRService ocr(limit, &pool, watch);
        QList<QFuture<OCRService::Reading>> futures;
        for (const QString &path : std::as_const(paths))
            futures += ocr.readFuture(path);
        for (QFuture<OCRService::Reading> &future : futures)
            future.waitForFinished();
        {
            std::lock_guard lock(mutex);
            delivered = true;
        }
        changed.notify_all();
        QVERIFY(pool.waitForDone());

        for (qsizetype i = 0; i < futures.size(); ++i) {
            const OCRService::Reading reading = futures[i].result();
            QVERIFY2(reading.text.contains(tops[i]), qPrintable(tops[i] + QStringLiteral(": ") + reading.text));
            QCOMPARE(reading.cut, std::optional(OCRService::Cut{limit, 2, {1}}));
        }
    }

    // The limit comes while every strip begun is still being read (here as
    // each is about to read its third line): each keeps the lines it read by
    // then, rather than the page being stored without text.
    void stripsUnderWayAtTheLimitKeepTheirLines_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("parts");
        QTest::addColumn<QList<int>>("partly");
        QTest::newRow("read whole") << QSize(900, 700) << 1 << 1 << QList<int>{1};
        QTest::newRow("in strips, two at once") << QSize(1000, 4800) << 2 << 4 << QList<int>{1, 2};
    }
    void stripsUnderWayAtTheLimitKeepTheirLines()
    {
        QFETCH(QSize, size);
        QFETCH(int, threads);
        QFETCH(int, parts);
        QFETCH(QList<int>, partly);
        QStringList lines;
        for (int i = 0; i < size.height() / 40; ++i)
            lines << QStringLiteral("Line %1 of the quarterly ledger reconciled by the finance team").arg(i + 1);
        const QString path = save(test::textOnWhite(size, lines, 18), QStringLiteral("held-at-the-limit.png"));
        std::mutex mutex;
        std::condition_variable changed;
        int atTheirThirdLine = 0;
        bool timedOut = false;
        const auto lineWatch = [&](int, int line) {
            if (line != 2)
                return;
            std::unique_lock lock(mutex);
            if (++atTheirThirdLine == threads) {
                OCRService::timeOutAll();
                timedOut = true;
                changed.notify_all();
            }
            changed.wait_for(lock, 120s, [&] { return timedOut; });
        };
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        test::RecordingLogSink log;
        constexpr std::chrono::milliseconds limit = 600s;
        QFuture<OCRService::Reading> future = OCRService(limit, &pool, {}, lineWatch).readFuture(path);
        future.waitForFinished();
        QVERIFY(pool.waitForDone(120000));

        const OCRService::Reading reading = future.result();
        QCOMPARE(reading.cut, std::optional(OCRService::Cut{limit, parts, {}, partly}));
        QVERIFY2(reading.text.contains(QStringLiteral("Line 1 of the quarterly")), qPrintable(reading.text));
        QVERIFY2(reading.text.contains(QStringLiteral("Line 2 of the quarterly")), qPrintable(reading.text));
        QVERIFY2(!reading.text.contains(QStringLiteral("Line %1 of").arg(lines.size())), qPrintable(reading.text));
        QVERIFY(log.contains(QStringLiteral("strips_cut_short=") + (partly.size() == 1 ? QStringLiteral("1") : QStringLiteral("1-2"))));
        QVERIFY(!log.contains(QStringLiteral("keeping file with empty OCR")));
    }

    // What a page's reading keeps at the limit is as the library stores it.
    void aCutKeepsItsPartsReadInPart_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::newRow("none in part, as kept before") << QStringLiteral(R"({"limitMs":25000,"parts":4,"read":[1,2]})") << true;
        QTest::newRow("in part") << QStringLiteral(R"({"limitMs":25000,"partly":[2,3],"parts":4,"read":[1]})") << true;
        QTest::newRow("past the last") << QStringLiteral(R"({"limitMs":25000,"parts":4,"read":[],"partly":[5]})") << false;
        QTest::newRow("out of order") << QStringLiteral(R"({"limitMs":25000,"parts":4,"read":[],"partly":[3,2]})") << false;
        QTest::newRow("both") << QStringLiteral(R"({"limitMs":25000,"parts":4,"read":[2],"partly":[2]})") << false;
        QTest::newRow("not a list") << QStringLiteral(R"({"limitMs":25000,"parts":4,"read":[],"partly":2})") << false;
    }
    void aCutKeepsItsPartsReadInPart()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        const std::optional<OCRService::Cut> cut = OCRService::Cut::fromCode(code);
        QCOMPARE(cut.has_value(), valid);
        if (cut)
            QCOMPARE(cut->code(), code);
    }

    // A page of tiny dense text keeps the engine busy far longer than the limit.
    void timeOutDeliversOnceAndStopsTheEngine()
    {
        test::RecordingLogSink log;
        QStringList lines;
        for (int i = 0; i < 120; ++i)
            lines << QStringLiteral("%1 lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor").arg(i).repeated(2);
        const QString path = save(test::textOnWhite({1920, 2400}, lines, 9), QStringLiteral("dense.png"));

        QThreadPool pool;
        const auto limit = 400ms;
        OCRService service(limit, &pool);
        QElapsedTimer timer;
        timer.start();
        QFuture<OCRService::Reading> future = service.readFuture(path);
        const QString text = QCoro::waitFor(service.extractText(path)); // a second run alongside
        future.waitForFinished();
        const qint64 deliveredAfter = timer.elapsed();
        // What strips were read whole by then is kept (most likely none).
        Q_UNUSED(text);
        QVERIFY(!future.result().unreadable);
        QCOMPARE(future.result().cut->limit, limit);
        QCOMPARE(future.resultCount(), 1);
        QVERIFY2(deliveredAfter < 400 + 3000, qPrintable(QString::number(deliveredAfter)));
        QCOMPARE(log.count(QStringLiteral("TIMEOUT name=<private> elapsed=")), 2);
        QCOMPARE(log.count(QStringLiteral("s \u2014 keeping ")), 2);

        // The engines stop at their deadline instead of reading the whole page,
        // which takes both of them about 20 s under the sanitizers on an idle
        // machine, and several times that on a busy one. A stopped engine
        // still has to hand back its page, which a busy machine also slows.
        QVERIFY2(pool.waitForDone(30000), "recognition kept running after the time-out");
        QCOMPARE(log.count(QStringLiteral("done name=")), 0);
        QCOMPARE(log.count(QStringLiteral("TIMEOUT")), 2);
    }

    // A quit stops a strip between two of its lines: the engine reads no
    // line after the one under way when the cancel came. Here it comes as the
    // third line is about to be read, so no line is read after it.
    // Last of all: a quit's cancel stops every run of the process for good.
    void aQuitStopsAStripBetweenItsLines()
    {
        QStringList lines;
        for (int i = 0; i < 12; ++i)
            lines << QStringLiteral("Line %1 of the quarterly ledger reconciled by the finance team").arg(i + 1);
        const QString path = save(test::textOnWhite({900, 600}, lines, 18), QStringLiteral("many-lines.png"));
        std::mutex mutex;
        QList<std::pair<int, int>> announced; // strip, line
        const auto lineWatch = [&](int strip, int line) {
            std::unique_lock lock(mutex);
            announced.append({strip, line});
            lock.unlock();
            if (line == 2)
                OCRService::stopAll();
        };
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        test::RecordingLogSink log;
        QFuture<OCRService::Reading> future = OCRService(600s, &pool, {}, lineWatch).readFuture(path);
        QVERIFY(pool.waitForDone(300000));

        // Read whole, as one strip: the first two lines, then none.
        QCOMPARE(announced, (QList<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));
        QVERIFY(log.contains(QStringLiteral("cancelled at quit name=<private>")));
        QVERIFY(!future.isFinished()); // never delivered
        QVERIFY(!log.contains(QStringLiteral("done name=")));
    }
};

QTEST_MAIN(TestOCRService)
#include "tst_OCRService.moc"
