#include "analysis/PageBands.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace brisolt::PageBands {

namespace {

constexpr int kInkStep = 48;
constexpr int kRuleWidth = 16;
constexpr int kSideStep = 32;
constexpr int kGroundRun = 64;
constexpr int kLineWidth = 4;

// Each column's own ground across the rows [from, from + rows): its commonest
// grey, where a good part of its rows are near it; -1 where none is (a photo).
// A panel of its own colour down the side of a page is ground where it holds
// no text, as the page's ground is, and so is a frame's line down the rows.
// A grey that a column shares with neither of the columns kSideStep to its
// sides, other than a line's, is no panel's but a letter's: the stem of one
// taller than half the rows, standing on the ground beside it.
std::vector<int> columnGrounds(const QImage &gray, int from, int rows)
{
    const int w = gray.width();
    std::vector<int> ground(size_t(w), -1);
    std::vector<bool> down(size_t(w), false);
    std::array<int, 256> counts{};
    std::vector<uchar> column(static_cast<size_t>(rows));
    for (int x = 0; x < w; ++x) {
        int grey = 0;
        for (int r = 0; r < rows; ++r) {
            const uchar v = column[size_t(r)] = gray.constScanLine(from + r)[x];
            if (++counts[v] > counts[size_t(grey)])
                grey = v;
        }
        const auto near = std::count_if(column.cbegin(), column.cend(), [grey](uchar v) { return std::abs(int(v) - grey) <= kInkStep; });
        for (const uchar v : column)
            counts[v] = 0;
        if (near * 5 >= qint64(rows) * 2)
            ground[size_t(x)] = grey;
        down[size_t(x)] = near * 10 >= qint64(rows) * 9;
    }
    const auto shared = [&](int x) {
        const auto same = [&](int at) {
            return at >= 0 && at < w && ground[size_t(at)] >= 0 && std::abs(ground[size_t(at)] - ground[size_t(x)]) <= kInkStep;
        };
        return same(x - kSideStep) || same(x + kSideStep);
    };
    std::vector<int> kept(size_t(w), -1);
    for (int x = 0; x < w;) {
        if (ground[size_t(x)] < 0) {
            ++x;
            continue;
        }
        if (shared(x)) {
            kept[size_t(x)] = ground[size_t(x)];
            ++x;
            continue;
        }
        // Columns unlike their sides: a line, where few and down nearly
        // every row.
        int end = x;
        while (end < w && ground[size_t(end)] >= 0 && !shared(end))
            ++end;
        const bool line = end - x <= kLineWidth && std::all_of(down.cbegin() + x, down.cbegin() + end, [](bool d) { return d; });
        // Where they are a letter's, their ground is the ground beside it.
        const int beside = x > 0 && kept[size_t(x - 1)] >= 0 ? kept[size_t(x - 1)]
            : end < w && ground[size_t(end)] >= 0            ? ground[size_t(end)]
                                                             : -1;
        for (; x < end; ++x)
            kept[size_t(x)] = line ? ground[size_t(x)] : beside;
    }
    return kept;
}

// The row nearest `ideal` within [from, to] that is blank, moved to the middle
// of its run of blank rows; -1 when every row there carries ink.
int blankCut(const QImage &gray, int background, int ideal, int from, int to)
{
    const int w = gray.width();
    const int rows = to - from + 1;
    const std::vector<int> ground = columnGrounds(gray, from, rows);
    std::vector<int> inkedRows(size_t(w), 0);
    for (int r = 0; r < rows; ++r) {
        const uchar *line = gray.constScanLine(from + r);
        for (int x = 0; x < w; ++x)
            inkedRows[size_t(x)] += std::abs(int(line[x]) - background) > kInkStep ? 1 : 0;
    }
    // Narrow runs of columns that stand off the page's ground on every row
    // are rules and scrollbars.
    std::vector<bool> rule(size_t(w), false);
    for (int x = 0; x < w;) {
        if (inkedRows[size_t(x)] < rows) {
            ++x;
            continue;
        }
        int end = x;
        while (end < w && inkedRows[size_t(end)] == rows)
            ++end;
        if (end - x <= kRuleWidth)
            std::fill(rule.begin() + x, rule.begin() + end, true);
        x = end;
    }
    // A row is blank where it holds nothing but ground: the page's, or a
    // panel's where the column has one. Where a column's ground is a panel's
    // (or a bar's across part of the rows), the page's grey is ground only in
    // a long run of it: in a short one it is a letter drawn in the page's
    // colour on the panel.
    std::vector<bool> blank(size_t(rows), true);
    std::vector<uchar> pageGrey(static_cast<size_t>(w));
    for (int r = 0; r < rows; ++r) {
        const uchar *line = gray.constScanLine(from + r);
        for (int x = 0; x < w; ++x)
            pageGrey[size_t(x)] = std::abs(int(line[x]) - background) <= kInkStep ? 1 : 0;
        for (int x = 0; x < w && blank[size_t(r)];) {
            if (!pageGrey[size_t(x)]) {
                const int own = ground[size_t(x)];
                if (!rule[size_t(x)] && (own < 0 || std::abs(int(line[x]) - own) > kInkStep))
                    blank[size_t(r)] = false;
                ++x;
                continue;
            }
            int end = x;
            while (end < w && pageGrey[size_t(end)])
                ++end;
            if (end - x < kGroundRun) {
                for (int i = x; i < end; ++i) {
                    const int own = ground[size_t(i)];
                    if (own >= 0 && std::abs(own - background) > kInkStep && std::abs(int(line[i]) - own) > kInkStep) {
                        blank[size_t(r)] = false;
                        break;
                    }
                }
            }
            x = end;
        }
    }
    int best = -1;
    for (int r = 0; r < rows; ++r) {
        if (blank[size_t(r)] && (best < 0 || std::abs(from + r - ideal) < std::abs(from + best - ideal)))
            best = r;
    }
    if (best < 0)
        return -1;
    int first = best;
    int last = best;
    while (first > 0 && blank[size_t(first - 1)])
        --first;
    while (last + 1 < rows && blank[size_t(last + 1)])
        ++last;
    return from + (first + last) / 2;
}

} // namespace

