// Grids and pages: a spreadsheet, documents in a viewer, a calendar, a form
// and a dashboard.
#include "ScreenKinds.h"

#include <QFontMetricsF>
#include <QLocale>

namespace brisolt::test::screens {

namespace {

// A page as a document viewer shows it: white whatever the theme.
struct Page {
    // The page's whole area, from just under the viewer toolbar's well top down to the well's
    // bottom edge.
    QRectF rect;
    // paintViewer replaces this with 7% of the page width, kept within 32..64.
    qreal margin = 56;
    // Body text grey, lightness 10..50 on the 0..255 HSL scale.
    QColor ink;
    // Secondary text grey, lightness 80..105, for labels and addresses.
    QColor muted;
    // A fixed light grey for the rules between blocks and rows.
    QColor rule;
    // Fill behind table header rows.
    QColor shade;
    // Insets the sides by margin and the top by 80% of it but not the bottom, so the box runs to
    // the page edge and each painter keeps its own room at the bottom.
    QRectF inside() const { return rect.adjusted(margin, margin * 0.8, -margin, 0); }
};

// Draws the desktop and a viewer window holding one white page, and returns that page with colours
// drawn for it; callers paint into page.inside(). pageWidth is a wish: the page narrows to leave
// 20 px of grey well on each side.
Page paintViewer(Scene &scene, const QString &fileName, qreal pageWidth)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const Palette &p = scene.colors();
    const QRectF area = paintDesktop(scene);
    // The window asks for the page width plus 400, but never more than 60 px under the desktop's
    // width.
    const QRectF in = placeWindow(scene, area, QSizeF(std::min(area.width() - 60, pageWidth + 400), area.height() - 50), fileName);
    const QFont ui = scene.sans(13);
    const qreal toolbar = 40;
    canvas.fill(QRectF(in.left(), in.top(), in.width(), toolbar), p.chrome);
    paintToolIcons(scene, QPointF(in.left() + 14, in.top() + 11), 3, 18);
    // The page count only feeds the toolbar label and the thumbnail strip; one page is painted.
    const int pages = c.between(1, 4);
    canvas.text(QStringLiteral("Page 1 of %1").arg(pages), ui, p.text, QRectF(in.left(), in.top(), in.width(), toolbar), Qt::AlignHCenter);
    // The zoom label is picked at random and does not scale the page.
    canvas.text(QStringLiteral("%1%").arg(c.pickOf(QList<int>{100, 110, 125, 150})), ui, p.text,
                QRectF(in.left(), in.top(), in.width() - 20, toolbar), Qt::AlignRight);
    QRectF well(in.left(), in.top() + toolbar, in.width(), in.height() - toolbar);
    // The well's grey is fixed per theme, not taken from the palette.
    canvas.fill(well, scene.look.dark ? QColor(0x38, 0x38, 0x3b) : QColor(0xdc, 0xdd, 0xe0));
    // The width test comes first, so in a narrow well chance is never drawn and the later numbers
    // from the seed change with the window size.
    if (well.width() > pageWidth + 260 && c.chance(0.5)) {
        const QRectF thumbs(well.left(), well.top(), 150, well.height());
        canvas.fill(thumbs, p.sidebar);
        // One blank thumbnail per page, 130 px apart, 80 by 104 px.
        for (int i = 0; i < std::min(pages, 4); ++i)
            canvas.fill(QRectF(thumbs.left() + 35, thumbs.top() + 20 + i * 130, 80, 104), Qt::white);
        // The page is then centred in what is left of the well to the right of the strip.
        well.setLeft(thumbs.right());
    }
    Page page;
    const qreal width = std::min(pageWidth, well.width() - 40);
    page.rect = QRectF(well.center().x() - width / 2, well.top() + 18, width, well.bottom() - well.top() - 18);
    // An 800 px page gets 56; below about 457 px the margin stays at 32 and above about 914 px at
    // 64.
    page.margin = std::clamp(width * 0.07, 32.0, 64.0);
    canvas.fill(page.rect, Qt::white);
    // Ink and muted greys are drawn here, so every page in a run can differ in contrast.
    page.ink = QColor::fromHsl(0, 0, c.between(10, 50));
    page.muted = QColor::fromHsl(0, 0, c.between(80, 105));
    page.rule = QColor(0xd4, 0xd4, 0xd8);
    // Either a neutral light grey or a pale tint of the theme's accent hue.
    page.shade = c.chance(0.5) ? QColor(0xf1, 0xf2, 0xf4) : QColor::fromHsl(p.accent.hslHue(), 120, 240);
    return page;
}

// Label and value pairs, each a two-cell row, values right-aligned at `right`.
qreal paintPairs(Scene &scene, QPointF at, qreal right, const QList<QStringList> &pairs, const QFont &label, const QFont &value,
                 const QColor &ink, const QColor &labelInk)
{
    // Rows are spaced by the value font at 1.45, so a bold value font sets the pitch for the
    // labels too.
    const qreal h = lineHeight(value, 1.45);
    qreal y = at.y();
    for (const QStringList &pair : pairs) {
        // beginRow and endRow bracket the label and the value as one row; both get the full width,
        // so the label sits left and the value right.
        scene.canvas.beginRow();
        scene.canvas.text(pair.at(0), label, labelInk, QRectF(at.x(), y, right - at.x(), h));
        scene.canvas.text(pair.at(1), value, ink, QRectF(at.x(), y, right - at.x(), h), Qt::AlignRight);
        scene.canvas.endRow();
        y += h;
    }
    // Returns the y under the last pair, or at.y() for no pairs, so callers can stack blocks one
    // after another.
    return y;
}

// Each string is drawn as one line at its own top-left point without wrapping, so callers wrap
// first; returns the y after the last line.
qreal paintLines(Scene &scene, QPointF at, const QStringList &lines, const QFont &font, const QColor &ink, qreal spacing = 1.3)
{
    qreal y = at.y();
    for (const QString &line : lines) {
        scene.canvas.text(line, font, ink, QPointF(at.x(), y));
        y += lineHeight(font, spacing);
    }
    return y;
}

} // namespace

