/*
 * Paints the desktop and window chrome around the drawn screens, taking each varying choice from
 * scene.content. paintDesktop lays down wallpaper, an optional top bar and an optional dock, and
 * returns the area left free. placeWindow either takes that whole area or sets a smaller, shadowed
 * frame inside it, and paintWindow draws the frame and title bar and returns the client area
 * below. The other helpers draw buttons, tool icons and table rows whose columns fitColumns sizes
 * from their content, and trim text to whole words, all in layout pixels through the Canvas.
 */
#include "ScreenKinds.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QRadialGradient>

namespace brisolt::test::screens {

namespace {

// Indexed by QDate::dayOfWeek() minus one, since Qt counts Monday as 1 and Sunday as 7.
const QStringList weekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

void paintWallpaper(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    const QRectF all(QPointF(0, 0), canvas.size());
    const QColor base = scene.colors().desktop;
    // A plain desktop is one flat fill; otherwise a diagonal gradient runs from a lighter top left
    // to a darker bottom right.
    if (scene.look.plainDesktop) {
        canvas.fill(all, base);
        return;
    }
    QLinearGradient sky(all.topLeft(), all.bottomRight());
    sky.setColorAt(0, base.lighter(125));
    sky.setColorAt(1, base.darker(140));
    canvas.painter().fillRect(all, sky);
    // Four soft glows with varying centres and radii, each fading from a translucent lighter tint
    // to full transparency, so overlapping glows brighten together.
    for (int i = 0; i < 4; ++i) {
        const QPointF centre(scene.content.between(0, int(all.width())), scene.content.between(0, int(all.height())));
        const qreal radius = scene.content.between(200, 700);
        QRadialGradient glow(centre, radius);
        QColor inner = base.lighter(110 + scene.content.between(0, 50));
        inner.setAlpha(120);
        QColor outer = inner;
        outer.setAlpha(0);
        glow.setColorAt(0, inner);
        glow.setColorAt(1, outer);
        canvas.painter().fillRect(all, glow);
    }
}

} // namespace

qreal lineHeight(const QFont &font, qreal spacing)
{
    // Rounded up to a whole pixel: a font height of 15.2 at spacing 1.4 gives 21.28, so 22.
    return std::ceil(QFontMetricsF(font).height() * spacing);
}

QString monthDay(const QDate &date)
{
    // The C locale keeps English short month names whatever the system locale is, e.g. "Mar 7".
    return QStringLiteral("%1 %2").arg(QLocale::c().monthName(date.month(), QLocale::ShortFormat)).arg(date.day());
}

QRectF paintDesktop(Scene &scene, bool dock)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    paintWallpaper(scene);
    QRectF area(QPointF(0, 0), canvas.size());
    if (c.chance(0.6)) {
        const qreal height = c.between(26, 32);
        // A dark theme always gets the dark bar; a light theme may get either.
        const QColor bar = scene.look.dark || c.chance(0.5) ? QColor(0x161616) : QColor(0xf0f0f0);
        // The ink sits at the opposite end of lightness from the bar, so it always contrasts.
        const QColor ink = bar.lightness() < 128 ? QColor(0xf2f2f2) : QColor(0x1c1c1c);
        canvas.fill(QRectF(0, 0, area.width(), height), bar);
        const QFont f = scene.sans(13, QFont::DemiBold);
        const QRectF barBox(12, 0, area.width() - 24, height);
        if (c.chance(0.5)) {
            canvas.text(QStringLiteral("Activities"), f, ink, barBox);
        } else {
            qreal x = barBox.left();
            for (const QString &menu : {c.pick({"Files", "Terminal", "Mail", "Firefox"}), QStringLiteral("File"), QStringLiteral("Edit"),
                                        QStringLiteral("View"), QStringLiteral("Window"), QStringLiteral("Help")}) {
                // Each menu is left-aligned in a box 200 wide, and the next one starts 18 past the
                // drawn width.
                x += canvas.text(menu, f, ink, QRectF(x, 0, 200, height)) + 18;
            }
        }
        const QDate day = c.date();
        // Gives e.g. "Tue Mar 7" followed by two spaces and c.time().
        const QString clock = QStringLiteral("%1 %2 %3  %4")
                                  .arg(weekdays.at(day.dayOfWeek() - 1), QLocale::c().monthName(day.month(), QLocale::ShortFormat))
                                  .arg(day.day())
                                  .arg(c.time());
        // Centred across the whole bar box, whatever the menus on the left take up.
        canvas.text(clock, f, ink, barBox, Qt::AlignHCenter);
        // Four status dots, 24 apart, the first 20 in from the right edge.
        for (int i = 0; i < 4; ++i)
            canvas.circle(QPointF(area.width() - 20 - i * 24, height / 2), 5, ink);
        // Anything placed later starts below the bar.
        area.setTop(height);
    }
    if (c.chance(0.35) && dock) {
        const int icons = c.between(6, 11);
        const qreal size = 44, gap = 10;
        // Each icon takes its size plus one gap, and one more gap closes the end: 8 icons give 8 *
        // 54 + 10 = 442.
        const qreal width = icons * (size + gap) + gap;
        // The dock is 64 high and centred horizontally, with its bottom 6 above the bottom of the
        // area.
        const QRectF dock(area.center().x() - width / 2, area.bottom() - size - 2 * gap - 6, width, size + 2 * gap);
        QColor ground = scene.look.dark ? QColor(40, 40, 44, 220) : QColor(240, 240, 244, 200);
        canvas.fill(dock, ground, 16);
        for (int i = 0; i < icons; ++i)
            canvas.fill(QRectF(dock.left() + gap + i * (size + gap), dock.top() + gap, size, size),
                        QColor::fromHsl(c.between(0, 359), 150, 120), 10);
        // The free area stops 6 above the dock.
        area.setBottom(dock.top() - 6);
    }
    return area;
}

