#include "analysis/PageBands.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace brisolt::PageBands {

namespace {

// Ink is what differs clearly from the background, the most common grey.
int backgroundGrey(const QImage &gray, int top, int height)
{
    std::array<qint64, 256> histogram{};
    for (int y = top; y < top + height; y += 4) {
        const uchar *line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); x += 4)
            ++histogram[line[x]];
    }
    return int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
}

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
    const int h = gray.height();
    if (count < 2 || h < 2 * count)
        return {PageBand{0, h, 0, h}};
    const int background = backgroundGrey(gray, 0, h);

    // Each cut, and whether the strips on either side of it must overlap.
    QList<int> cuts;
    QList<bool> throughInk;
    int previous = 0;
    for (int i = 1; i < count; ++i) {
        const int ideal = int(qint64(h) * i / count);
        const int from = std::max(previous + 1, ideal - cutSearch);
        const int to = std::min(h - 1, ideal + cutSearch);
        if (from > to)
            continue;
        const int cut = blankCut(gray, background, ideal, from, to);
        cuts.append(cut < 0 ? std::clamp(ideal, from, to) : cut);
        throughInk.append(cut < 0);
        previous = cuts.last();
    }
    cuts.append(h);
    throughInk.append(false);

    QList<PageBand> bands;
    int ownTop = 0;
    bool reachUp = false;
    for (qsizetype i = 0; i < cuts.size(); ++i) {
        const int ownBottom = cuts[i];
        const int top = reachUp ? std::max(0, ownTop - overlap) : ownTop;
        const int bottom = throughInk[i] ? std::min(h, ownBottom + overlap) : ownBottom;
        bands.append(PageBand{top, bottom - top, ownTop, ownBottom});
        ownTop = ownBottom;
        reachUp = throughInk[i];
    }
    return bands;
}

bool darkGround(const QImage &gray, int top, int height)
{
    return height > 0 && backgroundGrey(gray, top, height) < 128;
}

} // namespace brisolt::PageBands