void paintSpreadsheet(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const Palette &p = scene.colors();
    const QRectF area = paintDesktop(scene);
    // Gives titles like "Sales Q3 2024.xlsx - Sheets"; the two-string arg fills %1 and %2 before
    // the year fills %3.
    const QString title = QStringLiteral("%1 %2 %3.xlsx - Sheets")
                              .arg(c.pick({"Sales", "Inventory", "Orders", "Regional", "Stock"}), c.pick({"Q1", "Q2", "Q3", "Q4", "FY"}))
                              .arg(c.between(2022, 2025));
    const QRectF in = placeWindow(scene, area, area.size() * 0.94, title);
    const QFont ui = scene.sans(13);
    const QFont cell = scene.body(scene.look.textPx);
    const QFont bold = scene.body(scene.look.textPx, QFont::Bold);

    qreal y = in.top();
    qreal x = in.left() + 12;
    // canvas.text returns the advance it drew, so each menu label starts 16 px after the previous
    // one.
    for (const char *menu : {"File", "Edit", "View", "Insert", "Format", "Data", "Tools", "Help"})
        x += canvas.text(QString::fromLatin1(menu), ui, p.text, QRectF(x, y, 100, 28)) + 16;
    y += 28;
    canvas.fill(QRectF(in.left(), y, in.width(), 36), p.chrome);
    paintToolIcons(scene, QPointF(in.left() + 12, y + 9), 6, 18);
    // A font box naming the look's body face, with a size 2 px under the cell text beside it.
    const QRectF fontBox(in.left() + 190, y + 6, 150, 24);
    canvas.outline(fontBox, p.border, 4);
    canvas.text(scene.look.body, ui, p.text, fontBox.adjusted(8, 0, 0, 0));
    canvas.text(QString::number(scene.look.textPx - 2), ui, p.text, QRectF(fontBox.right() + 8, y + 6, 40, 24));
    y += 36;
    canvas.line(QPointF(in.left(), y), QPointF(in.right(), y), p.border);

    // The table's own columns: narrow ones always, others as the seed says.
    QList<Column> columns = {{QStringLiteral("Order ID")}};
    // Order ID is the one fixed column; its numbers count up from 10480 by row, SO-10480, SO-10481
    // and so on.
    QList<std::function<QString(int)>> values = {[&](int row) { return QStringLiteral("SO-%1").arg(10480 + row); }};
    // add appends to columns and values together, so value i always produces the cells of column
    // i.
    const auto add = [&](const QString &header, bool right, std::function<QString(int)> value) {
        columns.append({header, right});
        values.append(std::move(value));
    };
    // Which optional columns appear is settled here with one draw each; the lambdas capture c by
    // reference and only draw when the data loop calls them, row by row, left to right.
    if (c.chance(0.6))
        add(QStringLiteral("Date"), false, [&](int) { return c.date(2024, 2024).toString(QStringLiteral("yyyy-MM-dd")); });
    add(c.chance(0.5) ? QStringLiteral("Customer") : QStringLiteral("Account"), false, [&](int) { return c.company(); });
    add(QStringLiteral("Region"), false, [&](int) { return c.region(); });
    if (c.chance(0.5))
        add(QStringLiteral("Rep"), false, [&](int) { return c.firstName(); });
    if (c.chance(0.7))
        add(QStringLiteral("Product"), false, [&](int) { return c.product(); });
    add(QStringLiteral("Units"), true, [&](int) { return c.number(1, 2400); });
    if (c.chance(0.6))
        add(QStringLiteral("Unit Price"), true, [&](int) { return c.money(4, 380); });
    // About 30% of In Stock cells read Yes or No, the rest a count, so the column mixes words and
    // numbers.
    add(QStringLiteral("In Stock"), true, [&](int) { return c.chance(0.3) ? c.pick({"Yes", "No"}) : QString::number(c.between(0, 999)); });
    if (c.chance(0.7))
        add(QStringLiteral("Revenue"), true, [&](int) { return c.money(80, 96000); });
    if (c.chance(0.4))
        add(QStringLiteral("Status"), false, [&](int) { return c.pick({"Shipped", "Pending", "Returned", "Open", "Invoiced"}); });

    // Row height is 1.7 times the text size, rounded up to whole pixels.
    const qreal rowHeight = std::ceil(scene.look.textPx * 1.7);
    const qreal gutter = 44;
    const qreal formula = 28;
    const qreal tabs = 30;
    // The 22 px under the formula bar hold the strip of column letters.
    const qreal gridTop = y + formula + 22;
    // Rows that fit between the grid top and the sheet tabs, less one for the header row, capped
    // at 44.
    const int rows = std::min(44, int((in.bottom() - tabs - gridTop) / rowHeight) - 1);
    QList<QStringList> data;
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        for (const auto &value : values)
            row << value(r);
        data << row;
    }
    // Widths are fitted once before any column is dropped; dropping a column leaves the other
    // widths as they are.
    fitColumns(columns, data, cell, bold, 6);
    // Too wide for the window: the widest optional columns go first.
    while (totalWidth(columns) > in.width() - gutter - 20) {
        qsizetype drop = -1;
        // Index 0, Order ID, and the kept headers are never dropped; among the rest the widest
        // goes, and the strict comparison keeps the earliest on a tie.
        for (qsizetype i = 1; i < columns.size(); ++i) {
            static const QStringList kept = {"Region", "Units", "In Stock"};
            if (!kept.contains(columns.at(i).header) && (drop < 0 || columns.at(i).width > columns.at(drop).width))
                drop = i;
        }
        // Every data row loses the same cell so rows stay aligned with columns.
        columns.removeAt(drop);
        for (QStringList &row : data)
            row.removeAt(drop);
    }

    // Formula bar.
    const int selectedRow = c.between(1, rows), selectedColumn = c.between(0, int(columns.size()) - 1);
    // selectedRow counts data rows from 1 and the header takes grid row 1, so the reference adds
    // one: column 2 and data row 5 give "C6", showing data[4][2].
    const QString ref = QString(QChar('A' + selectedColumn)) + QString::number(selectedRow + 1);
    canvas.text(ref, ui, p.text, QRectF(in.left() + 10, y, 60, formula));
    canvas.line(QPointF(in.left() + 76, y + 4), QPointF(in.left() + 76, y + formula - 4), p.border);
    canvas.text(QStringLiteral("fx"), font(scene.look.serif, 13, QFont::Normal, true), p.muted, QRectF(in.left() + 86, y, 30, formula));
    canvas.text(data.at(selectedRow - 1).at(selectedColumn), ui, p.text, QRectF(in.left() + 120, y, in.width() - 140, formula));
    y += formula;
    canvas.line(QPointF(in.left(), y), QPointF(in.right(), y), p.border);

    // Column letters and row numbers.
    canvas.fill(QRectF(in.left(), y, in.width(), 22), p.chrome);
    // The row-number gutter runs from the grid top down to the sheet tabs.
    canvas.fill(QRectF(in.left(), gridTop, gutter, in.bottom() - tabs - gridTop), p.chrome);
    const QFont small = scene.sans(std::max(11, scene.look.textPx - 1));
    qreal cx = in.left() + gutter;
    // Letters go on past the table in empty 90 px columns until the window's right edge; a letter
    // is drawn only where its whole column fits, and wraps back to A after Z.
    for (int i = 0; cx < in.right(); ++i) {
        const qreal w = i < columns.size() ? columns.at(i).width : 90;
        if (cx + w <= in.right())
            canvas.text(QString(QChar('A' + i % 26)), small, p.secondary, QRectF(cx, y, w, 22), Qt::AlignHCenter);
        canvas.line(QPointF(cx, y), QPointF(cx, in.bottom() - tabs), p.grid);
        cx += w;
    }
    const qreal bottom = gridTop + (rows + 1) * rowHeight;
    // rows + 1 grid rows are numbered and ruled: number 1 is the header, then one per data row.
    for (int r = 0; r <= rows; ++r) {
        const qreal top = gridTop + r * rowHeight;
        canvas.text(QString::number(r + 1), small, p.secondary, QRectF(in.left(), top, gutter, rowHeight), Qt::AlignHCenter);
        canvas.line(QPointF(in.left(), top + rowHeight), QPointF(in.right(), top + rowHeight), p.grid);
    }
    // The selected cell's left edge is the sum of the widths before it, and its top lies
    // selectedRow rows under the header row, matching where data row selectedRow - 1 is painted.
    const QRectF selected(in.left() + gutter + totalWidth(columns.mid(0, selectedColumn)), gridTop + selectedRow * rowHeight,
                          columns.at(selectedColumn).width, rowHeight);
    // Grown by one pixel on each side and stroked 2 px in the accent colour.
    canvas.outline(selected.adjusted(-1, -1, 1, 1), p.accent, 0, 2);

    QStringList headers;
    for (const Column &col : columns)
        headers << col.header;
    // The shaded header band is inset one pixel from the grid's top and left lines.
    const bool shaded = c.chance(0.6);
    if (shaded)
        canvas.fill(QRectF(in.left() + gutter + 1, gridTop + 1, totalWidth(columns) - 1, rowHeight - 1), p.selection);
    // The header is bold and the data rows plain, all with the same 6 px padding that fitColumns
    // measured with.
    paintRow(scene, QPointF(in.left() + gutter, gridTop), rowHeight, columns, headers, bold, p.text, 6);
    for (int r = 0; r < rows; ++r)
        paintRow(scene, QPointF(in.left() + gutter, gridTop + (r + 1) * rowHeight), rowHeight, columns, data.at(r), cell, p.text, 6);
    Q_UNUSED(bottom);

    // Sheet tabs and the sum of the selection.
    const qreal tabTop = in.bottom() - tabs;
    canvas.fill(QRectF(in.left(), tabTop, in.width(), tabs), p.chrome);
    qreal tx = in.left() + 40;
    // The first tab is always Sheet1; the other two are picked, each 28 px after the last.
    for (const QString &tab : {QStringLiteral("Sheet1"), c.pick({"Summary", "Pivot", "Notes"}), c.pick({"Raw data", "Targets", "Archive"})})
        tx += canvas.text(tab, ui, p.text, QRectF(tx, tabTop, 200, tabs)) + 28;
    // The status count is the number of data rows, without the header.
    canvas.text(QStringLiteral("Count: %1").arg(rows), ui, p.secondary, QRectF(in.left(), tabTop, in.width() - 16, tabs), Qt::AlignRight);
}

