#pragma once

#include "DrawnScreens.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QStringList>

#include <cmath>

// Small windows of other programs, drawn as they look, each showing a way
// text was once lost in reading: the words they hold are known.
namespace brisolt::test::windows {

// A picture and the words drawn on it, line by line; a line of several
// cells is a table's row.
inline DrawnScreen drawn(const QImage &image, const QList<QStringList> &lines)
{
    DrawnScreen screen;
    screen.image = image;
    for (const QStringList &line : lines) {
        DrawnLine drawnLine;
        for (qsizetype cell = 0; cell < line.size(); ++cell) {
            for (const QString &word : line.at(cell).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                drawnLine.words.append({word, {}, line.size() > 1 ? int(cell) : -1});
        }
        drawnLine.tableRow = line.size() > 1;
        screen.lines.append(drawnLine);
    }
    return screen;
}

inline QFont face(int pixels, bool bold = false, const QString &family = QStringLiteral("DejaVu Sans"))
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The buttons of a dialog: each face a gradient from `top` to `bottom` grey
// with a darker rim, on a window of `window` grey, labelled in `label` grey.
inline DrawnScreen gradientButtons(int window, int top, int bottom, int label)
{
    QImage image(420, 50, QImage::Format_RGB32);
    image.fill(QColor(window, window, window));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(face(13));
    const QStringList labels = {QStringLiteral("Restore Defaults"), QStringLiteral("OK"), QStringLiteral("Cancel"),
                                QStringLiteral("Apply")};
    const QList<int> widths = {124, 72, 84, 84};
    int x = 8;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QRectF rect(x + 0.5, 11.5, widths[i], 27);
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        gradient.setColorAt(0, QColor(top, top, top));
        gradient.setColorAt(1, QColor(bottom, bottom, bottom));
        p.setPen(QColor(30, 30, 30));
        p.setBrush(gradient);
        p.drawRoundedRect(rect, 2, 2);
        p.setPen(QColor(label, label, label));
        p.drawText(rect, Qt::AlignCenter, labels[i]);
        x += widths[i] + (i == 0 ? 40 : 6);
    }
    p.end();
    return drawn(image, {labels});
}

// A tree view of orders, full width on a 1080p screen: a wide column of
// names, a narrow one of item counts from 1 to 9, another of three-letter
// codes, then a status, each far from the next. Its one-character cells
// and short codes stand alone in their columns, far from any longer word.
inline DrawnScreen treeViewTable()
{
    QImage image(1600, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(face(13));
    const QFontMetrics metrics(p.font());
    constexpr int rowHeight = 20, headerHeight = 26;
    const QList<int> columns = {10, 420, 700, 980};
    const QStringList heads = {QStringLiteral("Customer"), QStringLiteral("Items"), QStringLiteral("Hub"), QStringLiteral("Status")};
    p.fillRect(QRect(0, 0, image.width(), headerHeight), QColor(250, 250, 250));
    p.setPen(QColor(213, 208, 204));
    p.drawLine(0, headerHeight - 1, image.width(), headerHeight - 1);
    for (qsizetype c = 1; c < columns.size(); ++c)
        p.drawLine(columns[c] - 12, 3, columns[c] - 12, headerHeight - 4);
    p.setPen(QColor(46, 52, 54));
    for (qsizetype c = 0; c < heads.size(); ++c)
        p.drawText(columns[c], headerHeight - 8, heads[c]);
    const QStringList names = {QStringLiteral("Northwind Traders"), QStringLiteral("Ana Gomez"),    QStringLiteral("Blue Harbor"),
                               QStringLiteral("Kite Works"),        QStringLiteral("Lena Fischer"), QStringLiteral("Oak Supply"),
                               QStringLiteral("Pine Studio"),       QStringLiteral("Ravi Mehta"),   QStringLiteral("Sunbeam Foods")};
    const QStringList hubs = {QStringLiteral("NYC"), QStringLiteral("LHR"), QStringLiteral("B12"), QStringLiteral("OSL"),
                              QStringLiteral("K7X")};
    const QStringList states = {QStringLiteral("Shipped"), QStringLiteral("Pending"), QStringLiteral("Delivered"),
                                QStringLiteral("Returned")};
    QList<QStringList> lines = {heads};
    for (int r = 0; r < 52; ++r) {
        const int base = headerHeight + r * rowHeight + rowHeight - 6;
        if (r % 2)
            p.fillRect(QRect(0, headerHeight + r * rowHeight, image.width(), rowHeight), QColor(246, 245, 244));
        const QStringList cells = {names[r % names.size()], QString::number(1 + (r * 5) % 9), hubs[r % hubs.size()],
                                   states[r % states.size()]};
        p.setPen(QColor(46, 52, 54));
        p.drawText(columns[0], base, cells[0]);
        p.drawText(columns[1] + 30 - metrics.horizontalAdvance(cells[1]), base, cells[1]);
        p.drawText(columns[2], base, cells[2]);
        p.drawText(columns[3], base, cells[3]);
        lines.append(cells);
    }
    p.end();
    return drawn(image, lines);
}

// An order summary beside a shipping form: its products and their prices
// stand further apart than the summary from the form.
inline DrawnScreen orderSummaryBesideForm()
{
    QImage image(900, 330, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(40, 40, 40));
    QList<QStringList> lines;
    const QStringList form = {QStringLiteral("Shipping details"),
                              QStringLiteral("First name"),
                              QStringLiteral("Hannah Valdez"),
                              QStringLiteral("Email address"),
                              QStringLiteral("hannah.valdez@silverleaf.dev"),
                              QStringLiteral("Street address"),
                              QStringLiteral("263 Chestnut Way, Durban"),
                              QStringLiteral("Please check this field and try again"),
                              QStringLiteral("Save this address for next time"),
                              QStringLiteral("Send me order updates by email")};
    p.setFont(face(14));
    for (qsizetype i = 0; i < form.size(); ++i) {
        p.drawText(20, 36 + int(i) * 29, form[i]);
        lines.append({form[i]});
    }
    const QList<QStringList> summary = {{QStringLiteral("Recycled Backpack"), QStringLiteral("$19.99")},
                                        {QStringLiteral("Adjustable Planter"), QStringLiteral("$160.99")},
                                        {QStringLiteral("Insulated Headphones"), QStringLiteral("$80.99")},
                                        {QStringLiteral("Compact Desk Lamp"), QStringLiteral("$113.99")},
                                        {QStringLiteral("Total"), QStringLiteral("$375.96")}};
    p.drawText(420, 36, QStringLiteral("Order summary"));
    lines.append({QStringLiteral("Order summary")});
    const QFontMetrics metrics(p.font());
    for (qsizetype i = 0; i < summary.size(); ++i) {
        const int base = 76 + int(i) * 34;
        p.drawText(420, base, summary[i][0]);
        p.drawText(870 - metrics.horizontalAdvance(summary[i][1]), base, summary[i][1]);
        lines.append(summary[i]);
    }
    p.end();
    return drawn(image, lines);
}

// Python in a dark editor: names joined by underscores, and a call in light
// blue among lines of other colours.
inline DrawnScreen codeWithUnderscores()
{
    QImage image(900, 330, QImage::Format_RGB32);
    image.fill(QColor(40, 44, 52));
    QPainter p(&image);
    p.setFont(face(14, false, QStringLiteral("DejaVu Sans Mono")));
    const QColor keyword(198, 120, 221), plain(171, 178, 191), call(97, 175, 239), text(152, 195, 121), number(209, 154, 102);
    // Each line as runs of colour.
    const QList<QList<std::pair<QColor, QString>>> code = {
        {{keyword, "import"}, {plain, " csv"}},
        {},
        {{plain, "MAX_SIZE = "}, {number, "4096"}},
        {},
        {{keyword, "def"}, {call, " load_items"}, {plain, "(path, max_size=MAX_SIZE):"}},
        {{plain, "    items = []"}},
        {{keyword, "    with"}, {plain, " open(path) "}, {keyword, "as"}, {plain, " handle:"}},
        {{call, "        items.extend(csv.DictReader(handle))"}},
        {{keyword, "    return"}, {plain, " items[:max_size]"}},
        {},
        {{keyword, "def"}, {call, " total_value"}, {plain, "(items):"}},
        {{keyword, "    return"}, {plain, " sum(row.unit_price "}, {keyword, "for"}, {plain, " row "}, {keyword, "in"}, {plain, " items)"}},
        {{plain, "print("}, {text, "\"total_value\""}, {plain, ", total_value(load_items(PATH)))"}},
    };
    const QFontMetrics metrics(p.font());
    QList<QStringList> lines;
    for (qsizetype i = 0; i < code.size(); ++i) {
        int x = 16;
        QString whole;
        for (const auto &[colour, run] : code[i]) {
            p.setPen(colour);
            p.drawText(x, 24 + int(i) * 22, run);
            x += metrics.horizontalAdvance(run);
            whole += run;
        }
        if (!whole.trimmed().isEmpty())
            lines.append({whole.trimmed()});
    }
    p.end();
    return drawn(image, lines);
}

// `df -h` run twice in a terminal on a 1080p screen: device paths that are
// mostly digits and punctuation.
inline DrawnScreen terminalDiskFree()
{
    QImage image(1000, 376, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setFont(face(13, false, QStringLiteral("DejaVu Sans Mono")));
    const QStringList output = {
        QStringLiteral("Filesystem      Size  Used Avail Use% Mounted on"),
        QStringLiteral("udev             16G     0   16G   0% /dev"),
        QStringLiteral("tmpfs           3.2G  2.1M  3.2G   1% /run"),
        QStringLiteral("/dev/nvme0n1p2  468G  201G  244G  46% /"),
        QStringLiteral("tmpfs            16G  148M   16G   1% /dev/shm"),
        QStringLiteral("/dev/nvme0n1p1  511M  6.1M  505M   2% /boot/efi"),
        QStringLiteral("/dev/nvme0n1p3  1.8T  1.2T  571G  68% /home"),
        QStringLiteral("/dev/nvme0n1p4   98G   41G   52G  45% /var"),
        QStringLiteral("/dev/nvme0n1p5  200G   12G  178G   7% /srv"),
    };
    QStringList screen = {QStringLiteral("lena@atlas:~$ df -h")};
    screen << output << QStringLiteral("lena@atlas:~$ df -h") << output << QStringLiteral("lena@atlas:~$");
    p.setPen(QColor(229, 229, 229));
    QList<QStringList> lines;
    for (qsizetype i = 0; i < screen.size(); ++i) {
        p.drawText(6, 16 + int(i) * 16, screen[i]);
        lines.append({screen[i]});
    }
    p.end();
    return drawn(image, lines);
}

// A form whose field values begin three pixels inside each field's edge: a
// Tk form (a sunken edge two pixels wide on a grey window) or a GTK 2 one
// (a one-pixel grey edge, its corners a little rounded, on a light window).
inline DrawnScreen entryFields(bool tk)
{
    QImage image(760, 260, QImage::Format_RGB32);
    const QColor window = tk ? QColor(217, 217, 217) : QColor(246, 245, 244);
    image.fill(window);
    QPainter p(&image);
    p.setFont(tk ? face(13) : face(14));
    const QFontMetrics metrics(p.font());
    const QList<std::pair<QString, QString>> fields = {
        {QStringLiteral("First name"), QStringLiteral("Maria Lopez")},
        {QStringLiteral("Home town"), QStringLiteral("Porto Alegre")},
        {QStringLiteral("Start date"), QStringLiteral("Monday 14 March 2025")},
        {QStringLiteral("Email address"), QStringLiteral("maria.lopez@example.org")},
    };
    QList<QStringList> lines;
    const int fieldHeight = tk ? metrics.height() + 6 : metrics.height() + 10;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const int top = 16 + int(i) * (fieldHeight + 16);
        const QRect field(170, top, 360, fieldHeight);
        p.setPen(QColor(20, 20, 20));
        p.drawText(16, top + (fieldHeight + metrics.ascent() - metrics.descent()) / 2, fields[i].first);
        if (tk) {
            p.fillRect(field, Qt::white);
            // Tk's sunken relief: dark above and to the left, light below and right.
            p.fillRect(QRect(field.left(), field.top(), field.width(), 2), QColor(133, 133, 133));
            p.fillRect(QRect(field.left(), field.top(), 2, field.height()), QColor(133, 133, 133));
            p.fillRect(QRect(field.left(), field.bottom() - 1, field.width(), 2), QColor(255, 255, 255));
            p.fillRect(QRect(field.right() - 1, field.top(), 2, field.height()), QColor(255, 255, 255));
        } else {
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(Qt::white);
            p.setPen(QColor(120, 120, 120));
            p.drawRoundedRect(QRectF(field).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        p.setPen(QColor(20, 20, 20));
        p.drawText(field.left() + 3, top + (fieldHeight + metrics.ascent() - metrics.descent()) / 2, fields[i].second);
        lines.append({fields[i].first});
        lines.append({fields[i].second});
    }
    // A check box whose label begins three pixels after its box.
    const int top = 16 + int(fields.size()) * (fieldHeight + 16);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(170, top + 2, 13, 13);
    p.setPen(QColor(20, 20, 20));
    p.drawText(170 + 13 + 3, top + 14, QStringLiteral("Send receipts by mail"));
    lines.append({QStringLiteral("Send receipts by mail")});
    p.end();
    return drawn(image, lines);
}

// "ON THE FIRST TRY" in white bold letters outlined in black, centred on
// `baseline`.
inline DrawnScreen captionOn(QImage image, int pixels, qreal outline, int baseline)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = face(pixels, true);
    const QString caption = QStringLiteral("ON THE FIRST TRY");
    const QFontMetricsF metrics(font);
    QPainterPath path;
    path.addText((image.width() - metrics.horizontalAdvance(caption)) / 2, baseline, font, caption);
    p.strokePath(path, QPen(Qt::black, outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, Qt::white);
    p.end();
    return drawn(image, {{caption}});
}

// A caption in white letters outlined in black, over a photograph of a
// sky and hills.
inline DrawnScreen outlinedCaption(int pixels = 64, qreal outline = 5)
{
    QImage image(900, 600, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double hill = 330 + 60 * std::sin(x / 97.0) + 25 * std::sin(x / 31.0 + 1);
            const double n = random.bounded(24);
            const QColor c = y < hill ? QColor::fromRgbF(0.35 + y / 2000.0, 0.55 + y / 1800.0, 0.85, 1)
                                      : QColor(60 + int(n), 110 + int(n) + (y - int(hill)) / 8, 50 + int(n));
            line[x] = c.rgb();
        }
    }
    return captionOn(image, pixels, outline, 520);
}

// The same caption on a flat grey: the black outline around each letter's
// white fill is as much of what lies around the fill as the grey is of
// what lies around the letter.
inline DrawnScreen outlinedCaptionOnGrey()
{
    QImage image(700, 200, QImage::Format_RGB32);
    image.fill(QColor(150, 150, 150));
    return captionOn(image, 48, 6, 120);
}

// A GTK field at 1x in Cantarell: its label "Start date" stands on the
// window, right-aligned before the field's rounded edge. Prepared, the
// engine doubts the label's words, which it reads surely as drawn.
inline DrawnScreen gtkDateField()
{
    QImage image(380, 60, QImage::Format_RGB32);
    image.fill(QColor(246, 245, 244));
    QPainter p(&image);
    p.setFont(face(14, false, QStringLiteral("Cantarell")));
    const QFontMetrics metrics(p.font());
    const QRect field(110, 12, 250, 34);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(QColor(205, 199, 194));
    p.drawRoundedRect(QRectF(field).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.setPen(QColor(46, 52, 54));
    const int base = field.top() + (field.height() + metrics.ascent() - metrics.descent()) / 2;
    const QString label = QStringLiteral("Start date"), value = QStringLiteral("14 April 2024");
    p.drawText(field.left() - 10 - metrics.horizontalAdvance(label), base, label);
    p.drawText(field.left() + 3, base, value);
    p.end();
    return drawn(image, {{label}, {value}});
}

// A dashboard's card at 2x, dark: a figure in large bold letters, whose
// "8" holds two small holes of the card's grey.
inline DrawnScreen darkCardFigure()
{
    QImage image(520, 240, QImage::Format_RGB32);
    image.fill(QColor(17, 19, 24));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 33, 40));
    p.drawRoundedRect(QRectF(20, 20, 480, 200), 16, 16);
    const QString family = QStringLiteral("Liberation Sans");
    p.setPen(QColor(150, 155, 165));
    p.setFont(face(26, false, family));
    p.drawText(48, 72, QStringLiteral("Error rate"));
    p.setPen(QColor(230, 232, 236));
    p.setFont(face(56, true, family));
    p.drawText(48, 152, QStringLiteral("1.8%"));
    p.setPen(QColor(80, 200, 120));
    p.setFont(face(24, false, family));
    p.drawText(48, 196, QStringLiteral("-0.4% vs last week"));
    p.end();
    return drawn(image, {{QStringLiteral("Error rate")}, {QStringLiteral("1.8%")}, {QStringLiteral("-0.4% vs last week")}});
}

// The buttons of a dark dialog, each with rounded corners and its label
// ending a few pixels before its right side: the last "l" of "Cancel"
// stands as close under the end of the button's top as a short side would.
inline DrawnScreen darkButtonLabels()
{
    QImage image(330, 60, QImage::Format_RGB32);
    image.fill(QColor(50, 50, 50));
    QPainter p(&image);
    p.setFont(face(15, false, QStringLiteral("Liberation Sans")));
    const QFontMetrics metrics(p.font());
    const QStringList labels = {QStringLiteral("Cancel"), QStringLiteral("Install"), QStringLiteral("Apply")};
    int x = 10;
    for (const QString &label : labels) {
        const int width = metrics.horizontalAdvance(label) + 32;
        const QRectF button(x + 0.5, 18.5, width - 1, 21);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(25, 25, 25));
        p.setBrush(QColor(62, 62, 62));
        p.drawRoundedRect(button, 2, 2);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QColor(235, 235, 235));
        p.drawText(x + width - 8 - metrics.horizontalAdvance(label), 34, label);
        x += width + 8;
    }
    p.end();
    return drawn(image, {labels});
}

