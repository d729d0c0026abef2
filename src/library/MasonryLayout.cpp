/*
 * Derives column geometry from an available width and packs tiles into the shortest column.
 * sizeThatFits runs pack for the total height only, and placeSubviews runs it for every tile's
 * frame as well. Each tile is measured once, at the real column width.
 */
#include "library/MasonryLayout.h"

#include <algorithm>
#include <cmath>

namespace brisolt {

double MasonryLayout::Columns::offset(int column) const
{
    // Columns are 0-based: with width 160 and spacing 10, column 2 starts at 340.
    return column * (width + spacing);
}

MasonryLayout::Columns MasonryLayout::columns(double width) const
{
    Columns c;
    // n columns need n*target + (n-1)*spacing, so adding one spacing to both sides gives n. For
    // example, width 500, target 150, spacing 10 gives 510/160 = 3.19, so 3 columns.
    const double quotient = (width + m_spacing) / (m_target + m_spacing);
    // Truncation toward zero; a width narrower than one column still gets one.
    c.count = std::isfinite(quotient) ? std::max(1, int(std::clamp(std::trunc(quotient), -1.0, 100000.0))) : 1;
    // The spacing between columns is taken out first and the rest is shared: (500 - 2*10)/3 = 160.
    c.width = (width - (c.count - 1) * m_spacing) / c.count;
    c.spacing = m_spacing;
    return c;
}

double MasonryLayout::pack(double width, qsizetype count, const Measure &measure, const QRectF *bounds, QList<QRectF> *frames) const
{
    const Columns geometry = columns(width);
    QList<double> heights(geometry.count, 0.0);
    if (frames)
        frames->reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const double h = measure(i, geometry.width);
        // Only a strictly shorter column replaces k, so ties go to the lowest index.
        int k = 0;
        for (int c = 1; c < geometry.count; ++c) {
            if (heights[c] < heights[k])
                k = c;
        }
        // A column's first tile gets no top gap. A column holding only zero-height tiles also
        // stays at 0, so its next tile gets no gap either.
        const double gap = heights[k] == 0 ? 0 : m_spacing;
        if (frames)
            frames->append(QRectF(bounds->x() + geometry.offset(k), bounds->y() + heights[k] + gap, geometry.width, h));
        heights[k] += h + gap;
    }
    return heights.isEmpty() ? 0 : *std::max_element(heights.begin(), heights.end());
}

QSizeF MasonryLayout::sizeThatFits(std::optional<double> proposedWidth, qsizetype count, const Measure &measure) const
{
    const double width = proposedWidth.value_or(0);
    // Written as a negation so that a NaN width also returns zero.
    if (!(width > 0))
        return {0, 0};
    return {width, pack(width, count, measure, nullptr, nullptr)};
}

QList<QRectF> MasonryLayout::placeSubviews(const QRectF &bounds, qsizetype count, const Measure &measure) const
{
    QList<QRectF> frames;
    pack(bounds.width(), count, measure, &bounds, &frames);
    return frames;
}

} // namespace brisolt