void paintInvoice(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    // One number names both the file and the Invoice no. field, so the two always match.
    const int number = c.between(1000, 9999);
    // Page width 780..900 px, narrowed by paintViewer when the window is smaller.
    const Page page = paintViewer(scene, QStringLiteral("Invoice-INV-%1.pdf").arg(number), c.between(780, 900));
    const QRectF in = page.inside();
    const int px = scene.look.textPx;
    // Heading, bold and body faces share the look's body family; only size and weight differ.
    const QFont body = scene.body(px), bold = scene.body(px, QFont::Bold), big = scene.body(px + 10, QFont::Bold);
    const QFont label = scene.body(px, QFont::DemiBold);
    // A dark tint of the theme's accent hue, saturation 160 and lightness 70, for headings on the
    // white page.
    const QColor accent = QColor::fromHsl(scene.colors().accent.hslHue(), 160, 70);

    // Who sends it, and the invoice's own details to the right.
    const QString seller = c.company();
    canvas.text(seller, big, accent, in.topLeft());
    qreal y = in.top() + lineHeight(big, 1.3);
    // y follows the sender block only; the details block on the right is not measured, so the rule
    // below is placed from the sender lines.
    y = paintLines(scene, QPointF(in.left(), y),
                   {c.street(), c.city() + QStringLiteral(", ") + c.postcode(), c.email(c.firstName()) + QStringLiteral("  ") + c.phone()},
                   body, page.muted);
    const QDate issued = c.date(2024, 2025);
    // The invoice details take the right 280 px, their values right-aligned to the page's inner
    // edge.
    const qreal detailsLeft = in.right() - 280;
    canvas.text(QStringLiteral("INVOICE"), scene.body(px + 12, QFont::Bold), page.ink, QRectF(detailsLeft, in.top(), 280, lineHeight(big)),
                Qt::AlignRight);
    // The due date is always 30 days after the issue date.
    paintPairs(scene, QPointF(detailsLeft, in.top() + lineHeight(big, 1.4)), in.right(),
               {{QStringLiteral("Invoice no."), QStringLiteral("INV-%1").arg(number)},
                {QStringLiteral("Date"), Content::shortDate(issued)},
                {QStringLiteral("Due date"), Content::shortDate(issued.addDays(30))}},
               body, body, page.ink, page.muted);
    y += 22;
    canvas.line(QPointF(in.left(), y), QPointF(in.right(), y), page.rule);
    y += 18;

    // Bill to, and beside it where it goes or how it is paid.
    const QString buyer = c.fullName();
    canvas.text(QStringLiteral("Bill to"), label, accent, QPointF(in.left(), y));
    // The bill-to block and the block beside it start at the same y under their labels.
    const qreal blockTop = y + lineHeight(label, 1.5);
    qreal after =
        paintLines(scene, QPointF(in.left(), blockTop),
                   {buyer, c.company(), c.street(), c.city() + QStringLiteral(" ") + c.postcode(), c.email(buyer)}, body, page.ink);
    // The second block starts 42% across the inside width.
    const qreal second = in.left() + in.width() * 0.42;
    // Half the time a ship-to address, half the time payment details; either way after keeps the
    // lower of the two block ends so the table starts below both.
    if (c.chance(0.5)) {
        canvas.text(QStringLiteral("Ship to"), label, accent, QPointF(second, y));
        after = std::max(after,
                         paintLines(scene, QPointF(second, blockTop),
                                    {c.fullName(), c.street(), c.city() + QStringLiteral(" ") + c.postcode()}, body, page.ink));
    } else {
        canvas.text(QStringLiteral("Payment details"), label, accent, QPointF(second, y));
        after = std::max(after,
                         paintPairs(scene, QPointF(second, blockTop), second + 260,
                                    {{QStringLiteral("Terms"), QStringLiteral("Net 30")},
                                     {QStringLiteral("PO number"), QStringLiteral("PO-%1").arg(c.between(1000, 99999))},
                                     {QStringLiteral("Account"), QStringLiteral("ACC-%1").arg(c.between(100, 999))}},
                                    body, body, page.ink, page.muted));
    }
    // 20 px separate the address blocks from the line items.
    y = after + 20;

    // Line items: the description takes what the narrow columns leave.
    const qreal rowHeight = std::ceil(px * 2.1);
    const qreal totalsHeight = 4 * rowHeight + 14;
    const qreal notesHeight = 3 * lineHeight(body, 1.4) + 10;
    // Rows that fit above the room kept for totals and notes, less one for the header, held within
    // 2..14: 600 px free with 30 px rows gives 19, clamped to 14.
    const int items = std::clamp(int((page.rect.bottom() - y - totalsHeight - notesHeight - 20) / rowHeight) - 1, 2, 14);
    QList<Column> columns = {{QStringLiteral("Description")},
                             {QStringLiteral("Qty"), true},
                             {QStringLiteral("Unit price"), true},
                             {QStringLiteral("Amount"), true}};
    QList<QStringList> rows;
    qint64 subtotal = 0;
    // Each item draws in a fixed order: quantity band, quantity, unit price, then description.
    for (int i = 0; i < items; ++i) {
        const int qty = c.chance(0.5) ? c.between(1, 9) : c.between(10, 250);
        // Unit price in hundredths, 2.00 to 900.99.
        const qint64 unit = qint64(c.between(2, 900)) * 100 + c.between(0, 99);
        subtotal += qty * unit;
        // The conditional binds before the addition, so only the service names get a month
        // appended, as in "Installation Mar"; product names stand alone.
        const QString what = c.chance(0.6) ? c.product()
                                           : c.pick({"Consulting hours", "Website maintenance", "Design review", "Freight and handling",
                                                     "Annual support plan", "Installation"})
                + QStringLiteral(" ") + QLocale::c().monthName(c.between(1, 12), QLocale::ShortFormat);
        // Amount is qty times unit, kept in hundredths, so the subtotal adds exact cents.
        rows << QStringList{what, QString::number(qty), Content::cents(unit), Content::cents(qty * unit)};
    }
    fitColumns(columns, rows, body, bold, 10);
    // The description column takes every pixel the three fitted number columns leave.
    columns[0].width = in.width() - totalWidth(columns.mid(1));
    // The shaded band is exactly one row high behind the header.
    canvas.fill(QRectF(in.left(), y, in.width(), rowHeight), page.shade);
    QStringList headers;
    for (const Column &col : columns)
        headers << col.header;
    paintRow(scene, QPointF(in.left(), y), rowHeight, columns, headers, bold, page.ink, 10);
    y += rowHeight;
    for (const QStringList &row : rows) {
        paintRow(scene, QPointF(in.left(), y), rowHeight, columns, row, body, page.ink, 10);
        y += rowHeight;
        // A rule closes each item row, drawn after y has moved below it.
        canvas.line(QPointF(in.left(), y), QPointF(in.right(), y), page.rule);
    }

    // Totals under the amounts.
    const int taxPerMille = c.pickOf(QList<int>{50, 70, 80, 200, 0});
    // Integer division drops fractions of a cent: a subtotal of 123456 at 70 gives 8641.
    const qint64 tax = subtotal * taxPerMille / 1000;
    const qreal totalsLeft = in.right() - 300;
    // The totals occupy the right 300 px, values ending 10 px short of the page's inner edge.
    y = paintPairs(scene, QPointF(totalsLeft, y + 10), in.right() - 10,
                   {{QStringLiteral("Subtotal"), Content::cents(subtotal)},
                    {QStringLiteral("Tax (%1%)").arg(taxPerMille / 10.0), Content::cents(tax)}},
                   body, body, page.ink, page.muted);
    // Starts at the y the subtotal block returned, so Total due is the next line, in bold.
    y = paintPairs(scene, QPointF(totalsLeft, y), in.right() - 10, {{QStringLiteral("Total due"), Content::cents(subtotal + tax)}}, bold,
                   bold, page.ink, page.ink);
    y += 14;
    // Notes appear only if all three of their lines fit above the page's bottom edge.
    if (y + notesHeight < page.rect.bottom()) {
        canvas.text(QStringLiteral("Notes"), label, accent, QPointF(in.left(), y));
        paintLines(scene, QPointF(in.left(), y + lineHeight(label, 1.4)),
                   wrap(QStringLiteral("Please pay within 30 days by bank transfer. ") + c.sentence(8, 14), body, in.width() * 0.7), body,
                   page.muted, 1.4);
    }
}