// A dark toolbar of line icons a pixel or two thin, all of one size in a
// row, as letters stand on a line.
inline QImage lineIconToolbar()
{
    QImage image(900, 200, QImage::Format_RGB32);
    image.fill(QColor(38, 38, 41));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 900, 44), QColor(48, 48, 52));
    p.setPen(QPen(QColor(230, 230, 230), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal size = 24;
    for (int i = 0; i < 24; ++i) {
        const QRectF g(12 + i * 36, 12, size, size);
        const QPointF c = g.center();
        switch (i % 6) {
        case 0: // a face
            p.drawEllipse(g);
            p.drawPoint(c + QPointF(-4, -2));
            p.drawPoint(c + QPointF(4, -2));
            p.drawArc(g.adjusted(5, 5, -5, -5), 200 * 16, 140 * 16);
            break;
        case 1: // a ticked box
            p.drawRoundedRect(g, 3, 3);
            p.drawPolyline(QPolygonF{c + QPointF(-5, 0), c + QPointF(-1, 4), c + QPointF(6, -5)});
            break;
        case 2: // a sun
            p.drawEllipse(c, size / 5, size / 5);
            for (int ray = 0; ray < 8; ++ray) {
                const QPointF d(std::cos(ray * M_PI / 4), std::sin(ray * M_PI / 4));
                p.drawLine(c + d * (size / 3), c + d * (size / 2));
            }
            break;
        case 3: // an arrow in a ring
            p.drawEllipse(g);
            p.drawLine(c + QPointF(4, -4), c + QPointF(-4, 4));
            p.drawPolyline(QPolygonF{c + QPointF(-4, -1), c + QPointF(-4, 4), c + QPointF(1, 4)});
            break;
        case 4: // a struck-out grid
            p.drawLine(g.topLeft(), g.bottomRight());
            p.drawRect(g.adjusted(2, 4, -2, 0));
            p.drawLine(QPointF(g.left() + 7, g.top() + 4), QPointF(g.left() + 7, g.bottom()));
            p.drawLine(QPointF(g.left() + 13, g.top() + 4), QPointF(g.left() + 13, g.bottom()));
            break;
        default: // a cart
            p.drawPolyline(QPolygonF{g.topLeft() + QPointF(3, 2), g.topLeft() + QPointF(7, 2), g.bottomLeft() + QPointF(5, -6),
                                     g.bottomRight() + QPointF(-3, -6)});
            p.drawArc(QRectF(g.right() - 12, g.top(), 12, 12), 0, 270 * 16);
            break;
        }
    }
    p.end();
    return image;
}

// A photograph of leaves: some thousands of small ellipses in greens, at
// any angle, on a dark green.
inline QImage leaves(quint32 seed = 9)
{
    QRandomGenerator random(seed);
    const auto between = [&](int low, int high) { return low + int(random.bounded(high - low + 1)); };
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(between(90, 130), 180, 50));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < image.width() * image.height() / 300; ++i) {
        const int x = between(0, image.width()), y = between(0, image.height()), angle = between(0, 359);
        const int length = between(10, 34);
        const int hue = between(65, 135), saturation = between(120, 230), value = between(50, 200), alpha = between(160, 255);
        p.save();
        p.translate(x, y);
        p.rotate(angle);
        p.setBrush(QColor::fromHsv(hue, saturation, value, alpha));
        p.drawEllipse(QRectF(-length / 2.0, -length / 5.0, length, length / 2.5));
        p.restore();
    }
    p.end();
    return image;
}

} // namespace brisolt::test::windows