QRectF paintWindow(Scene &scene, const QRectF &frame, const QString &title)
{
    Canvas &canvas = scene.canvas;
    const Palette &p = scene.colors();
    canvas.fill(frame, p.window, 6);
    const qreal bar = 36 + scene.content.between(0, 8);
    canvas.fill(QRectF(frame.left(), frame.top(), frame.width(), bar), p.chrome, 6);
    // A square strip over the bottom 6 pixels of the rounded bar leaves only its top corners
    // round.
    canvas.fill(QRectF(frame.left(), frame.top() + bar - 6, frame.width(), 6), p.chrome);
    canvas.line(QPointF(frame.left(), frame.top() + bar), QPointF(frame.right(), frame.top() + bar), p.border);
    const bool buttonsLeft = scene.content.chance(0.4);
    // Leaves 90 pixels on each side for the window buttons.
    const QRectF titleBox(frame.left() + 90, frame.top(), frame.width() - 180, bar);
    // fitting() drops whole trailing words that overflow the title box; an empty result draws
    // nothing and records no word.
    if (!title.isEmpty())
        canvas.text(fitting(title, scene.sans(13, QFont::DemiBold), titleBox.width()), scene.sans(13, QFont::DemiBold), p.text, titleBox,
                    Qt::AlignHCenter);
    for (int i = 0; i < 3; ++i) {
        // Left buttons are three coloured circles 20 apart; right buttons are three grey circles
        // 28 apart, counted from the right edge.
        if (buttonsLeft) {
            static const QList<QColor> lights = {QColor(0xff5f57), QColor(0xfebc2e), QColor(0x28c840)};
            canvas.circle(QPointF(frame.left() + 18 + i * 20, frame.top() + bar / 2), 6, lights.at(i));
        } else {
            canvas.circle(QPointF(frame.right() - 20 - i * 28, frame.top() + bar / 2), 9, p.chrome.darker(112));
        }
    }
    // The client area starts one pixel below the separator line under the bar.
    return QRectF(frame.left(), frame.top() + bar + 1, frame.width(), frame.height() - bar - 1);
}