void paintBankStatement(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const QDate start = c.date(2024, 2025).addDays(0);
    // The statement always starts on the first of the drawn date's month.
    const QDate first(start.year(), start.month(), 1);
    // The file name uses that month, as in statement-2024-03.pdf.
    const Page page =
        paintViewer(scene, QStringLiteral("statement-%1.pdf").arg(first.toString(QStringLiteral("yyyy-MM"))), c.between(820, 940));
    const QRectF in = page.inside();
    const int px = scene.look.textPx;
    const QFont body = scene.body(px), bold = scene.body(px, QFont::Bold), big = scene.body(px + 8, QFont::Bold);
    const QColor accent = QColor::fromHsl(scene.colors().accent.hslHue(), 150, 65);

    // Bank name from two picks, a stem then a kind such as Credit Union.
    const QString bank = c.pick({"Harbor Federal", "Meridian", "Oakridge Savings", "Tidewater", "Northwind"}) + QStringLiteral(" ")
        + c.pick({"Bank", "Credit Union", "Trust"});
    canvas.text(bank, big, accent, in.topLeft());
    canvas.text(QStringLiteral("Account Statement"), scene.body(px + 4, QFont::Bold), page.ink,
                QRectF(in.left(), in.top(), in.width(), lineHeight(big)), Qt::AlignRight);
    qreal y = in.top() + lineHeight(big, 1.5);
    // The holder's name is drawn before the address lines, which take three more draws.
    const QString holder = c.fullName();
    const qreal summaryLeft = in.right() - 320;
    paintLines(scene, QPointF(in.left(), y), {holder, c.street(), c.city() + QStringLiteral(" ") + c.postcode()}, body, page.ink);
    // Opening balance in hundredths, 300.00 to 9000.99.
    qint64 balance = qint64(c.between(300, 9000)) * 100 + c.between(0, 99);
    const qint64 opening = balance;
    // The transactions first, so the summary can add them up.
    const qreal rowHeight = std::ceil(px * 1.9);
    // The table starts four body lines below the address plus 30 px, enough room for the four
    // summary pairs on the right.
    const qreal tableTop = y + 4 * lineHeight(body, 1.45) + 30;
    // Rows that fit, less two for the header and the totals row, held within 4..32.
    const int count = std::clamp(int((page.rect.bottom() - tableTop - 20) / rowHeight) - 2, 4, 32);
    QList<QStringList> rows;
    qint64 debits = 0, credits = 0;
    QDate day = first;
    for (int i = 0; i < count; ++i) {
        // Each transaction moves 0..2 days on, so dates never go back, several can share a day,
        // and a long table can run past the month's end.
        day = day.addDays(c.between(0, 2));
        QString what;
        qint64 debit = 0, credit = 0;
        // Card purchases take both cases 4 and 5, so they are twice as likely as each of the other
        // kinds.
        switch (c.between(0, 5)) {
        case 0:
            what = QStringLiteral("Direct deposit %1 payroll").arg(c.pick({"Northwind", "Cobalt", "Lumen", "Meridian"}));
            credit = qint64(c.between(900, 4200)) * 100;
            break;
        case 1:
            what = QStringLiteral("ATM withdrawal %1").arg(c.city());
            // ATM withdrawals are whole tens: 2..30 times 1000 hundredths.
            debit = qint64(c.between(2, 30)) * 1000;
            break;
        case 2:
            what = QStringLiteral("Transfer to savings %1").arg(c.between(1000, 9999));
            debit = qint64(c.between(50, 600)) * 100;
            break;
        case 3:
            what = QStringLiteral("Refund %1").arg(c.company());
            credit = qint64(c.between(5, 200)) * 100 + c.between(0, 99);
            break;
        default:
            what = QStringLiteral("Card purchase %1 %2").arg(c.company(), c.city());
            debit = qint64(c.between(3, 240)) * 100 + c.between(0, 99);
            break;
        }
        // The running balance can fall below zero, which cents prints with a leading minus.
        balance += credit - debit;
        debits += debit;
        credits += credit;
        // A zero debit or credit leaves its cell empty, and paintRow skips empty cells.
        rows << QStringList{monthDay(day), what, debit ? Content::cents(debit, false) : QString(),
                            credit ? Content::cents(credit, false) : QString(), Content::cents(balance, false)};
    }
    // The summary is painted after the loop because it needs the closing balance and the last
    // date; the period runs from the first of the month to that date.
    paintPairs(scene, QPointF(summaryLeft, y), in.right(),
               {{QStringLiteral("Account number"), QStringLiteral("****%1").arg(c.between(1000, 9999))},
                {QStringLiteral("Period"), monthDay(first) + QStringLiteral(" - ") + Content::shortDate(day)},
                {QStringLiteral("Opening balance"), Content::cents(opening)},
                {QStringLiteral("Closing balance"), Content::cents(balance)}},
               body, bold, page.ink, page.muted);
    y = tableTop;
    QList<Column> columns = {{QStringLiteral("Date")},
                             {QStringLiteral("Description")},
                             {QStringLiteral("Debit"), true},
                             {QStringLiteral("Credit"), true},
                             {QStringLiteral("Balance"), true}};
    fitColumns(columns, rows, body, bold, 8);
    // The description column grows by whatever the five fitted widths leave of the inside width.
    columns[1].width = in.width() - totalWidth(columns) + columns[1].width;
    canvas.fill(QRectF(in.left(), y, in.width(), rowHeight), page.shade);
    QStringList headers;
    for (const Column &col : columns)
        headers << col.header;
    paintRow(scene, QPointF(in.left(), y), rowHeight, columns, headers, bold, page.ink, 8);
    // y moves down before each row, so the first data row sits one row under the header.
    for (const QStringList &row : rows) {
        y += rowHeight;
        paintRow(scene, QPointF(in.left(), y), rowHeight, columns, row, body, page.ink, 8);
        canvas.line(QPointF(in.left(), y + rowHeight), QPointF(in.right(), y + rowHeight), page.rule);
    }
    y += rowHeight;
    // The totals row is painted only if it fits above the page edge; its empty date and balance
    // cells are skipped.
    if (y + rowHeight < page.rect.bottom())
        paintRow(scene, QPointF(in.left(), y), rowHeight, columns,
                 {QString(), QStringLiteral("Totals"), Content::cents(debits, false), Content::cents(credits, false), QString()}, bold,
                 page.ink, 8);
}

