#include "analysis/PageBands.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace brisolt::PageBands {

namespace {

constexpr int kInkStep = 48;
constexpr int kRuleWidth = 16;

// The row nearest `ideal` within [from, to] that is blank, moved to the middle
// of its run of blank rows; -1 when every row there carries ink.
int blankCut(const QImage &gray, int background, int ideal, int from, int to)
{
    const int w = gray.width();
    const int rows = to - from + 1;
    std::vector<uchar> ink(size_t(rows) * size_t(w));
    std::vector<int> inkedRows(size_t(w), 0);
    for (int r = 0; r < rows; ++r) {
        const uchar *line = gray.constScanLine(from + r);
        uchar *mark = ink.data() + size_t(r) * size_t(w);
        for (int x = 0; x < w; ++x) {
            mark[x] = std::abs(int(line[x]) - background) > kInkStep ? 1 : 0;
            inkedRows[size_t(x)] += mark[x];
        }
    }
    // Narrow runs of columns inked on every row are rules and scrollbars. A
    // wide one is a panel that may hold text of its own; it counts as ink.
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
    std::vector<bool> blank(size_t(rows), true);
    for (int r = 0; r < rows; ++r) {
        const uchar *mark = ink.data() + size_t(r) * size_t(w);
        for (int x = 0; x < w; ++x) {
            if (mark[x] && !rule[size_t(x)]) {
                blank[size_t(r)] = false;
                break;
            }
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