QList<PageBand> plan(const QImage &gray, int count)
{
    PageBandCutter cutter(gray.size(), count);
    cutter.append(gray);
    QList<PageBand> bands;
    while (std::optional<PageStrip> strip = cutter.next())
        bands.append(strip->band);
    return bands;
}

} // namespace brisolt::PageBands

namespace brisolt {

PageBandCutter::PageBandCutter(QSize page, int count)
    : m_page(page)
    , m_count(count < 2 || page.height() < 2 * count ? 1 : count)
{
}

int PageBandCutter::heldRows() const
{
    return m_page.width() > 0 ? int(m_held.size() / size_t(m_page.width())) : 0;
}

QImage PageBandCutter::held() const
{
    const uchar *rows = m_held.data();
    return QImage(rows, m_page.width(), heldRows(), m_page.width(), QImage::Format_Grayscale8);
}

void PageBandCutter::append(const QImage &rows)
{
    const int w = m_page.width();
    const int count = std::min(rows.height(), m_page.height() - heldBottom());
    if (w <= 0 || count <= 0 || rows.width() != w || rows.format() != QImage::Format_Grayscale8)
        return;
    const int firstRow = heldBottom();
    m_held.reserve(m_held.size() + size_t(count) * size_t(w));
    for (int r = 0; r < count; ++r) {
        const uchar *line = rows.constScanLine(r);
        // The ground is sampled on every fourth row and column of the page.
        if ((firstRow + r) % 4 == 0) {
            for (int x = 0; x < w; x += 4)
                ++m_histogram[line[x]];
        }
        m_held.insert(m_held.end(), line, line + w);
    }
}

std::optional<PageStrip> PageBandCutter::next()
{
    if (m_finished)
        return std::nullopt;
    const int h = m_page.height();
    while (m_nextCut < m_count) {
        const int ideal = int(qint64(h) * m_nextCut / m_count);
        const int from = std::max(m_previousCut + 1, ideal - PageBands::cutSearch);
        const int to = std::min(h - 1, ideal + PageBands::cutSearch);
        if (from > to) {
            ++m_nextCut;
            continue;
        }
        if (heldBottom() < std::min(h, to + 1 + PageBands::overlap))
            return std::nullopt;
        const int background = int(std::max_element(m_histogram.begin(), m_histogram.end()) - m_histogram.begin());
        const int found = PageBands::blankCut(held(), background, ideal - m_heldTop, from - m_heldTop, to - m_heldTop);
        const int at = found < 0 ? std::clamp(ideal, from, to) : m_heldTop + found;
        ++m_nextCut;
        m_previousCut = at;
        return cut(at, found < 0);
    }
    if (heldBottom() < h)
        return std::nullopt;
    m_finished = true;
    return cut(h, false);
}

PageStrip PageBandCutter::cut(int ownBottom, bool throughInk)
{
    const int h = m_page.height();
    const int w = m_page.width();
    const int top = m_reachUp ? std::max(0, m_ownTop - PageBands::overlap) : m_ownTop;
    const int bottom = throughInk ? std::min(h, ownBottom + PageBands::overlap) : ownBottom;
    PageStrip strip{PageBand{top, bottom - top, m_ownTop, ownBottom}, held().copy(0, top - m_heldTop, w, bottom - top)};
    m_ownTop = ownBottom;
    m_reachUp = throughInk;
    // The next strip starts at this cut, or reaches above it through ink.
    const int keepFrom = std::max(m_heldTop, m_reachUp ? std::max(0, m_ownTop - PageBands::overlap) : m_ownTop);
    m_held.erase(m_held.begin(), m_held.begin() + qsizetype(keepFrom - m_heldTop) * w);
    m_heldTop = keepFrom;
    return strip;
}

} // namespace brisolt