QRectF placeWindow(Scene &scene, const QRectF &area, QSizeF wanted, const QString &title)
{
    QRectF frame = area;
    // A window is placed freely only when it fits with 40 to spare each way; otherwise it fills
    // the whole area with no shadow.
    if (!scene.content.chance(0.45) && wanted.width() < area.width() - 40 && wanted.height() < area.height() - 40) {
        // Keeps the frame at least 20 from each edge of the area.
        const qreal x = area.left() + scene.content.between(20, int(area.width() - wanted.width()) - 20);
        const qreal y = area.top() + scene.content.between(20, int(area.height() - wanted.height()) - 20);
        frame = QRectF(QPointF(x, y), wanted);
        // Six stacked translucent rounded rectangles overlap most near the window, so the shadow
        // darkens toward it and reaches further below than above: i = 6 spreads the frame by
        // (-12,-4,12,18).
        for (int i = 6; i > 0; --i)
            scene.canvas.fill(frame.adjusted(-i * 2, -i + 2, i * 2, i * 3), QColor(0, 0, 0, 14), 10 + i);
    }
    return paintWindow(scene, frame, title);
}

void paintToolIcons(Scene &scene, QPointF at, int count, qreal size)
{
    const QColor ink = scene.colors().secondary;
    for (int i = 0; i < count; ++i) {
        const QRectF icon(at.x() + i * (size + 10), at.y(), size, size);
        // Icons 0, 3, 6 and so on are filled circles and the rest are outlined rounded boxes, each
        // placed size + 10 after the last.
        if (i % 3 == 0)
            scene.canvas.circle(icon.center(), size / 2.6, ink);
        else
            scene.canvas.outline(icon.adjusted(2, 3, -2, -3), ink, 2, 1.6);
    }
}

QRectF paintButton(Scene &scene, QPointF at, const QString &label, bool primary, const QFont &font)
{
    const Palette &p = scene.colors();
    const QFontMetricsF metrics(font);
    // Pads the label by 14 on each side and 7 above and below.
    const QRectF box(at, QSizeF(metrics.horizontalAdvance(label) + 28, metrics.height() + 14));
    scene.canvas.fill(box, primary ? p.accent : p.raised, 6);
    // Secondary buttons get a border around their raised fill; primary ones stand on the accent
    // alone.
    if (!primary)
        scene.canvas.outline(box, p.border, 6);
    scene.canvas.text(label, font, primary ? p.onAccent : p.text, box, Qt::AlignHCenter);
    return box;
}

void fitColumns(QList<Column> &columns, const QList<QStringList> &rows, const QFont &cells, const QFont &headers, qreal pad)
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // A column is as wide as its header or its widest cell, plus pad on both sides, rounded
        // up: header 40.2, cell 57.6 and pad 8 give 74. Rows too short to reach column i are
        // skipped.
        qreal width = advance(columns.at(i).header, headers);
        for (const QStringList &row : rows) {
            if (i < row.size())
                width = std::max(width, advance(row.at(i), cells));
        }
        columns[i].width = std::ceil(width + 2 * pad);
    }
}

qreal totalWidth(const QList<Column> &columns)
{
    qreal sum = 0;
    for (const Column &c : columns)
        sum += c.width;
    return sum;
}

void paintRow(Scene &scene, QPointF at, qreal height, const QList<Column> &columns, const QStringList &cells, const QFont &font,
              const QColor &color, qreal pad)
{
    // The row markers make the cells one table row of recorded words.
    scene.canvas.beginRow();
    qreal x = at.x();
    // Stops when either columns or cells runs out.
    for (qsizetype i = 0; i < columns.size() && i < cells.size(); ++i) {
        const QRectF cell(x + pad, at.y(), columns.at(i).width - 2 * pad, height);
        // An empty cell draws nothing but still moves x on by its column width.
        if (!cells.at(i).isEmpty())
            scene.canvas.text(cells.at(i), font, color, cell, columns.at(i).right ? Qt::AlignRight : Qt::AlignLeft);
        x += columns.at(i).width;
    }
    scene.canvas.endRow();
}

QString fitting(const QString &text, const QFont &font, qreal width)
{
    const QFontMetricsF metrics(font);
    QString out;
    // Splits on single spaces and drops empty pieces, so runs of spaces become one. It stops at
    // the first word that would overflow, so a first word wider than width gives an empty string.
    for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = out.isEmpty() ? w : out + QLatin1Char(' ') + w;
        if (metrics.horizontalAdvance(longer) > width)
            break;
        out = longer;
    }
    return out;
}

} // namespace brisolt::test::screens