void paintTwoColumnArticle(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const int px = scene.look.textPx;
    const Page page = paintViewer(scene,
                                  c.pick({"regional-review", "field-notes", "planning-quarterly", "city-journal"})
                                      + QStringLiteral("-%1.pdf").arg(c.between(2, 48)),
                                  c.between(820, 980));
    const QRectF in = page.inside();
    // Italic comes from the free font helper because the Scene helpers take no italic flag.
    const QFont body = scene.body(px), italic = font(scene.look.body, px, QFont::Normal, true);
    const QFont heading = scene.body(px + 1, QFont::Bold);
    const QFont title = scene.body(px + 12, QFont::Bold);
    // Small text never drops below 11 px.
    const QFont small = scene.body(std::max(11, px - 2));

    // The masthead line reads as a city's review with volume, issue and year.
    canvas.text(QStringLiteral("%1 Review  Vol. %2, No. %3  %4")
                    .arg(c.city())
                    .arg(c.between(3, 40))
                    .arg(c.between(1, 4))
                    .arg(c.between(2019, 2025)),
                small, page.muted, in.topLeft());
    qreal y = in.top() + lineHeight(small, 2.0);
    // The title is wrapped over the full inside width at 1.2 spacing.
    y = paintLines(scene, QPointF(in.left(), y), wrap(c.headline(6, 11), title, in.width()), title, page.ink, 1.2);
    y += 4;
    canvas.text(c.fullName() + QStringLiteral(" and ") + c.fullName(), italic, page.muted, QPointF(in.left(), y));
    y += lineHeight(italic, 2.0);
    // The rule sits 8 px above where the columns begin.
    canvas.line(QPointF(in.left(), y - 8), QPointF(in.right(), y - 8), page.rule);

    // The first arrangement is a dense journal page: justified, tight
    // lines, a narrow gutter.
    const bool dense = scene.arrangement == 0;
    // When dense, the ternary skips between and pickOf, and dense || chance skips chance below, so
    // the arrangement also changes which numbers the seed gives afterwards.
    const qreal gap = dense ? 16 : c.between(16, 30);
    const qreal columnWidth = (in.width() - gap) / 2;
    const qreal step = lineHeight(body, dense ? 1.15 : c.pickOf(QList<double>{1.15, 1.2, 1.3, 1.4, 1.5}));
    const bool justified = dense || c.chance(0.6);
    const bool footnote = c.chance(0.5);
    // A footnote reserves three small lines plus 20 px; without one the text stops 12 px above the
    // page edge.
    const qreal bottom = page.rect.bottom() - (footnote ? 3 * lineHeight(small, 1.3) + 20 : 12);
    // Holds the wrapped lines still to set of the current paragraph; it carries over from the left
    // column to the right, so a paragraph can continue at the top of the second column.
    QStringList pending;
    bool startOfParagraph = false;
    // Section numbers keep counting across both columns.
    int section = 1;
    // At most one pull quote per page.
    bool quoted = false;
    // Newspapers and some journals rule the gutter.
    if (dense || c.chance(0.3))
        canvas.line(QPointF(in.left() + columnWidth + gap / 2, y), QPointF(in.left() + columnWidth + gap / 2, bottom), page.rule);
    for (int column = 0; column < 2; ++column) {
        const qreal left = in.left() + column * (columnWidth + gap);
        // Both columns start at the same y under the byline rule.
        qreal line = y;
        // A line is set only while its whole step fits above bottom.
        while (line + step <= bottom) {
            if (pending.isEmpty()) {
                // Headings come only between paragraphs, 20% of the time, and need three lines of
                // room; 40% of a step goes above each one.
                if (c.chance(0.2) && line + 3 * step <= bottom) {
                    line += step * 0.4;
                    canvas.text(QStringLiteral("%1. %2").arg(section++).arg(c.headline(2, 4)), heading, page.ink, QPointF(left, line));
                    line += lineHeight(heading, 1.5);
                    continue;
                }
                // The pull quote appears once, only in the right column and with five lines of
                // room; it is cut to three lines and has a 3 px accent bar beside it.
                if (!quoted && column == 1 && c.chance(0.3) && line + 5 * step <= bottom) {
                    quoted = true;
                    const QFont quote = font(scene.look.body, px + 4, QFont::Normal, true);
                    const qreal end = paintLines(scene, QPointF(left + 14, line),
                                                 wrap(c.sentence(9, 14), quote, columnWidth - 14).mid(0, 3), quote, page.ink);
                    canvas.line(QPointF(left, line + 4), QPointF(left, end - 4), scene.colors().accent, 3);
                    line = end + step * 0.6;
                    continue;
                }
                // Paragraphs are wrapped 18 px narrower than the column so an indented first line
                // still fits; the other lines keep that much spare.
                pending = wrap(c.sentences(c.between(3, 6)), body, columnWidth - 18);
                startOfParagraph = true;
            }
            // chance is drawn only at a paragraph's start; 70% of paragraphs get an 18 px
            // first-line indent.
            const qreal indent = startOfParagraph && c.chance(0.7) ? 18 : 0;
            // Lines were wrapped for the column less the indent; a justified
            // one, not the last of its paragraph, spreads its words to the
            // column's edge.
            const QString text = pending.takeFirst();
            const QStringList words = text.split(QLatin1Char(' '));
            // A line is spread only when justified, followed by more lines of its paragraph and
            // holding at least two words, so each paragraph's last line stays ragged.
            if (justified && !pending.isEmpty() && words.size() > 1) {
                // The leftover width is shared over the gaps: a 300 px column, no indent and a 270
                // px line of six words give 6 px more per gap.
                const qreal spare = (columnWidth - indent - advance(text, body)) / (words.size() - 1);
                // Each word is drawn as its own text, bracketed by beginRow and endRow as one row.
                canvas.beginRow(false);
                qreal x = left + indent;
                for (const QString &w : words)
                    x += canvas.text(w, body, page.ink, QPointF(x, line)) + advance(QStringLiteral(" "), body) + spare;
                canvas.endRow();
            } else {
                canvas.text(text, body, page.ink, QPointF(left + indent, line));
            }
            startOfParagraph = false;
            line += step;
            // A paragraph's end adds 35% of a step before the next one.
            if (pending.isEmpty())
                line += step * 0.35;
        }
    }
    if (footnote) {
        // The footnote sits 8 px under the text's bottom: a 160 px rule, then up to two small
        // lines beginning "1 ".
        qreal fy = bottom + 8;
        canvas.line(QPointF(in.left(), fy), QPointF(in.left() + 160, fy), page.rule);
        paintLines(scene, QPointF(in.left(), fy + 6), wrap(QStringLiteral("1 ") + c.sentence(12, 22), small, in.width()).mid(0, 2), small,
                   page.muted);
    }
}

