/*
 * Draws test screen pictures onto an RGB32 image whose device pixel ratio lets callers work in
 * layout pixels, while text() records every drawn word with its box in picture pixels. Each text
 * call samples the colours already painted under it, and legible() shifts the ink until contrast()
 * against that ground reaches the ratio that large() picks. Words are collected into DrawnLine
 * entries, one per text call or one per beginRow()/endRow() span. finish() must come last, since
 * it flushes an open row, ends the painter and hands back the image with its lines.
 */
#include "ScreenCanvas.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QSet>

#include <cmath>

namespace brisolt::test::screens {

QString Look::describe() const
{
    // Any scale other than 1 or 2 is labelled "1.25x".
    const QString scaled = scale == 1 ? QStringLiteral("1x") : scale == 2 ? QStringLiteral("2x") : QStringLiteral("1.25x");
    // A 1920x1080 screen at scale 2 in the dark theme gives "1920x1080 2x dark ", then the body
    // family, then ", 13px" when textPx is 13.
    return QStringLiteral("%1x%2 %3 %4, %5 %6px")
        .arg(screen.width())
        .arg(screen.height())
        .arg(scaled, dark ? QStringLiteral("dark") : QStringLiteral("light"), body)
        .arg(textPx);
}

void requireFamily(const QString &family)
{
    // Families already confirmed are kept for the life of the process, so the font database is
    // asked once per family.
    static QSet<QString> checked;
    if (checked.contains(family))
        return;
    // qFatal ends the process, so no caller ever gets a font that Qt has quietly replaced with
    // another family.
    if (!QFontDatabase::families().contains(family))
        qFatal("font family \"%s\" is not installed (tools/debian-packages.txt lists the font packages)", qPrintable(family));
    checked.insert(family);
}

QFont font(const QString &family, qreal pixels, QFont::Weight weight, bool italic)
{
    requireFamily(family);
    QFont f(family);
    // Pixel sizes are whole numbers: 12.5 rounds to 13 and 12.4 to 12.
    f.setPixelSize(int(std::lround(pixels)));
    f.setWeight(weight);
    f.setItalic(italic);
    // No family may stand in for a missing style either.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

qreal advance(const QString &text, const QFont &font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

namespace {

double luminance(const QColor &c)
{
    // Linearises each channel from the 0..1 range and weights the three into a relative luminance,
    // 0 for black and 1 for white.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Large text reads at a lower contrast.
bool large(const QFont &font)
{
    return font.pixelSize() >= 24 || (font.pixelSize() >= 19 && font.weight() >= QFont::Bold);
}

} // namespace

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // Adding 0.05 to both sides keeps black from dividing by zero: black on white gives 1.05 /
    // 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legible(const QColor &wanted, const QColor &ground, double ratio)
{
    QColor c = wanted;
    // Grounds with luminance above 0.18 push the ink toward black; darker grounds push it toward
    // white.
    const bool darken = luminance(ground) > 0.18;
    // Each step moves every channel by 8, clamped, and stops once the ratio is met. 32 steps
    // already reach a bound, so if even black or white misses the ratio, that bound is what comes
    // back.
    for (int step = 0; step < 64 && contrast(c, ground) < ratio; ++step) {
        const auto move = [darken](int v) { return darken ? std::max(0, v - 8) : std::min(255, v + 8); };
        c = QColor(move(c.red()), move(c.green()), move(c.blue()));
    }
    return c;
}

Canvas::Canvas(QSize screen, double scale)
    : m_image(screen, QImage::Format_RGB32)
    , m_size(QSizeF(screen) / scale)
    , m_scale(scale)
{
    m_image.fill(Qt::black);
    // The image holds picture pixels, and the ratio makes the painter scale layout coordinates: a
    // 2560x1600 screen at scale 2 is drawn as 1280x800.
    m_image.setDevicePixelRatio(scale);
    m_painter.begin(&m_image);
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setRenderHint(QPainter::TextAntialiasing);
}

void Canvas::fill(const QRectF &rect, const QColor &color, qreal radius)
{
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(color);
    if (radius > 0)
        m_painter.drawRoundedRect(rect, radius, radius);
    else
        m_painter.drawRect(rect);
}

void Canvas::outline(const QRectF &rect, const QColor &color, qreal radius, qreal width)
{
    m_painter.setPen(QPen(color, width));
    m_painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so insetting by half the width keeps the whole stroke inside
    // rect: width 2 on (0,0,10,10) strokes (1,1,8,8).
    const QRectF inner = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    if (radius > 0)
        m_painter.drawRoundedRect(inner, radius, radius);
    else
        m_painter.drawRect(inner);
}

void Canvas::line(QPointF from, QPointF to, const QColor &color, qreal width)
{
    m_painter.setPen(QPen(color, width));
    m_painter.drawLine(from, to);
}

void Canvas::circle(QPointF centre, qreal radius, const QColor &color)
{
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(color);
    m_painter.drawEllipse(centre, radius, radius);
}

QColor Canvas::groundUnder(const QRect &box) const
{
    // Parts of box outside the image are ignored; a box wholly outside leaves counts empty, and
    // white is returned.
    const QRect inside = box.intersected(m_image.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
        // Alpha is forced opaque on each pixel, so equal colours count together.
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[line[x] | 0xff000000u];
    }
    QRgb most = qRgb(255, 255, 255);
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // The most frequent colour wins, and a tie goes to the smaller RGB value, so hash order
        // never decides. Three pixels of one colour beat two of another.
        if (it.value() > best || (it.value() == best && it.key() < most)) {
            best = it.value();
            most = it.key();
        }
    }
    return QColor::fromRgb(most);
}

qreal Canvas::text(const QString &text, const QFont &font, const QColor &color, QPointF at)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(text);
    const auto toPicture = [this](const QRectF &r) {
        // Scales into picture pixels and widens to whole pixels: at 1.25, (10,10,40,16) becomes
        // (12.5,12.5,50,20) and then (12,12,51,21).
        return QRectF(r.x() * m_scale, r.y() * m_scale, r.width() * m_scale, r.height() * m_scale).toAlignedRect();
    };
    const QRect whole = toPicture(QRectF(at.x(), at.y(), width, metrics.height()));
    // The ground is sampled before the text is painted, so its own pixels never count; large text
    // needs 3.0 and other text 4.5.
    const QColor ink = legible(color, groundUnder(whole), large(font) ? 3.0 : 4.5);

    m_painter.setFont(font);
    m_painter.setPen(ink);
    m_painter.drawText(QPointF(at.x(), at.y() + metrics.ascent()), text);

    DrawnLine own;
    // Inside a row, words go into the shared row; outside one, they go into a line belonging to
    // this call alone.
    DrawnLine &line = m_row ? *m_row : own;
    // A piece drawn right where the last one ended, in another colour, goes
    // on the same word: "user@host:" and "~/src$" of a prompt read as one.
    const bool joins = m_row && !m_row->tableRow && m_pieceEnd && !text.isEmpty() && !text.at(0).isSpace()
        && std::abs(m_pieceEnd->x() - at.x()) < 0.5 && std::abs(m_pieceEnd->y() - at.y()) < 0.5;
    forEachWord(text, [&](qsizetype start, qsizetype end) {
        const qreal left = metrics.horizontalAdvance(text.left(start));
        const qreal right = metrics.horizontalAdvance(text.left(end));
        const QRect box = toPicture(QRectF(at.x() + left, at.y(), right - left, metrics.height())).intersected(m_image.rect());
        // Only the first word of a joining piece merges, appended to the last recorded word with
        // their boxes united.
        if (start == 0 && joins && !line.words.isEmpty()) {
            line.words.last().text += text.left(end);
            line.words.last().box |= box;
            return;
        }
        // Table words carry the cell index, which counts text calls made in the row; all other
        // words get -1.
        line.words.append({text.mid(start, end - start), box, m_row && m_row->tableRow ? m_cell : -1});
    });
    m_pieceEnd.reset();
    // A piece ending in white space leaves no end point, so whatever follows starts a new word.
    if (!text.isEmpty() && !text.back().isSpace())
        m_pieceEnd = QPointF(at.x() + width, at.y());
    if (m_row)
        ++m_cell;
    else if (!own.words.isEmpty())
        m_lines.append(own);
    return width;
}

qreal Canvas::text(const QString &text, const QFont &font, const QColor &color, const QRectF &box, Qt::Alignment align)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(text);
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() - width;
    else if (align & Qt::AlignHCenter)
        x = box.center().x() - width / 2;
    // Centres on the full font height, and both x and y are rounded to whole layout pixels before
    // drawing.
    const qreal y = box.center().y() - metrics.height() / 2;
    return Canvas::text(text, font, color, QPointF(std::round(x), std::round(y)));
}

void Canvas::beginRow(bool table)
{
    // Dropping the earlier end point means the first piece of a row never joins a word drawn
    // outside it.
    m_row = DrawnLine{{}, table};
    m_cell = 0;
    m_pieceEnd.reset();
}

void Canvas::endRow()
{
    m_pieceEnd.reset();
    // A row with no words adds no line, and endRow without beginRow does nothing.
    if (m_row && !m_row->words.isEmpty())
        m_lines.append(*m_row);
    m_row.reset();
}

QImage Canvas::finish(QList<DrawnLine> *lines)
{
    // Any open row is flushed first. The painter has to end before the image is handed out, and
    // the ratio goes back to 1 so the image reports picture pixels. lines must not be null.
    endRow();
    m_painter.end();
    m_image.setDevicePixelRatio(1);
    *lines = m_lines;
    return m_image;
}

} // namespace brisolt::test::screens