void paintCalendarWeek(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const Palette &p = scene.colors();
    const QRectF area = paintDesktop(scene);
    const QRectF in = placeWindow(scene, area, area.size() * 0.92, QStringLiteral("Calendar"));
    const int px = scene.look.textPx;
    const QFont ui = scene.sans(px + 1), small = scene.sans(px), bold = scene.sans(px, QFont::DemiBold),
                title = scene.sans(px + 7, QFont::Bold);

    QDate monday = c.date(2024, 2025);
    // dayOfWeek is 1 for Monday through 7 for Sunday, so this steps back to Monday: a Thursday
    // moves back three days.
    monday = monday.addDays(1 - monday.dayOfWeek());
    const qreal toolbar = 52;
    canvas.fill(QRectF(in.left(), in.top(), in.width(), toolbar), p.chrome);
    const QRectF today = paintButton(scene, QPointF(in.left() + 16, in.top() + 10), QStringLiteral("Today"), false, ui);
    // Month and year come from the Monday; only the end day comes from Sunday.
    canvas.text(QStringLiteral("%1 %2 - %3, %4")
                    .arg(QLocale::c().monthName(monday.month()))
                    .arg(monday.day())
                    .arg(monday.addDays(6).day())
                    .arg(monday.year()),
                title, p.text, QRectF(today.right() + 60, in.top(), 500, toolbar));
    // Views are laid from right to left, so Year ends rightmost and Day leftmost; only Week is
    // highlighted.
    qreal vx = in.right() - 16;
    for (const char *view : {"Year", "Month", "Week", "Day"}) {
        const QString v = QString::fromLatin1(view);
        const qreal w = advance(v, ui) + 24;
        vx -= w;
        if (v == QLatin1String("Week"))
            canvas.fill(QRectF(vx, in.top() + 12, w, toolbar - 24), p.selection, 5);
        canvas.text(v, ui, p.text, QRectF(vx, in.top() + 12, w, toolbar - 24), Qt::AlignHCenter);
    }

    // The month beside the week, and the calendars shown.
    qreal left = in.left();
    // The mini month and calendar list show only in windows wider than 1100 px, and the week grid
    // then starts after the 230 px bar.
    if (in.width() > 1100) {
        const qreal side = 230;
        const QRectF bar(in.left(), in.top() + toolbar, side, in.height() - toolbar);
        canvas.fill(bar, p.sidebar);
        canvas.text(QLocale::c().monthName(monday.month()) + QStringLiteral(" ") + QString::number(monday.year()), bold, p.text,
                    QPointF(bar.left() + 16, bar.top() + 16));
        const QDate first(monday.year(), monday.month(), 1);
        // Seven day cells across the bar's width less 16 px on each side.
        const qreal cell = (side - 32) / 7;
        qreal my = bar.top() + 46;
        // Monday is the first column, so day 1 starts at its weekday minus one and each seventh
        // column starts a new row.
        int column = first.dayOfWeek() - 1;
        for (int d = 1; d <= first.daysInMonth(); ++d) {
            canvas.text(QString::number(d), small, p.secondary, QRectF(bar.left() + 16 + column * cell, my, cell, cell), Qt::AlignHCenter);
            if (++column == 7) {
                column = 0;
                my += cell;
            }
        }
        my += cell + 24;
        canvas.text(QStringLiteral("My calendars"), bold, p.muted, QPointF(bar.left() + 16, my));
        my += lineHeight(bold, 1.8);
        for (const char *name : {"Work", "Personal", "Family", "Birthdays", "Holidays"}) {
            // Each calendar gets a swatch of a random hue, one draw per calendar.
            canvas.fill(QRectF(bar.left() + 16, my + 3, 12, 12), QColor::fromHsl(c.between(0, 359), 140, 130), 3);
            canvas.text(QString::fromLatin1(name), small, p.text, QPointF(bar.left() + 36, my));
            my += lineHeight(small, 1.7);
        }
        left = bar.right();
    }

    const qreal hours = 58;
    const qreal headerHeight = 44;
    // The week fills what is left after the 58 px hour gutter, split into seven equal days.
    const qreal dayWidth = (in.right() - left - hours) / 7;
    const qreal gridTop = in.top() + toolbar + headerHeight;
    const int firstHour = c.between(7, 9);
    // At least 2.3 small lines per hour, or a tenth of the grid's height if that is more, so a
    // tall window shows about ten hours.
    const qreal hourHeight = std::max(std::ceil(2.3 * lineHeight(small)), (in.bottom() - gridTop) / 10);
    for (int d = 0; d < 7; ++d) {
        const QDate day = monday.addDays(d);
        // Day headers sit in the 44 px strip between the toolbar and the grid.
        const QRectF head(left + hours + d * dayWidth, in.top() + toolbar, dayWidth, headerHeight);
        canvas.text(QLocale::c().dayName(day.dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(" ") + QString::number(day.day()), ui,
                    p.text, head, Qt::AlignHCenter);
        canvas.line(QPointF(head.left(), gridTop), QPointF(head.left(), in.bottom()), p.grid);
    }
    // One rule and label per hour until within 10 px of the bottom; labels count up from
    // firstHour, zero-padded as in 08:00.
    for (int h = 0; gridTop + h * hourHeight < in.bottom() - 10; ++h) {
        const qreal top = gridTop + h * hourHeight;
        canvas.line(QPointF(left + hours, top), QPointF(in.right(), top), p.grid);
        canvas.text(QStringLiteral("%1:00").arg(firstHour + h, 2, 10, QLatin1Char('0')), small, p.muted, QPointF(left + 8, top + 2));
    }
    static const QStringList events = {"Design review",  "Standup",          "Lunch with Priya", "Budget planning", "Dentist",
                                       "Client call",    "Sprint demo",      "Interview",        "Yoga class",      "Board meeting",
                                       "Flight to Lyon", "1:1 with manager", "Team retro",       "Invoice run"};
    for (int d = 0; d < 7; ++d) {
        // Each day starts 0..2 half-hours below the grid top, and every slot stays on a half-hour
        // step, so computed times fall on whole or half hours.
        qreal slot = gridTop + c.between(0, 2) * hourHeight / 2;
        while (true) {
            // A slot lasts 1..4 half-hours and about 45% are left empty; the next slot starts
            // after this one's height plus 0..2 half-hours, so blocks within a day never overlap.
            const int halves = c.between(1, 4);
            const qreal height = halves * hourHeight / 2;
            // The day ends at the first slot that would reach past 6 px above the bottom.
            if (slot + height > in.bottom() - 6)
                break;
            if (c.chance(0.55)) {
                const QRectF block(left + hours + d * dayWidth + 3, slot + 1, dayWidth - 6, height - 2);
                // Dark themes get deep low-lightness blocks and light themes pale ones, in a
                // random hue either way.
                const QColor fill =
                    scene.look.dark ? QColor::fromHsl(c.between(0, 359), 90, 70) : QColor::fromHsl(c.between(0, 359), 150, 225);
                canvas.fill(block, fill, 4);
                // Minutes come back from the pixel position: with firstHour 8 and a slot three
                // half-hours down, 90 + 480 = 570, "09:30", and two halves end at 630, "10:30".
                const qreal startMinutes = (slot - gridTop) / hourHeight * 60 + firstHour * 60;
                const int s = int(std::lround(startMinutes)), e = s + halves * 30;
                const QString when = QStringLiteral("%1:%2 - %3:%4")
                                         .arg(s / 60, 2, 10, QLatin1Char('0'))
                                         .arg(s % 60, 2, 10, QLatin1Char('0'))
                                         .arg(e / 60, 2, 10, QLatin1Char('0'))
                                         .arg(e % 60, 2, 10, QLatin1Char('0'));
                // The event name is cut to the words that fit; if none fit nothing is drawn.
                const QString name = fitting(c.pick(events), bold, block.width() - 10);
                if (!name.isEmpty())
                    canvas.text(name, bold, p.text, QPointF(block.left() + 5, block.top() + 3));
                // The time line needs a block tall enough for about two lines and a time string
                // narrower than the block.
                if (block.height() > 2.2 * lineHeight(small) + 6 && advance(when, small) < block.width() - 10)
                    canvas.text(when, small, p.secondary, QPointF(block.left() + 5, block.top() + 3 + lineHeight(bold, 1.15)));
            }
            slot += height + c.between(0, 2) * hourHeight / 2;
        }
    }
}

void paintFormPage(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const Palette &p = scene.colors();
    const QRectF area = paintDesktop(scene);
    const QString heading = c.pick({"Shipping details", "Create your account", "Request a quote", "Billing address"});
    // The window is at most 1300 px wide and is titled with the heading and a company.
    const QRectF in = placeWindow(scene, area, QSizeF(std::min(area.width() - 60, 1300.0), area.height() - 60),
                                  heading + QStringLiteral(" - ") + c.company());
    const int px = scene.look.textPx;
    const QFont body = scene.sans(px), label = scene.sans(px, QFont::DemiBold), title = scene.sans(px + 9, QFont::Bold);
    const QFont small = scene.sans(std::max(11, px - 1));
    // The whole window takes the sidebar colour so the card stands out on it.
    canvas.fill(in, p.sidebar);

    const qreal cardWidth = std::min(620.0, in.width() - 80);
    // The summary panel shows only with 460 px to spare beside the card; the card and the panel,
    // 32 px gap plus 348 px, are then centred together.
    const bool summary = in.width() > cardWidth + 460;
    const qreal cardLeft = summary ? in.left() + (in.width() - cardWidth - 380) / 2 : in.center().x() - cardWidth / 2;
    const QRectF card(cardLeft, in.top() + 24, cardWidth, in.height() - 48);
    canvas.fill(card, p.window, 10);
    canvas.outline(card, p.border, 10);
    // Fields use the card's width less 32 px of padding on each side.
    const qreal left = card.left() + 32, width = card.width() - 64;
    qreal y = card.top() + 28;
    canvas.text(heading, title, p.text, QPointF(left, y));
    y += lineHeight(title, 1.4);
    // The intro is cut to two wrapped lines, followed by 14 px before the fields.
    y = paintLines(scene, QPointF(left, y), wrap(c.sentence(10, 16), body, width).mid(0, 2), body, p.secondary) + 14;

    const QString person = c.fullName();
    const qreal field = std::ceil(px * 2.6);
    // Draws a label with its input frame below and returns the frame's bottom; the value is cut to
    // the words that fit, and a placeholder is drawn in the muted colour.
    const auto input = [&](const QRectF &box, const QString &name, const QString &value, bool placeholder) {
        canvas.text(name, label, p.text, QPointF(box.left(), box.top()));
        const QRectF frame(box.left(), box.top() + lineHeight(label, 1.35), box.width(), field);
        canvas.fill(frame, p.raised, 6);
        canvas.outline(frame, p.border, 6);
        canvas.text(fitting(value, body, frame.width() - 24), body, placeholder ? p.muted : p.text, frame.adjusted(12, 0, -12, 0));
        return frame.bottom();
    };
    const qreal half = (width - 16) / 2;
    // The height one row of fields takes, used to check room before drawing it.
    const qreal rowStep = lineHeight(label, 1.35) + field + 16;
    // Split at the space fullName puts in: section 0 is the first name, and section 1 onward the
    // last name, which may hold a space of its own.
    QList<std::pair<QString, QString>> fields = {{QStringLiteral("First name"), person.section(QLatin1Char(' '), 0, 0)},
                                                 {QStringLiteral("Last name"), person.section(QLatin1Char(' '), 1)},
                                                 {QStringLiteral("Email address"), c.email(person)},
                                                 {QStringLiteral("Street address"), c.street()},
                                                 {QStringLiteral("City"), c.city()},
                                                 {QStringLiteral("Postcode"), c.postcode()},
                                                 {QStringLiteral("Phone number"), c.phone()},
                                                 {QStringLiteral("Company (optional)"), QStringLiteral("Acme")}};
    // One field index is marked with the error message.
    const int wrong = c.between(0, int(fields.size()) - 1);
    // Rows stop while 160 px still remain above the card's bottom for checkboxes and buttons;
    // fields not reached are not drawn.
    for (qsizetype i = 0; i < fields.size() && y + rowStep < card.bottom() - 160; ++i) {
        // Entries 0 and 4 share a row with the next entry, the two names and city with postcode;
        // the ++i inside then skips that partner.
        const bool paired = i == 0 || i == 4;
        // Only the last entry, the optional company, is drawn as placeholder text.
        const bool placeholder = i == fields.size() - 1;
        qreal bottom = input(QRectF(left, y, paired ? half : width, field), fields.at(i).first, fields.at(i).second, placeholder);
        if (paired) {
            ++i;
            bottom = input(QRectF(left + half + 16, y, half, field), fields.at(i).first, fields.at(i).second, false);
        }
        y = bottom + 16;
        // After a pair i is the second field, so either index matches: wrong 5 hits i and wrong 4
        // hits i - 1. The message sits in the 16 px gap under the row.
        if (int(i) == wrong || (paired && int(i) - 1 == wrong)) {
            canvas.text(QStringLiteral("Please check this field and try again"), small, QColor(0xc6, 0x28, 0x28), QPointF(left, y - 12));
            y += lineHeight(small, 1.2);
        }
    }
    for (const QString &check : {QStringLiteral("Save this address for next time"), QStringLiteral("Send me order updates by email")}) {
        // A checkbox needs 30 px while keeping 70 px for the buttons below.
        if (y + 30 > card.bottom() - 70)
            break;
        const QRectF box(left, y + 2, 18, 18);
        // Half the boxes are drawn ticked as solid accent squares.
        if (c.chance(0.5)) {
            canvas.fill(box, p.accent, 4);
        } else {
            canvas.fill(box, p.raised, 4);
            canvas.outline(box, p.border, 4, 1.5);
        }
        canvas.text(check, body, p.text, QRectF(left + 28, y, width, 22));
        y += 32;
    }
    // Buttons sit 60 px above the card's bottom, with Back 12 px after Continue.
    const QRectF next = paintButton(scene, QPointF(left, card.bottom() - 60), QStringLiteral("Continue to payment"), true, label);
    paintButton(scene, QPointF(next.right() + 12, next.top()), QStringLiteral("Back"), false, label);

    if (summary) {
        const QRectF side(card.right() + 32, card.top(), 348, std::min(card.height(), 420.0));
        canvas.fill(side, p.window, 10);
        canvas.outline(side, p.border, 10);
        canvas.text(QStringLiteral("Order summary"), label, p.text, QPointF(side.left() + 20, side.top() + 20));
        qreal sy = side.top() + 56;
        qint64 sum = 0;
        // Up to four items while 90 px remain for the total; every price ends in .99 and all are
        // added into sum.
        for (int i = 0; i < 4 && sy < side.bottom() - 90; ++i) {
            const qint64 price = qint64(c.between(4, 180)) * 100 + 99;
            sum += price;
            // paintPairs returns the y under the item, and 6 px separate items.
            sy = paintPairs(scene, QPointF(side.left() + 20, sy), side.right() - 20, {{c.product(), Content::cents(price)}}, body, body,
                            p.text, p.secondary)
                + 6;
        }
        canvas.line(QPointF(side.left() + 20, sy), QPointF(side.right() - 20, sy), p.border);
        paintPairs(scene, QPointF(side.left() + 20, sy + 10), side.right() - 20, {{QStringLiteral("Total"), Content::cents(sum)}}, label,
                   label, p.text, p.text);
    }
}

void paintDashboard(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const Palette &p = scene.colors();
    const QRectF area = paintDesktop(scene);
    const QString product = c.pick({"Pulse", "Beacon", "Ledger", "Orbit", "Harvest"});
    const QRectF in = placeWindow(scene, area, area.size() * 0.94, product + QStringLiteral(" Analytics"));
    const int px = scene.look.textPx;
    const QFont body = scene.sans(px), small = scene.sans(std::max(11, px - 1)), bold = scene.sans(px, QFont::DemiBold);
    const QFont title = scene.sans(px + 8, QFont::Bold), figure = scene.sans(px + 11, QFont::Bold);

    // The sidebar appears only in windows wider than 1100 px; otherwise main starts near the
    // window's edge.
    const qreal side = in.width() > 1100 ? 210 : 0;
    if (side > 0) {
        canvas.fill(QRectF(in.left(), in.top(), side, in.height()), p.sidebar);
        canvas.text(product, scene.sans(px + 4, QFont::Bold), p.text, QPointF(in.left() + 20, in.top() + 18));
        qreal sy = in.top() + 70;
        // One of the six items is drawn highlighted.
        const int current = c.between(0, 5);
        int i = 0;
        for (const char *item : {"Overview", "Reports", "Customers", "Products", "Campaigns", "Settings"}) {
            if (i == current)
                canvas.fill(QRectF(in.left() + 10, sy - 6, side - 20, lineHeight(body) + 12), p.selection, 6);
            canvas.text(QString::fromLatin1(item), body, p.text, QPointF(in.left() + 24, sy));
            sy += lineHeight(body) + 18;
            ++i;
        }
    }
    // Main is inset 24 px at the sides and 20 px at top and bottom, right of any sidebar.
    const QRectF main(in.left() + side + 24, in.top() + 20, in.width() - side - 48, in.height() - 40);
    canvas.text(QStringLiteral("Overview"), title, p.text, main.topLeft());
    // The range button starts 300 px from main's right edge, and Export follows 12 px after it.
    const QRectF range =
        paintButton(scene, QPointF(main.right() - 300, main.top()), c.pick({"Last 30 days", "This quarter", "Last 7 days"}), false, body);
    paintButton(scene, QPointF(range.right() + 12, main.top()), QStringLiteral("Export"), true, body);
    qreal y = main.top() + lineHeight(title, 1.8);

    const auto card = [&](const QRectF &r) {
        canvas.fill(r, p.raised, 8);
        canvas.outline(r, p.border, 8);
    };
    const int cards = 4;
    // Four equal cards with 16 px gaps across main.
    const qreal cardWidth = (main.width() - (cards - 1) * 16) / cards;
    // Tall enough for a label, the figure and the change line, plus 40 px padding.
    const qreal cardHeight = lineHeight(small) + lineHeight(figure) + lineHeight(small) + 40;
    const QStringList kpis = {"Revenue", "Orders", "Visitors", "Conversion"};
    for (int i = 0; i < cards; ++i) {
        const QRectF r(main.left() + i * (cardWidth + 16), y, cardWidth, cardHeight);
        card(r);
        canvas.text(kpis.at(i), small, p.secondary, QPointF(r.left() + 16, r.top() + 14));
        // Revenue drops the cents by keeping the text before the dot, as in "$12,345"; Conversion
        // is a percent with one decimal; the other two are grouped counts.
        const QString value = i == 0 ? c.money(8000, 240000).section(QLatin1Char('.'), 0, 0)
            : i == 3                 ? QStringLiteral("%1.%2%").arg(c.between(1, 6)).arg(c.between(0, 9))
                                     : c.number(900, 90000);
        canvas.text(value, figure, p.text, QPointF(r.left() + 16, r.top() + 14 + lineHeight(small, 1.2)));
        // The chance is drawn before the numbers and sets both sign and colour: green with +, red
        // with -.
        const bool up = c.chance(0.6);
        canvas.text(QStringLiteral("%1%2.%3% vs last month").arg(up ? '+' : '-').arg(c.between(0, 30)).arg(c.between(0, 9)), small,
                    up ? QColor(0x1e, 0x8e, 0x3e) : QColor(0xc6, 0x28, 0x28), QPointF(r.left() + 16, r.bottom() - 14 - lineHeight(small)));
    }
    y += cardHeight + 16;

    // A line chart with its axes' labels, and a table beside it.
    const qreal chartWidth = main.width() * 0.6;
    const qreal lower = main.bottom() - y;
    // The chart takes 60% of main's width and all the height under the cards; the table gets the
    // rest after a 16 px gap.
    const QRectF chart(main.left(), y, chartWidth, lower);
    card(chart);
    canvas.text(c.pick({"Sessions", "Revenue by week", "Active users"}), bold, p.text, QPointF(chart.left() + 16, chart.top() + 14));
    // The inset leaves 64 px for axis labels on the left and 40 px below for dates.
    const QRectF plot = chart.adjusted(64, 52, -20, -40);
    const int steps = 5;
    // top is whole thousands, so top / 5 is exact: 7000 gives labels 0, 1,400 up to 7,000 on six
    // rules.
    const int top = c.between(2, 9) * 1000;
    for (int i = 0; i <= steps; ++i) {
        const qreal ly = plot.bottom() - i * plot.height() / steps;
        canvas.line(QPointF(plot.left(), ly), QPointF(plot.right(), ly), p.grid);
        canvas.text(Content::grouped(top / steps * i), small, p.muted, QRectF(chart.left() + 4, ly - 10, 52, 20), Qt::AlignRight);
    }
    const QDate start = c.date(2024, 2025);
    // One date per 120 px, at least three, spread from the plot's left edge to its right and a
    // week apart.
    const int ticks = std::max(3, int(plot.width() / 120));
    for (int i = 0; i < ticks; ++i) {
        const qreal lx = plot.left() + i * plot.width() / (ticks - 1);
        canvas.text(monthDay(start.addDays(i * 7)), small, p.muted, QRectF(lx - 40, plot.bottom() + 8, 80, 20), Qt::AlignHCenter);
    }
    QPolygonF points;
    // 31 points across the plot, each between 20% and 90% of its height, drawn straight from the
    // generator.
    for (int i = 0; i <= 30; ++i)
        points << QPointF(plot.left() + i * plot.width() / 30, plot.bottom() - plot.height() * (0.2 + 0.7 * c.random().generateDouble()));
    // The line is drawn through the painter directly, 2.2 px wide in the accent colour.
    canvas.painter().setPen(QPen(p.accent, 2.2));
    canvas.painter().drawPolyline(points);

    // The table card shares the chart's top and height.
    const QRectF table(chart.right() + 16, y, main.right() - chart.right() - 16, lower);
    card(table);
    canvas.text(QStringLiteral("Top pages"), bold, p.text, QPointF(table.left() + 16, table.top() + 14));
    QList<Column> columns = {{QStringLiteral("Page")}, {QStringLiteral("Views"), true}, {QStringLiteral("Bounce"), true}};
    QList<QStringList> rows;
    const qreal rowHeight = lineHeight(body, 1.9);
    // Rows that fit under the card heading, less the header row, held within 1..12.
    const int count = std::clamp(int((table.height() - 60) / rowHeight) - 1, 1, 12);
    // Paths are a site section, half the time followed by a lower-cased identifier such as
    // /docs/parse_header.
    for (int i = 0; i < count; ++i)
        rows << QStringList{QLatin1Char('/') + c.pick({"pricing", "blog", "docs", "signup", "about", "careers", "checkout", "support"})
                                + (c.chance(0.5) ? QLatin1Char('/') + c.identifier().toLower() : QString()),
                            c.number(120, 48000), QStringLiteral("%1%").arg(c.between(12, 78))};
    fitColumns(columns, rows, body, small, 10);
    // A page path too long for the card loses its last part.
    for (QStringList &row : rows) {
        // Trims at slashes from the end while the path will not fit beside the two number columns,
        // but always keeps its first section: "/docs/parse_header" becomes "/docs".
        while (columns.at(1).width + columns.at(2).width + advance(row.at(0), body) + 20 > table.width() - 20
               && row.at(0).count(QLatin1Char('/')) > 1)
            row[0] = row.at(0).section(QLatin1Char('/'), 0, -2);
    }
    // Fitted again because shortening paths changes the Page column's width; Page then takes
    // whatever the number columns leave.
    fitColumns(columns, rows, body, small, 10);
    columns[0].width = table.width() - 20 - columns.at(1).width - columns.at(2).width;
    qreal ty = table.top() + 44;
    // The header uses the small muted font, the same one fitColumns measured headers with.
    paintRow(scene, QPointF(table.left() + 10, ty), rowHeight, columns,
             {QStringLiteral("Page"), QStringLiteral("Views"), QStringLiteral("Bounce")}, small, p.muted, 10);
    for (const QStringList &row : rows) {
        ty += rowHeight;
        paintRow(scene, QPointF(table.left() + 10, ty), rowHeight, columns, row, body, p.text, 10);
    }
}

} // namespace brisolt::test::screens
