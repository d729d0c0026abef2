#include "analysis/PageInk.h"
#include "analysis/GreyHistogram.h"
#include "analysis/StopCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

namespace brisolt::PageLayout {

namespace {

using Plane = std::vector<uchar>;

// Two neighbours this far apart in grey, around a pixel, make it an edge:
// the faintest text a person reads at a glance (grey on grey, a dim comment
// in a dark editor) still stands this far off its ground.
constexpr int kEdge = 24;
// A rule is a line at most three pixels thick standing this far off both its
// sides, for at least kRuleRun pixels along.
constexpr int kRidge = 16;
constexpr int kRuleRun = 48;
// Edges that enclose a part taller than this are not letters: the bounds of a
// panel, a picture, a photograph's shapes. The tallest headline of a slide on
// a 2x screen is well under it.
constexpr int kTallestLetter = 280;
// The edges of the smallest letters read are this tall at least.
constexpr int kSmallestLetter = 6;
// A page with more lines than this that are neither text for sure nor near
// text of their size is a picture of many shapes (icons, leaves).
constexpr size_t kFewLoneLines = 40;
// How far from text of its size, in its own heights, a lone line counts as
// near it.
constexpr int kNearText = 10;
// Each pixel's distance from its ground is scaled by the strongest distance
// near it, so faint text and strong text come out alike; this far around,
// and never by less than kFaintest, so a faint mark stays faint.
constexpr int kStrengthReach = 12;
constexpr int kFaintest = 64;
// Each side of an outlined letter stands off its ground by at least this.
constexpr int kOutlinedSide = 32;

class Page {
public:
    Page(const QImage &grey)
        : w(grey.width())
        , h(grey.height())
        , pixels(size_t(w) * size_t(h))
    {
        for (int y = 0; y < h; ++y)
            std::copy_n(grey.constScanLine(y), w, pixels.data() + size_t(y) * w);
    }

    const int w, h;
    Plane pixels;

    uchar &at(int x, int y) { return pixels[size_t(y) * w + x]; }
    uchar at(int x, int y) const { return pixels[size_t(y) * w + x]; }
};

// Whether the value at `i` stands off both values `d` away (a step of `step`
// in memory) in the same direction, by kRidge or more.
inline bool ridgeAt(const uchar *p, qsizetype step, int d)
{
    const int v = p[0], a = p[-d * step], b = p[d * step];
    return v - std::max(a, b) >= kRidge || std::min(a, b) - v >= kRidge;
}

// Marks with `mark` every run along a row of pixels that have `bit`, when
// `keep` takes the run's length.
template<typename Keep>
void markRunsAcross(Plane &plane, int w, int h, uchar bit, uchar mark, Keep keep)
{
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        uchar *row = plane.data() + size_t(y) * w;
        for (int x = 0; x < w;) {
            if (!(row[x] & bit)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < w && (row[end] & bit))
                ++end;
            if (keep(end - x)) {
                for (int k = x; k < end; ++k)
                    row[k] |= mark;
            }
            x = end;
        }
    }
}

// The same down each column, its runs counted row by row.
template<typename Keep>
void markRunsDown(Plane &plane, int w, int h, uchar bit, uchar mark, Keep keep)
{
    std::vector<int> run(size_t(w), 0);
    for (int y = 0; y <= h; ++y) {
        StopCheck::here();
        for (int x = 0; x < w; ++x) {
            if (y < h && (plane[size_t(y) * w + x] & bit)) {
                ++run[size_t(x)];
                continue;
            }
            if (run[size_t(x)] > 0 && keep(run[size_t(x)])) {
                for (int k = y - run[size_t(x)]; k < y; ++k)
                    plane[size_t(k) * w + x] |= mark;
            }
            run[size_t(x)] = 0;
        }
    }
}

// Paints out the rules of the page (grid lines, separators, underlines,
// frames): the lines up to three pixels thick that run on for kRuleRun
// pixels or more, across or down, standing off both their sides. Each is
// painted over with what lies on its sides, so that the text beside or
// across it keeps every stroke but the rule's own pixels. `marks` is
// scratch space.
void paintOutRules(Page &page, Plane &marks)
{
    const int w = page.w, h = page.h;
    if (w < 8 || h < 8)
        return;
    // Bits of each pixel: a ridge across the row (of a line running down),
    // a ridge across the column (of a line running across), and the same
    // once a run of them is long enough to be a rule.
    constexpr uchar kRidgeAcross = 1, kRidgeDown = 2, kRuleDown = 4, kRuleAcross = 8;
    // Marks the ridges of the kinds in `kinds` as the pixels stand, first
    // clearing those bits and the ones in `clear`.
    const auto markRidges = [&](uchar kinds, uchar clear) {
        for (int y = 0; y < h; ++y) {
            StopCheck::here();
            const uchar *row = page.pixels.data() + size_t(y) * w;
            uchar *mark = marks.data() + size_t(y) * w;
            const bool inside = y >= 3 && y < h - 3;
            for (int x = 0; x < w; ++x) {
                uchar m = mark[x] & uchar(~(kinds | clear));
                if ((kinds & kRidgeAcross) && x >= 3 && x < w - 3 && (ridgeAt(row + x, 1, 2) || ridgeAt(row + x, 1, 3)))
                    m |= kRidgeAcross;
                if ((kinds & kRidgeDown) && inside && (ridgeAt(row + x, w, 2) || ridgeAt(row + x, w, 3)))
                    m |= kRidgeDown;
                mark[x] = m;
            }
        }
    };
    marks.assign(size_t(w) * size_t(h), 0);
    markRidges(kRidgeAcross | kRidgeDown, 0);
    const auto rule = [](int length) { return length >= kRuleRun; };
    markRunsDown(marks, w, h, kRidgeAcross, kRuleDown, rule);
    markRunsAcross(marks, w, h, kRidgeDown, kRuleAcross, rule);
    // The short side of a field hangs from the end of its long top (a sunken
    // entry's dark edge, which the first letter of its value stands a pixel
    // or two off): it is a rule too, however short. A letter that touches a
    // rule stands on it or meets it along its length, not at its end.
    constexpr int kShortSide = 10, kCornerReach = 6, kSideThickness = 3, kTouch = 2;
    const auto hangsFromCorner = [&](int x, int top) {
        for (int y = std::max(0, top - kCornerReach); y <= top; ++y) {
            const uchar *row = marks.data() + size_t(y) * w;
            for (int cx = std::max(0, x - kCornerReach); cx <= std::min(w - 1, x + kCornerReach); ++cx) {
                if (!(row[cx] & kRuleAcross))
                    continue;
                const bool leftward = x - kCornerReach - 2 >= 0 && (row[x - kCornerReach - 2] & kRuleAcross);
                const bool rightward = x + kCornerReach + 2 < w && (row[x + kCornerReach + 2] & kRuleAcross);
                // The rule ends at the side, or short of it at a rounded
                // corner; one that runs on past it by more than the side is
                // thick ends over a letter near the corner (the "l" at the end
                // of a button's "Cancel").
                const int outward = rightward ? -1 : 1;
                const bool runsOn = [&] {
                    for (int d = kSideThickness + 1; d <= kCornerReach; ++d) {
                        const int ox = x + outward * d;
                        if (ox >= 0 && ox < w && (row[ox] & kRuleAcross))
                            return true;
                    }
                    return false;
                }();
                if (leftward != rightward && !runsOn)
                    return true;
            }
        }
        return false;
    };
    // The bevel between two cells of a header row (a Tk table's) runs from
    // the rule along their tops to the rule along their feet, touching both,
    // where each runs on unbroken past it to either side. Left, it stands
    // beside each heading as a "|" or is read into its first letter ("Jaty").
    // A letter in a cell stands off one rule or the other, and the rules of
    // buttons side by side end at their sides. A bevel is two lines or more
    // across; a table's grid of single lines is taken with the straight
    // edges further on. `middle` is a row halfway down the side, across which
    // the side's own columns are found.
    constexpr int kWidestSide = 12;
    const auto unbroken = [](const uchar *from, const uchar *end) {
        return std::all_of(from, end, [](uchar m) { return (m & kRidgeDown) != 0; });
    };
    const auto ruleThrough = [&](int x, int y, int middle) {
        const uchar *side = marks.data() + size_t(middle) * w;
        int first = x, last = x;
        while (first > 0 && x - first < kWidestSide && (side[first - 1] & kRidgeAcross))
            --first;
        while (last + 1 < w && last - x < kWidestSide && (side[last + 1] & kRidgeAcross))
            ++last;
        const int from = first - kCornerReach, to = last + kCornerReach;
        if (from < 0 || to >= w || last == first)
            return false;
        for (int ry = std::max(0, y - kTouch); ry <= std::min(h - 1, y + kTouch); ++ry) {
            const uchar *row = marks.data() + size_t(ry) * w;
            if ((row[from] & kRuleAcross) && (row[to] & kRuleAcross) && unbroken(row + from, row + first)
                && unbroken(row + last + 1, row + to + 1))
                return true;
        }
        return false;
    };
    const auto betweenRules = [&](int x, int top, int end) {
        return ruleThrough(x, top - 1, (top + end) / 2) && ruleThrough(x, end, (top + end) / 2);
    };
    bool dividers = false;
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h;) {
            if (!(marks[size_t(y) * w + x] & kRidgeAcross) || (marks[size_t(y) * w + x] & kRuleDown)) {
                ++y;
                continue;
            }
            int end = y;
            while (end < h && (marks[size_t(end) * w + x] & kRidgeAcross) && !(marks[size_t(end) * w + x] & kRuleDown))
                ++end;
            if (end - y >= kShortSide && hangsFromCorner(x, y)) {
                for (int k = y; k < end; ++k)
                    marks[size_t(k) * w + x] |= kRuleDown;
            } else if (end - y >= kShortSide && betweenRules(x, y, end)) {
                for (int k = y; k < end; ++k)
                    marks[size_t(k) * w + x] |= kRuleDown;
                dividers = true;
            }
            y = end;
        }
    }
    // Each run of rule pixels across the rule, widened by the pixels beside
    // it that lean towards the rule (its anti-aliasing), is filled from its
    // two sides: first the rules running down, then those running across.
    const auto fill = [&](uchar *line, const uchar *mark, int across, qsizetype step, uchar bit) {
        for (int c = 0; c < across;) {
            if (!(mark[c * step] & bit)) {
                ++c;
                continue;
            }
            int first = c, end = c;
            while (end < across && (mark[end * step] & bit))
                ++end;
            c = end;
            const int ruleValue = line[first * step];
            const auto leans = [&](int at, int outside) {
                if (at < 0 || at >= across || outside < 0 || outside >= across)
                    return false;
                const int v = line[at * step], o = line[outside * step];
                return std::abs(v - o) >= 8 && std::abs(v - ruleValue) < std::abs(o - ruleValue);
            };
            if (leans(first - 1, first - 2))
                --first;
            if (leans(end, end + 1))
                ++end;
            const int before = first > 0 ? line[(first - 1) * step] : (end < across ? line[end * step] : 255);
            const int after = end < across ? line[end * step] : before;
            const int n = end - first + 1;
            for (int k = first; k < end; ++k)
                line[k * step] = uchar((before * (end - k) + after * (k - first + 1)) / n);
        }
    };
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        fill(page.pixels.data() + size_t(y) * w, marks.data() + size_t(y) * w, w, 1, kRuleDown);
    }
    // The rules a bevel ran between are whole once it is gone: found again
    // across, they go with their pieces where they met it, which would be
    // left as specks above and below each heading.
    if (dividers) {
        markRidges(kRidgeDown, kRuleAcross);
        markRunsAcross(marks, w, h, kRidgeDown, kRuleAcross, rule);
    }
    // A rule across is filled column by column where it starts, so only its
    // own few pixels are walked down.
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if ((marks[i] & kRuleAcross) && (y == 0 || !(marks[i - w] & kRuleAcross))) {
                int end = y;
                while (end < h && (marks[size_t(end) * w + x] & kRuleAcross))
                    ++end;
                const int from = std::max(0, y - 2), to = std::min(h, end + 2);
                fill(page.pixels.data() + size_t(from) * w + x, marks.data() + size_t(from) * w + x, to - from, w, kRuleAcross);
            }
        }
    }
}

// The edges of the page: the pixels whose 3x3 square holds two greys
// kEdge or more apart.
void edgesOf(const Page &page, Plane &edge)
{
    const int w = page.w, h = page.h;
    edge.assign(size_t(w) * size_t(h), 0);
    // The least and greatest of each three across, for three rows at a time.
    std::vector<uchar> lo(size_t(w) * 3), hi(size_t(w) * 3);
    const auto spans = [&](int y) {
        const uchar *p = page.pixels.data() + size_t(y) * w;
        uchar *l = lo.data() + size_t(y % 3) * w;
        uchar *u = hi.data() + size_t(y % 3) * w;
        for (int x = 0; x < w; ++x) {
            const uchar a = p[std::max(0, x - 1)], b = p[x], c = p[std::min(w - 1, x + 1)];
            l[x] = std::min({a, b, c});
            u[x] = std::max({a, b, c});
        }
    };
    spans(0);
    if (h > 1)
        spans(1);
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        if (y + 1 < h && y >= 1)
            spans(y + 1);
        const int up = std::max(0, y - 1) % 3, here = y % 3, down = std::min(h - 1, y + 1) % 3;
        const uchar *l0 = lo.data() + size_t(up) * w, *l1 = lo.data() + size_t(here) * w, *l2 = lo.data() + size_t(down) * w;
        const uchar *u0 = hi.data() + size_t(up) * w, *u1 = hi.data() + size_t(here) * w, *u2 = hi.data() + size_t(down) * w;
        uchar *e = edge.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            e[x] = std::max({u0[x], u1[x], u2[x]}) - std::min({l0[x], l1[x], l2[x]}) >= kEdge;
    }
}

// Takes the long straight edges out of the edge map: the bounds of panels,
// faces, fields and headers, which run on past any letter. Where text comes
// within a pixel or two of one (the tail of a "g" over a header's foot) their
// edges would otherwise join, and the letter be taken for part of the panel.
// An edge is straight where it is at most kThinEdge pixels thick for
// kRuleRun pixels along; where a letter touches it, it is thicker, and that
// piece stays with the letter. Along a rule or a panel's bound the page
// changes across the edge from pixel to pixel. The edges of a column of
// brackets, or of a terminal's dashes between letters ("-rw-r--r--"), run on
// only because each bridges the pixel or two of ground between one glyph and
// the next: such gaps, where `page` (the page `edge` is of) tells, do not
// count as edge. Within a frame's own part (no `page`), whatever runs on
// straight is the frame's.
void cutStraightEdges(Plane &edge, int w, int h, const Page *page)
{
    constexpr int kThinEdge = 5;
    // Bits of each pixel besides its edge (1): its edge is thin across (its
    // run along the row is short), thin down, a window of kRuleRun rows
    // ending at it is a straight edge running down, and the page is flat
    // across it along the row, or down the column.
    constexpr uchar kEdgeBit = 1, kThinAcross = 2, kThinDown = 4, kDownEnds = 8, kCut = 16, kFlatAlongRow = 32, kFlatDownColumn = 64,
                    kGapDown = 128;
    const auto isThin = [](int length) { return length <= kThinEdge; };
    markRunsAcross(edge, w, h, kEdgeBit, kThinAcross, isThin);
    markRunsDown(edge, w, h, kEdgeBit, kThinDown, isThin);
    for (int y = 0; page && y < h; ++y) {
        StopCheck::here();
        const uchar *p = page->pixels.data() + size_t(y) * w;
        const uchar *above = y > 0 ? p - w : p, *below = y + 1 < h ? p + w : p;
        uchar *row = edge.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            if (!(row[x] & kEdgeBit))
                continue;
            const uchar a = p[std::max(0, x - 1)], b = p[std::min(w - 1, x + 1)];
            if (std::max({a, p[x], b}) - std::min({a, p[x], b}) < kEdge)
                row[x] |= kFlatAlongRow;
            if (std::max({above[x], p[x], below[x]}) - std::min({above[x], p[x], below[x]}) < kEdge)
                row[x] |= kFlatDownColumn;
        }
    }
    // A gap is a run of at most kGap pixels along an edge where the page is
    // flat across it, with the edge changing across on both sides. The end
    // of an edge (where it turns a corner, or stops) is no gap.
    constexpr int kGap = 4;
    const auto changes = [](uchar e, uchar flat) { return (e & kEdgeBit) && !(e & flat); };
    // Down each column, as the rows go: where the current run of flat edge
    // began, and whether the edge changed across just above it.
    std::vector<int> flatFrom(page ? size_t(w) : 0, -1);
    std::vector<uchar> changedAbove(page ? size_t(w) : 0, 0);
    for (int y = 0; page && y < h; ++y) {
        StopCheck::here();
        uchar *row = edge.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const uchar e = row[x];
            int &from = flatFrom[size_t(x)];
            if ((e & kEdgeBit) && (e & kFlatAlongRow)) {
                if (from < 0)
                    from = y;
                continue;
            }
            if (from >= 0 && changedAbove[size_t(x)] && changes(e, kFlatAlongRow) && y - from <= kGap) {
                for (int k = from; k < y; ++k)
                    edge[size_t(k) * w + x] |= kGapDown;
            }
            from = -1;
            changedAbove[size_t(x)] = changes(e, kFlatAlongRow);
        }
    }
    // A straight edge keeps on for kRuleRun pixels along, mostly thin: where
    // another edge crosses it (the foot of each section of a table's header)
    // or a letter touches it (the digits of its row numbers), it is thick for
    // a few pixels. It goes whole, so that the letter keeps only its own
    // edges. Each pixel is looked at with the window on either side of it, so
    // that the ends of an edge (where it turns a corner) go too.
    const auto straight = [](int edges, int thin, int n) { return edges * 10 >= n * 9 && thin * 10 >= n * 6; };
    // Down: windows of kRuleRun rows, summed for every column as the rows go.
    std::vector<int> edges(size_t(w), 0), thin(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        uchar *row = edge.data() + size_t(y) * w;
        const uchar *gone = y >= kRuleRun ? edge.data() + size_t(y - kRuleRun) * w : nullptr;
        for (int x = 0; x < w; ++x) {
            edges[size_t(x)] += (row[x] & kEdgeBit) && !(row[x] & kGapDown) ? 1 : 0;
            thin[size_t(x)] += (row[x] & kEdgeBit) && (row[x] & kThinAcross) ? 1 : 0;
            if (gone) {
                edges[size_t(x)] -= (gone[x] & kEdgeBit) && !(gone[x] & kGapDown) ? 1 : 0;
                thin[size_t(x)] -= (gone[x] & kEdgeBit) && (gone[x] & kThinAcross) ? 1 : 0;
            }
            if (y >= kRuleRun - 1 && straight(edges[size_t(x)], thin[size_t(x)], kRuleRun))
                row[x] |= kDownEnds;
        }
    }
    // Across: the same along each row, with sums from its start.
    std::vector<int> rowEdges(size_t(w) + 1), rowThin(size_t(w) + 1);
    std::vector<uchar> gapAcross(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        uchar *row = edge.data() + size_t(y) * w;
        // Gaps along the row, found as for a column.
        for (int x = 0, from = -1; page && x < w; ++x) {
            if ((row[x] & kEdgeBit) && (row[x] & kFlatDownColumn)) {
                from = from < 0 ? x : from;
                continue;
            }
            if (from > 0 && changes(row[from - 1], kFlatDownColumn) && changes(row[x], kFlatDownColumn) && x - from <= kGap)
                std::fill(gapAcross.begin() + from, gapAcross.begin() + x, uchar(1));
            from = -1;
        }
        for (int x = 0; x < w; ++x) {
            rowEdges[size_t(x) + 1] = rowEdges[size_t(x)] + ((row[x] & kEdgeBit) && !gapAcross[size_t(x)] ? 1 : 0);
            rowThin[size_t(x) + 1] = rowThin[size_t(x)] + ((row[x] & kEdgeBit) && (row[x] & kThinDown) ? 1 : 0);
        }
        std::fill(gapAcross.begin(), gapAcross.end(), uchar(0));
        const auto across = [&](int from, int to) {
            return from >= 0 && to <= w
                && straight(rowEdges[size_t(to)] - rowEdges[size_t(from)], rowThin[size_t(to)] - rowThin[size_t(from)], to - from);
        };
        const uchar *below = y + kRuleRun - 1 < h ? edge.data() + size_t(y + kRuleRun - 1) * w : nullptr;
        for (int x = 0; x < w; ++x) {
            if (!(row[x] & kEdgeBit))
                continue;
            if ((row[x] & kDownEnds) || (below && (below[x] & kDownEnds)) || across(x + 1 - kRuleRun, x + 1) || across(x, x + kRuleRun))
                row[x] |= kCut;
        }
    }
    for (uchar &e : edge)
        e = (e & kEdgeBit) && !(e & kCut);
}

int32_t findRoot(std::vector<int32_t> &parent, int32_t i)
{
    while (parent[size_t(i)] != i) {
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

} // namespace

Parts connectedParts(const std::vector<uchar> &edge, int w, int h)
{
    Parts parts;
    parts.w = w;
    parts.label.assign(edge.size(), -1);
    std::vector<int32_t> parent;
    const auto unite = [&](int32_t a, int32_t b) {
        a = findRoot(parent, a);
        b = findRoot(parent, b);
        if (a != b)
            parent[size_t(std::max(a, b))] = std::min(a, b);
    };
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (!edge[i])
                continue;
            int32_t mine = -1;
            const auto join = [&](int nx, int ny) {
                if (nx < 0 || nx >= w || ny < 0)
                    return;
                const int32_t other = parts.label[size_t(ny) * w + nx];
                if (other < 0)
                    return;
                if (mine < 0)
                    mine = other;
                else
                    unite(mine, other);
            };
            join(x - 1, y);
            join(x - 1, y - 1);
            join(x, y - 1);
            join(x + 1, y - 1);
            if (mine < 0) {
                mine = int32_t(parent.size());
                parent.push_back(mine);
            }
            parts.label[i] = mine;
        }
    }
    // Roots numbered from 0, in the order first met.
    std::vector<int32_t> number(parent.size(), -1);
    for (size_t i = 0; i < parent.size(); ++i) {
        const int32_t root = findRoot(parent, int32_t(i));
        if (number[size_t(root)] < 0) {
            number[size_t(root)] = int32_t(parts.boxes.size());
            parts.boxes.push_back({INT32_MAX, INT32_MAX, -1, -1});
            parts.sizes.push_back(0);
        }
        number[i] = number[size_t(root)];
    }
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        for (int x = 0; x < w; ++x) {
            int32_t &l = parts.label[size_t(y) * w + x];
            if (l < 0)
                continue;
            l = number[size_t(l)];
            parts.boxes[size_t(l)].add({x, y, x, y});
            ++parts.sizes[size_t(l)];
        }
    }
    return parts;
}

namespace {

// The ground under a line or around a part, fitted as a plane to the
// pixels just outside it, so that a gradient (a button's face, a slide's
// backdrop) is ground throughout; `spread` is how far those pixels stray from
// the plane, as on a photograph.
struct Ground {
    double a = 255, bx = 0, by = 0; // grey = a + bx * x + by * y
    double spread = 0;

    bool found = false;
    double at(int x, int y) const { return a + bx * x + by * y; }
};

struct Sample {
    int x, y;
    double v;
};

// The pixels that are no edge on a ring one pixel wide, `margin` pixels
// outside a box.
void ringAround(const Page &page, const Plane &edge, const Box &box, int margin, std::vector<Sample> &ring)
{
    const int l = box.left - margin, r = box.right + margin, t = box.top - margin, b = box.bottom + margin;
    const auto take = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= page.w || y >= page.h)
            return;
        const size_t i = size_t(y) * page.w + x;
        if (!edge[i])
            ring.push_back({x, y, double(page.pixels[i])});
    };
    for (int x = l; x <= r; ++x) {
        take(x, t);
        take(x, b);
    }
    for (int y = t + 1; y < b; ++y) {
        take(l, y);
        take(r, y);
    }
}

Ground fitGround(const std::vector<Sample> &ring)
{
    Ground g;
    if (ring.size() < 4)
        return g;
    const auto fit = [&](const std::vector<Sample> &samples) {
        // Least squares of v = a + bx (x - cx) + by (y - cy).
        double cx = 0, cy = 0, cv = 0;
        for (const Sample &s : samples) {
            cx += s.x;
            cy += s.y;
            cv += s.v;
        }
        const double n = double(samples.size());
        cx /= n;
        cy /= n;
        cv /= n;
        double sxx = 0, syy = 0, sxy = 0, sxv = 0, syv = 0;
        for (const Sample &s : samples) {
            const double dx = s.x - cx, dy = s.y - cy, dv = s.v - cv;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
            sxv += dx * dv;
            syv += dy * dv;
        }
        const double det = sxx * syy - sxy * sxy;
        Ground out;
        out.found = true;
        if (std::abs(det) > 1e-6) {
            out.bx = (sxv * syy - syv * sxy) / det;
            out.by = (syv * sxx - sxv * sxy) / det;
        }
        out.a = cv - out.bx * cx - out.by * cy;
        return out;
    };
    // The ground is what most of the ring shows: the ring of a tight
    // highlight's letters strays out of it above and below, into another
    // ground, and between the letters into the letters' own grey. So the
    // plane starts from the commonest grey (within a span that a gradient
    // under one line stays in), and takes in what lies close to it.
    std::array<int, 256> histogram{};
    for (const Sample &s : ring)
        ++histogram[size_t(std::clamp(int(s.v), 0, 255))];
    constexpr int kSpan = 12;
    int best = 0, commonest = 0, window = 0;
    for (int v = 0; v < 256 + kSpan; ++v) {
        if (v < 256)
            window += histogram[size_t(v)];
        if (v - 2 * kSpan - 1 >= 0)
            window -= histogram[size_t(v - 2 * kSpan - 1)];
        if (window > best) {
            best = window;
            commonest = v - kSpan;
        }
    }
    std::vector<Sample> kept;
    for (const Sample &s : ring) {
        if (std::abs(s.v - commonest) <= kSpan + 4)
            kept.push_back(s);
    }
    g = fit(kept);
    for (int round = 0; round < 2; ++round) {
        std::vector<double> residual;
        for (const Sample &s : kept)
            residual.push_back(std::abs(s.v - g.at(s.x, s.y)));
        std::nth_element(residual.begin(), residual.begin() + qsizetype(residual.size() / 2), residual.end());
        const double limit = std::max(10.0, 3 * residual[residual.size() / 2]);
        std::vector<Sample> close;
        for (const Sample &s : ring) {
            if (std::abs(s.v - g.at(s.x, s.y)) <= limit)
                close.push_back(s);
        }
        if (close.size() < 4)
            break;
        kept = std::move(close);
        g = fit(kept);
    }
    double spread = 0;
    for (const Sample &s : kept)
        spread += std::abs(s.v - g.at(s.x, s.y));
    g.spread = kept.empty() ? 0 : spread / double(kept.size());
    return g;
}

// The ground around a box, from the ring `margin` pixels out.
Ground groundAround(const Page &page, const Plane &edge, const Box &box, int margin)
{
    std::vector<Sample> ring;
    ringAround(page, edge, box, margin, ring);
    return fitGround(ring);
}

// Buckets of boxes by where they lie, to find those near a box at once.
class BoxGrid {
public:
    static constexpr int kCell = 64;
    BoxGrid(int w, int h)
        : m_columns((w + kCell - 1) / kCell)
        , m_rows((h + kCell - 1) / kCell)
        , m_cells(size_t(m_columns) * size_t(m_rows))
    {
    }
    void insert(int id, const Box &b)
    {
        forCells(b, [&](std::vector<int> &cell) { cell.push_back(id); });
    }
    // Each id once per call, through `seen` (stamped with `stamp`).
    template<typename F>
    void near(const Box &b, std::vector<int> &seen, int stamp, F &&f) const
    {
        forCells(b, [&](const std::vector<int> &cell) {
            for (const int id : cell) {
                if (seen[size_t(id)] == stamp)
                    continue;
                seen[size_t(id)] = stamp;
                f(id);
            }
        });
    }

private:
    template<typename F>
    void forCells(const Box &b, F &&f) const
    {
        const int x0 = std::clamp(b.left / kCell, 0, m_columns - 1), x1 = std::clamp(b.right / kCell, 0, m_columns - 1);
        const int y0 = std::clamp(b.top / kCell, 0, m_rows - 1), y1 = std::clamp(b.bottom / kCell, 0, m_rows - 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                f(const_cast<std::vector<int> &>(m_cells[size_t(y) * m_columns + x]));
    }
    int m_columns, m_rows;
    std::vector<std::vector<int>> m_cells;
};

// The darkest or lightest grey inside a part's bounds, whichever stands
// further off `ground`: what the part is drawn in.
int extremeInside(const Page &page, const Box &b, double ground)
{
    int lo = 255, hi = 0;
    for (int y = b.top; y <= b.bottom; ++y) {
        const uchar *row = page.pixels.data() + size_t(y) * page.w;
        for (int x = b.left; x <= b.right; ++x) {
            lo = std::min<int>(lo, row[x]);
            hi = std::max<int>(hi, row[x]);
        }
    }
    return ground - lo > hi - ground ? lo : hi;
}

// The largest value within `reach` of each pixel, across and down, in time
// that does not grow with the reach: the maxima of blocks 2 * reach + 1 long,
// from their start and from their end, meet at every window.
Plane strongestNear(const Plane &in, int w, int h, int reach)
{
    const int span = 2 * reach + 1;
    std::vector<uchar> forward, backward;
    const auto slide = [&](const uchar *src, uchar *dst, int n) {
        forward.resize(size_t(n));
        backward.resize(size_t(n));
        for (int start = 0; start < n; start += span) {
            const int end = std::min(n, start + span);
            uchar m = 0;
            for (int i = start; i < end; ++i)
                forward[size_t(i)] = m = std::max(m, src[i]);
            m = 0;
            for (int i = end - 1; i >= start; --i)
                backward[size_t(i)] = m = std::max(m, src[i]);
        }
        for (int i = 0; i < n; ++i)
            dst[i] = std::max(backward[size_t(std::max(0, i - reach))], forward[size_t(std::min(n - 1, i + reach))]);
    };
    Plane across(in.size());
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        slide(in.data() + size_t(y) * w, across.data() + size_t(y) * w, w);
    }
    // Down the columns the same way, a whole row at a time, so that the
    // page is walked in the order it lies in memory.
    Plane down(in.size()), up(in.size());
    const auto row = [w](Plane &plane, int y) { return plane.data() + size_t(y) * w; };
    for (int start = 0; start < h; start += span) {
        StopCheck::here();
        const int end = std::min(h, start + span);
        std::copy_n(row(across, start), w, row(down, start));
        for (int y = start + 1; y < end; ++y) {
            const uchar *a = row(across, y), *d = row(down, y - 1);
            uchar *o = row(down, y);
            for (int x = 0; x < w; ++x)
                o[x] = std::max(d[x], a[x]);
        }
        std::copy_n(row(across, end - 1), w, row(up, end - 1));
        for (int y = end - 2; y >= start; --y) {
            const uchar *a = row(across, y), *u = row(up, y + 1);
            uchar *o = row(up, y);
            for (int x = 0; x < w; ++x)
                o[x] = std::max(u[x], a[x]);
        }
    }
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        const uchar *u = row(up, std::max(0, y - reach)), *d = row(down, std::min(h - 1, y + reach));
        uchar *o = row(across, y);
        for (int x = 0; x < w; ++x)
            o[x] = std::max(u[x], d[x]);
    }
    return across;
}

// How many times a part's edges cross its middle row.
int crossings(const Parts &parts, int m)
{
    const Box &b = parts.boxes[size_t(m)];
    const int32_t *row = parts.label.data() + size_t((b.top + b.bottom) / 2) * parts.w;
    int runs = 0;
    bool in = false;
    for (int x = b.left; x <= b.right; ++x) {
        const bool on = row[x] == m;
        runs += on && !in;
        in = on;
    }
    return runs;
}

// How many strokes the grey of the page crosses along a part's box, at a
// third, a half and two thirds of its height, the most of the three: where
// small letters stand a pixel apart, their edges run together into one part
// whose middle row is edge from end to end, yet each stem still stands off
// the ground between them.
int strokesAcross(const Page &page, const Box &b)
{
    int most = 0;
    std::vector<uchar> row;
    for (const int k : {1, 2, 3}) {
        const int y = b.top + b.height() * k / 4;
        const uchar *p = page.pixels.data() + size_t(y) * page.w;
        row.assign(p + b.left, p + b.right + 1);
        // The ground is the grey most of the row keeps to: half of a row
        // across small letters may be their strokes.
        std::array<int, 256> histogram{};
        for (const uchar v : row)
            ++histogram[v];
        const int ground = commonestGrey(histogram, 4).first;
        int runs = 0, on = 0, stray = 0;
        bool in = false;
        for (const uchar v : row) {
            const int off = std::abs(int(v) - ground);
            const bool stroke = off >= kEdge;
            runs += stroke && !in;
            on += stroke;
            stray += stroke ? 0 : off;
            in = stroke;
        }
        // Letters stand on a flat ground, a photograph's shapes on more of
        // the same.
        const int flat = int(row.size()) - on;
        if (flat <= 0 || stray > 8 * flat || on * 10 > int(row.size()) * 6)
            continue;
        most = std::max(most, runs);
    }
    return most;
}

// The middle of `values`, their median; they are reordered.
int middleOf(std::vector<int> &values)
{
    std::nth_element(values.begin(), values.begin() + qsizetype(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// What `measure` gives of each part among `members` as tall as a small
// letter at least (its height, its foot).
template<typename Measure>
std::vector<int> ofLetters(const Parts &parts, const std::vector<int> &members, Measure measure)
{
    std::vector<int> values;
    for (const int m : members) {
        if (parts.boxes[size_t(m)].height() >= kSmallestLetter)
            values.push_back(measure(parts.boxes[size_t(m)]));
    }
    return values;
}
const auto heightOf = [](const Box &b) { return b.height(); };

// What a line of parts is: text for sure, or text only if text lies near it
// (or little else on the page looks like text either).
enum class LineText : uchar { no, yes, alone };
LineText lineKind(const Page &page, const Parts &parts, const std::vector<int> &members, const Box &line)
{
    std::vector<int> heights, tops, bottoms;
    for (const int m : members) {
        const Box &b = parts.boxes[size_t(m)];
        if (b.height() < kSmallestLetter)
            continue;
        heights.push_back(b.height());
        if (b.height() * 10 >= line.height() * 4) {
            tops.push_back(b.top);
            bottoms.push_back(b.bottom);
        }
    }
    if (heights.size() < 4) {
        // A few parts: a word whose letters touch is wide, and its edges
        // cross its middle many times; a leaf's or an icon's cross it
        // seldom.
        for (const int m : members) {
            const Box &b = parts.boxes[size_t(m)];
            if (b.width() >= 2 * b.height() && b.height() >= kSmallestLetter
                && (crossings(parts, m) >= 6 || std::min(crossings(parts, m), 1) + strokesAcross(page, b) >= 7))
                return LineText::yes;
        }
        return LineText::alone;
    }
    // Letters side by side are wider than tall; the pieces of one shape (a
    // gear and its teeth) are not.
    if (line.width() * 2 < line.height() * 3)
        return LineText::alone;
    const int usual = middleOf(heights);
    // Taller than its letters: several lines of text run together (whose
    // letters touch from row to row), or shapes stacked any which way.
    if (line.height() * 10 > usual * 25)
        return LineText::alone;
    const int slack = std::max(2, line.height() / 8);
    const auto shareAligned = [&](std::vector<int> &at) {
        std::sort(at.begin(), at.end());
        size_t most = 0;
        for (size_t a = 0, b = 0; a < at.size(); ++a) {
            while (b < at.size() && at[b] - at[a] <= slack)
                ++b;
            most = std::max(most, b - a);
        }
        return double(most) / double(std::max<size_t>(1, at.size()));
    };
    // Leaves of a photograph in a row stand at any height.
    return std::max(shareAligned(tops), shareAligned(bottoms)) >= 0.6 ? LineText::yes : LineText::alone;
}

// The rows of a line that lines of text run together into, as a terminal's
// do where a letter reaches within a pixel or two of the row below: each row
// the parts of a letter's height that stand level with one another, and its
// box. None where the line is no taller than its letters allow.
std::vector<std::pair<Box, std::vector<int>>> rowsRunTogether(const Parts &parts, const std::vector<int> &members, const Box &line)
{
    std::vector<int> heights = ofLetters(parts, members, heightOf);
    if (heights.size() < 4)
        return {};
    const int usual = middleOf(heights);
    if (line.height() * 10 <= usual * 25)
        return {};
    std::vector<int> own;
    for (const int m : members) {
        const int height = parts.boxes[size_t(m)].height();
        if (height >= kSmallestLetter && height * 2 <= usual * 3)
            own.push_back(m);
    }
    std::sort(own.begin(), own.end(), [&](int a, int b) {
        const Box &p = parts.boxes[size_t(a)], &q = parts.boxes[size_t(b)];
        return p.top + p.bottom < q.top + q.bottom;
    });
    // Taken from the top down, a part's row is among the last few begun.
    std::vector<std::pair<Box, std::vector<int>>> rows;
    for (const int m : own) {
        const Box &b = parts.boxes[size_t(m)];
        auto level = rows.rbegin();
        while (level != rows.rend() && level->first.bottom >= b.top - 2 * usual
               && (std::min(b.bottom, level->first.bottom) - std::max(b.top, level->first.top) + 1) * 2 < b.height())
            ++level;
        if (level == rows.rend() || level->first.bottom < b.top - 2 * usual) {
            rows.push_back({b, {m}});
        } else {
            level->first.add(b);
            level->second.push_back(m);
        }
    }
    return rows;
}

// Within this of a part's box's sides, a pixel is on its rim: a rounded
// frame's corners keep that close.
int rimWidth(const Box &b)
{
    return std::max(3, std::min(b.width(), b.height()) / 6);
}

// Takes the `index`th part, a frame, out of the edge map, but for any letter
// that touches it from inside (the last digit of a row's number against the
// side of its header). With the frame's long straight runs cut away, such a
// letter stands on its own, off the frame's bounds and corners; what else is
// left of the frame (its corners, its short sides, the foot of each row's
// header) meets those bounds, or is thinner or smaller than a letter.
void eraseFrame(const Parts &parts, int index, Plane &edge, std::vector<Box> &erased)
{
    const int w = parts.w;
    const Box &b = parts.boxes[size_t(index)];
    const int bw = b.width(), bh = b.height(), rim = rimWidth(b);
    // A frame that is only an outline, all of it close to its bounds, holds
    // no letter: nothing more to look at.
    constexpr int kOutline = 5;
    const int from = b.left + kOutline + 1, to = b.right - kOutline;
    bool deep = false;
    for (int y = b.top + kOutline + 1; y < b.bottom - kOutline && from < to && !deep; ++y) {
        const int32_t *row = parts.label.data() + size_t(y) * w;
        deep = std::find(row + from, row + to, index) != row + to;
    }
    Plane own;
    Parts left;
    if (deep) {
        own.assign(size_t(bw) * size_t(bh), 0);
        for (int y = b.top; y <= b.bottom; ++y) {
            for (int x = b.left; x <= b.right; ++x)
                own[size_t(y - b.top) * size_t(bw) + size_t(x - b.left)] = parts.label[size_t(y) * w + x] == index;
        }
        cutStraightEdges(own, bw, bh, nullptr);
        left = connectedParts(own, bw, bh);
    }
    std::vector<uchar> spared(left.boxes.size(), 0);
    for (size_t k = 0; k < left.boxes.size(); ++k) {
        const Box &p = left.boxes[k];
        const bool nearLeft = p.left < rim, nearTop = p.top < rim, nearRight = p.right >= bw - rim, nearBottom = p.bottom >= bh - rim;
        const bool corner = (nearLeft || nearRight) && (nearTop || nearBottom);
        spared[k] = !corner && p.left > 0 && p.top > 0 && p.right < bw - 1 && p.bottom < bh - 1 && p.height() >= kSmallestLetter
            && p.width() > 4 && p.height() <= kTallestLetter;
        // A piece as tall and as wide as a letter that goes with the frame
        // (a first letter fused to a field's edge, a heading touching its
        // cell's bevel) may be one: the reading looks at it again.
        if (!spared[k] && p.height() >= kSmallestLetter && p.height() <= kTallestLetter / 4 && p.width() > 4)
            erased.push_back({b.left + p.left, b.top + p.top, b.left + p.right, b.top + p.bottom});
    }
    for (int y = b.top; y <= b.bottom; ++y) {
        for (int x = b.left; x <= b.right; ++x) {
            if (parts.label[size_t(y) * w + x] != index)
                continue;
            const int32_t piece = deep ? left.label[size_t(y - b.top) * size_t(bw) + size_t(x - b.left)] : -1;
            if (piece < 0 || !spared[size_t(piece)])
                edge[size_t(y) * w + x] = 0;
        }
    }
}

// Takes the frames out of the edge map. A frame is drawn around other
// things, not a letter: the face of a button around its label, a field
// around its text, a bubble around a message. Its edges run along its bounds
// (a word's, whose box holds the dot of an "i", and most letters' run through
// them) and enclose something drawn on a ground of its own. The holes of a
// large letter (the two of a "B") are enclosed too, but show the ground
// outside the letter, which a label does not.
void removeFrames(const Page &page, Plane &edge, std::vector<Box> &erased)
{
    const int w = page.w, h = page.h;
    const Parts parts = connectedParts(edge, w, h);
    const int count = int(parts.boxes.size());
    std::vector<int> rim(size_t(count), 0);
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        for (int x = 0; x < w; ++x) {
            const int32_t l = parts.label[size_t(y) * w + x];
            if (l < 0)
                continue;
            const Box &b = parts.boxes[size_t(l)];
            const int near = rimWidth(b);
            rim[size_t(l)] += x - b.left < near || b.right - x < near || y - b.top < near || b.bottom - y < near;
        }
    }
    BoxGrid grid(w, h);
    for (int i = 0; i < count; ++i)
        grid.insert(i, parts.boxes[size_t(i)]);
    std::vector<int> seen(size_t(count), -1);
    int stamp = 0;
    for (int i = 0; i < count; ++i) {
        StopCheck::here();
        const Box &outer = parts.boxes[size_t(i)];
        if (outer.width() < 12 || outer.height() < 8 || rim[size_t(i)] * 100 < parts.sizes[size_t(i)] * 85)
            continue;
        std::vector<int> inside;
        grid.near(outer, seen, ++stamp, [&](int j) {
            if (j != i && outer.contains(parts.boxes[size_t(j)], 1))
                inside.push_back(j);
        });
        if (inside.empty()) {
            // An empty square drawn in lines (a check box, a radio button of
            // a square theme) stands before its label like a letter, and the
            // engine reads the two as one word. A letter drawn round (an
            // "O", a "D") leaves at least one corner of its box empty.
            const auto corner = [&](int cx, int cy) {
                for (int y = std::max(outer.top, cy - 1); y <= std::min(outer.bottom, cy + 1); ++y) {
                    for (int x = std::max(outer.left, cx - 1); x <= std::min(outer.right, cx + 1); ++x) {
                        if (parts.label[size_t(y) * w + x] == i)
                            return true;
                    }
                }
                return false;
            };
            const bool square = outer.width() * 4 <= outer.height() * 5 && outer.height() * 4 <= outer.width() * 5;
            if (square && outer.height() <= kTallestLetter / 4 && corner(outer.left + 1, outer.top + 1)
                && corner(outer.right - 1, outer.top + 1) && corner(outer.left + 1, outer.bottom - 1)
                && corner(outer.right - 1, outer.bottom - 1))
                eraseFrame(parts, i, edge, erased);
            continue;
        }
        // The parts inside that no other part inside encloses.
        std::vector<int> direct;
        for (const int j : inside) {
            const bool enclosed = std::any_of(inside.cbegin(), inside.cend(),
                                              [&](int k) { return k != j && parts.boxes[size_t(k)].contains(parts.boxes[size_t(j)], 0); });
            if (!enclosed)
                direct.push_back(j);
        }
        const Ground outside = groundAround(page, edge, outer, 2);
        if (!outside.found)
            continue;
        // A hole is a blob of the ground outside: most of its box that is
        // no edge is flat and of that grey (the small holes of a large bold
        // "8" are mostly their own edges). Light letters on a bubble in a
        // light window show the same grey, but only in strokes, and there
        // are more of them.
        const bool holes = direct.size() <= 3 && std::all_of(direct.cbegin(), direct.cend(), [&](int j) {
                               const Box &c = parts.boxes[size_t(j)];
                               const Ground around = groundAround(page, edge, c, 1);
                               // Edges all round: the inside of a small letter's stroke.
                               if (!around.found)
                                   return true;
                               const int mx = (c.left + c.right) / 2, my = (c.top + c.bottom) / 2;
                               const double mid = outside.at(mx, my);
                               const int drawn = extremeInside(page, c, around.at(mx, my));
                               if (std::abs(drawn - mid) >= kEdge || std::abs(around.at(mx, my) - mid) < kEdge)
                                   return false;
                               int flat = 0, open = 0;
                               for (int y = c.top; y <= c.bottom; ++y) {
                                   for (int x = c.left; x <= c.right; ++x) {
                                       const size_t at = size_t(y) * w + x;
                                       open += !edge[at];
                                       flat += !edge[at] && std::abs(page.pixels[at] - drawn) < kEdge;
                                   }
                               }
                               return flat * 10 >= open * 6 && flat * 10 >= c.width() * c.height() * 2;
                           });
        if (holes)
            continue;
        eraseFrame(parts, i, edge, erased);
    }
}

// The parts of the page that may be letters, chained into lines.
struct Lines {
    std::vector<Box> boxes;   // by the line's first part; empty where none
    std::vector<int> tallest; // the height of its tallest part
    std::vector<std::vector<int>> members;
    std::vector<Box> underscores;
};

// Which parts may be letters: not too tall, and not a long thin edge (the
// foot of a toolbar, the side of a panel).
std::vector<uchar> mayBeLetters(const Parts &parts)
{
    std::vector<uchar> letter(parts.boxes.size(), 0);
    for (size_t i = 0; i < parts.boxes.size(); ++i) {
        const Box &b = parts.boxes[i];
        letter[i] = parts.sizes[i] >= 3 && b.height() <= kTallestLetter
            && !(b.height() <= 4 && b.width() >= 16 * b.height() && b.width() >= 64)
            && !(b.width() <= 4 && b.height() >= 16 * b.width() && b.height() >= 64);
    }
    return letter;
}

// Letters into lines: a letter joins its neighbour across when they overlap
// down by half the shorter, and the gap between them is under the taller
// one's height.
Lines linesOf(const Parts &parts, const std::vector<uchar> &letter, int w, int h)
{
    const size_t count = parts.boxes.size();
    BoxGrid grid(w, h);
    for (size_t i = 0; i < count; ++i) {
        if (letter[i])
            grid.insert(int(i), parts.boxes[i]);
    }
    std::vector<int> seen(count, -1);
    std::vector<int32_t> parent(count);
    std::iota(parent.begin(), parent.end(), 0);
    for (int i = 0; i < int(count); ++i) {
        StopCheck::here();
        if (!letter[size_t(i)])
            continue;
        const Box &b = parts.boxes[size_t(i)];
        const Box wide{b.left - b.height(), b.top, b.right + b.height(), b.bottom};
        grid.near(wide, seen, i, [&](int j) {
            if (j == i)
                return;
            const Box &o = parts.boxes[size_t(j)];
            const int overlap = std::min(b.bottom, o.bottom) - std::max(b.top, o.top) + 1;
            const int gap = std::max(o.left - b.right, b.left - o.right) - 1;
            // A part much taller than another is not of its line, but
            // perhaps of several: a column of brackets touching from row to
            // row in a terminal. Small marks (a full stop, a comma, a hyphen)
            // join whatever they stand beside.
            const int shorter = std::min(b.height(), o.height()), taller = std::max(b.height(), o.height());
            const bool alike = shorter < kSmallestLetter || taller * 2 <= shorter * 5;
            if (alike && overlap * 2 >= shorter && gap < taller)
                parent[size_t(findRoot(parent, j))] = findRoot(parent, i);
        });
    }
    std::vector<Box> underscores;
    // An underscore lies below its line, between two letters (`max_size`,
    // `__init__`), not beside them: it joins the letters it stands between.
    // An underline of one letter (a menu's mnemonic) has its letter over its
    // middle, and stays out of the line as before. A monospaced font at
    // twice the size draws it as far as two fifths of a letter's height
    // below the line; that far down, it is no wider than two of the
    // letters beside it. The foot of a table's cell, under the end of the
    // column's rule (a part as tall as a letter, and far narrower), is not
    // an underscore.
    for (int i = 0; i < int(count); ++i) {
        const Box &b = parts.boxes[size_t(i)];
        if (!letter[size_t(i)] || b.height() >= kSmallestLetter || b.width() < 2 * b.height() || b.width() < 4)
            continue;
        const int middle = (b.left + b.right) / 2;
        std::vector<int> beside;
        bool under = false;
        const Box above{b.left - 2, b.top - kTallestLetter / 4, b.right + 2, b.bottom};
        grid.near(above, seen, int(count) + i, [&](int j) {
            const Box &o = parts.boxes[size_t(j)];
            if (j == i || o.height() < kSmallestLetter || o.height() > 6 * b.width())
                return;
            const int drop = b.top - o.bottom;
            const bool narrow = b.width() <= 2 * std::min(o.height(), o.width() + 2);
            const int reach = std::max(3, o.height() / (narrow ? 2 : 4));
            if (drop < -1 || drop > reach || o.right < b.left - 2 || o.left > b.right + 2)
                return;
            if (o.left <= middle && o.right >= middle)
                under = true;
            else
                beside.push_back(j);
        });
        if (under || beside.empty())
            continue;
        for (const int j : beside)
            parent[size_t(findRoot(parent, j))] = findRoot(parent, i);
        underscores.push_back(b);
    }
    Lines lines;
    lines.boxes.assign(count, Box{INT32_MAX, INT32_MAX, -1, -1});
    lines.tallest.assign(count, 0);
    lines.members.resize(count);
    for (int i = 0; i < int(count); ++i) {
        if (!letter[size_t(i)])
            continue;
        const size_t root = size_t(findRoot(parent, i));
        lines.boxes[root].add(parts.boxes[size_t(i)]);
        lines.tallest[root] = std::max(lines.tallest[root], parts.boxes[size_t(i)].height());
        lines.members[root].push_back(i);
    }
    lines.underscores = std::move(underscores);
    return lines;
}

// The ground of a line is what lies close around its letters (a row's
// highlight, a bubble), not what lies beyond the line, which may take in the
// end of a highlight. The fill of an outlined letter lies inside the letter,
// on its outline: only the outermost parts of a line tell its ground.
Ground groundOfLine(const Page &page, const Plane &edge, const Parts &parts, std::vector<int> own)
{
    StopCheck::here();
    std::sort(own.begin(), own.end(), [&](int a, int b) {
        const Box &p = parts.boxes[size_t(a)], &q = parts.boxes[size_t(b)];
        return qint64(p.width()) * p.height() > qint64(q.width()) * q.height();
    });
    std::vector<Sample> ring;
    for (size_t k = 0; k < own.size(); ++k) {
        const Box &b = parts.boxes[size_t(own[k])];
        const bool enclosed =
            std::any_of(own.cbegin(), own.cbegin() + qsizetype(k), [&](int other) { return parts.boxes[size_t(other)].contains(b); });
        if (!enclosed)
            ringAround(page, edge, b, 1, ring);
    }
    return fitGround(ring);
}

// A line's parts split where the ground around them changes: a label on
// the window's grey and the value in the white field beside it are read on
// one line, but each stands on its own ground. One plane over both would
// take one for ink, and the field's edge between them with it.
std::vector<std::vector<int>> partsByGround(const Page &page, const Plane &edge, const Parts &parts, std::vector<int> own)
{
    std::sort(own.begin(), own.end(), [&](int a, int b) { return parts.boxes[size_t(a)].left < parts.boxes[size_t(b)].left; });
    std::vector<std::vector<int>> out;
    int current = -1;
    std::vector<Sample> ring;
    for (const int m : own) {
        const Box &b = parts.boxes[size_t(m)];
        const bool enclosed = std::any_of(own.cbegin(), own.cend(), [&](int o) { return o != m && parts.boxes[size_t(o)].contains(b); });
        int grey = -1;
        if (!enclosed) {
            ring.clear();
            ringAround(page, edge, b, 1, ring);
            std::array<int, 256> histogram{};
            for (const Sample &sample : ring)
                ++histogram[size_t(std::clamp(int(sample.v), 0, 255))];
            int best = 0;
            std::tie(grey, best) = commonestGrey(histogram, 4);
            // Only a flat ground tells where another begins: a photograph
            // under a caption changes from letter to letter.
            if (ring.empty() || best * 10 < int(ring.size()) * 7)
                grey = -1;
        }
        if (out.empty() || (current >= 0 && grey >= 0 && std::abs(grey - current) >= kEdge)) {
            out.emplace_back();
            current = grey;
        }
        if (current < 0 || (grey >= 0 && out.back().empty()))
            current = grey;
        out.back().push_back(m);
    }
    return out;
}

// How far a line's pixels stand off its ground on each side, lighter and
// darker: a line of outlined letters stands well off it both ways.
struct TwoSided {
    Box line;
    Ground ground;
    double floor = 0;
    int lighter = 0, darker = 0;
    int lighterCount = 0, darkerCount = 0;
    // Of those, the pixels in runs along a row with the other side close
    // at both ends: a fill between the two sides of an outline.
    int lighterEnclosed = 0, darkerEnclosed = 0;

    void count(bool isLighter, int d)
    {
        (isLighter ? lighter : darker) = std::max(isLighter ? lighter : darker, d);
        ++(isLighter ? lighterCount : darkerCount);
    }
    // One row of the line: -1 darker, 1 lighter, 0 neither.
    void enclose(const std::vector<int> &row)
    {
        const int n = int(row.size());
        const auto near = [&](int from, int step, int other) {
            for (int k = 1; k <= 3; ++k) {
                const int x = from + step * k;
                if (x < 0 || x >= n)
                    return false;
                if (row[size_t(x)] == other)
                    return true;
            }
            return false;
        };
        for (int x = 0; x < n;) {
            const int v = row[size_t(x)];
            int end = x;
            while (end < n && row[size_t(end)] == v)
                ++end;
            if (v != 0 && near(x, -1, -v) && near(end - 1, 1, -v))
                (v > 0 ? lighterEnclosed : darkerEnclosed) += end - x;
            x = end;
        }
    }
    // Each side strong and nearly as large as the other, and one side
    // held between the other's strokes: a fill and its outline, not a
    // field's lit edge beside a label or an event's pale bar.
    bool both() const
    {
        return lighter >= kOutlinedSide && darker >= kOutlinedSide
            && std::min(lighterCount, darkerCount) * 5 >= std::max(lighterCount, darkerCount) * 2
            && (lighterEnclosed * 5 >= lighterCount * 2 || darkerEnclosed * 5 >= darkerCount * 2);
    }
};

// A block of one flat fill, its letters set into it: a selection's
// highlight around the word it was drawn over. Its letters touch it, so
// that it is one part with them, and the ground around it makes the fill
// the ink and the letters holes. It is square cornered, its fill runs
// unbroken along each side, and it stands taller than the other letters of
// its line (`usual`, their middle height), as a heavy letter (an "E", an
// "M") does not.
struct FilledBlock {
    Box fill;
    int grey = 0;
};
std::optional<FilledBlock> filledBlock(const Page &page, const Box &b, int usual)
{
    if (usual < kSmallestLetter || b.height() * 5 < usual * 6 || b.height() < kSmallestLetter + 2 || b.width() < kSmallestLetter
        || b.left < 1 || b.top < 1 || b.right >= page.w - 1 || b.bottom >= page.h - 1)
        return std::nullopt;
    std::array<int, 256> histogram{};
    for (int y = b.top; y <= b.bottom; ++y) {
        const uchar *p = page.pixels.data() + size_t(y) * page.w;
        for (int x = b.left; x <= b.right; ++x)
            ++histogram[p[x]];
    }
    const auto [fill, count] = commonestGrey(histogram, 4);
    if (count * 100 < b.width() * b.height() * 35)
        return std::nullopt;
    const auto filled = [&](int x, int y) { return std::abs(page.at(x, y) - fill) <= 4; };
    const auto rowShare = [&](int y, int l, int r) {
        int n = 0;
        for (int x = l; x <= r; ++x)
            n += filled(x, y);
        return n * 100 / (r - l + 1);
    };
    const auto columnShare = [&](int x, int t, int bottom) {
        int n = 0;
        for (int y = t; y <= bottom; ++y)
            n += filled(x, y);
        return n * 100 / (bottom - t + 1);
    };
    // A highlight's long top and bottom can go as straight edges, leaving
    // the part its sides: the fill runs on past the part's box.
    Box whole = b;
    for (int k = 0; k < 4 && whole.top > 1 && rowShare(whole.top - 1, whole.left, whole.right) >= 80; ++k)
        --whole.top;
    for (int k = 0; k < 4 && whole.bottom < page.h - 2 && rowShare(whole.bottom + 1, whole.left, whole.right) >= 80; ++k)
        ++whole.bottom;
    std::array<int, 256> around{};
    for (int x = whole.left - 1; x <= whole.right + 1; ++x) {
        ++around[page.at(x, whole.top - 1)];
        ++around[page.at(x, whole.bottom + 1)];
    }
    for (int y = whole.top; y <= whole.bottom; ++y) {
        ++around[page.at(whole.left - 1, y)];
        ++around[page.at(whole.right + 1, y)];
    }
    if (std::abs(commonestGrey(around, 4).first - fill) < 2 * kEdge)
        return std::nullopt;
    // The fill within that, which takes in the ground a pixel or two
    // around it.
    Box f = whole;
    for (int k = 0; k < 3 && f.height() > 2 && rowShare(f.top, f.left, f.right) < 50; ++k)
        ++f.top;
    for (int k = 0; k < 3 && f.height() > 2 && rowShare(f.bottom, f.left, f.right) < 50; ++k)
        --f.bottom;
    for (int k = 0; k < 3 && f.width() > 2 && columnShare(f.left, f.top, f.bottom) < 50; ++k)
        ++f.left;
    for (int k = 0; k < 3 && f.width() > 2 && columnShare(f.right, f.top, f.bottom) < 50; ++k)
        --f.right;
    if (f.height() * 5 < usual * 6 || !filled(f.left, f.top) || !filled(f.right, f.top) || !filled(f.left, f.bottom)
        || !filled(f.right, f.bottom) || rowShare(f.top, f.left, f.right) < 80 || rowShare(f.bottom, f.left, f.right) < 80
        || columnShare(f.left, f.top, f.bottom) < 80 || columnShare(f.right, f.top, f.bottom) < 80)
        return std::nullopt;
    qint64 letters = 0;
    for (int y = f.top; y <= f.bottom; ++y) {
        for (int x = f.left; x <= f.right; ++x)
            letters += std::abs(page.at(x, y) - fill) >= kEdge;
    }
    const qint64 area = qint64(f.width()) * f.height();
    if (letters * 20 < area || letters * 10 > area * 6)
        return std::nullopt;
    return FilledBlock{f, fill};
}

} // namespace

Ink ink(const QImage &source)
{
    Ink result;
    const QImage grey = source.format() == QImage::Format_Grayscale8 ? source : source.convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height();
    result.image = QImage(w, h, QImage::Format_Grayscale8);
    result.image.fill(255);
    if (w < 8 || h < 8)
        return result;
    Page page(grey);
    Plane edge;
    paintOutRules(page, edge);
    edgesOf(page, edge);
    std::vector<Box> erased;
    removeFrames(page, edge, erased);
    for (const Box &b : erased)
        result.erased.append(QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom)));
    cutStraightEdges(edge, w, h, &page);
    const Parts parts = connectedParts(edge, w, h);
    Lines lines = linesOf(parts, mayBeLetters(parts), w, h);
    const size_t count = lines.boxes.size();

    // Which lines are text. A line of a few parts (a word whose letters
    // touch, a number in a cell, an icon) or of parts out of line is when it
    // looks like a word, or when text of about its size lies near it. A page of icons or leaves
    // has many lines near none; a crop of a few buttons has few, and the
    // engine tells its words from shapes.
    std::vector<LineText> text(count, LineText::no);
    BoxGrid sure(w, h);
    QList<QRect> runTogether;
    for (size_t i = 0; i < count; ++i) {
        // Nothing in it as tall as a small letter: the pieces of a short
        // separator, a focus line's dots.
        if (lines.boxes[i].right < 0 || lines.tallest[i] < kSmallestLetter)
            continue;
        const Box &line = lines.boxes[i];
        text[i] = lineKind(page, parts, lines.members[i], line);
        if (text[i] == LineText::yes) {
            sure.insert(int(i), line);
            result.certain.append(QRect(QPoint(line.left, line.top), QPoint(line.right, line.bottom)));
        }
        // Lines run together are each text for sure as any line is, unless
        // the page is one of shapes.
        if (text[i] == LineText::alone) {
            for (const auto &[row, members] : rowsRunTogether(parts, lines.members[i], line)) {
                if (lineKind(page, parts, members, row) == LineText::yes)
                    runTogether.append(QRect(QPoint(row.left, row.top), QPoint(row.right, row.bottom)));
            }
        }
    }
    std::vector<int> seen(count, -1);
    // The counter of a large letter (the hole of a bold "6") is a shape of
    // its own, often of a small letter's size beside a label; taken for a
    // line, its ground is the letter's stroke around it, and the hole is
    // painted dark. A line standing alone inside another line twice its
    // height is such a hole. It still counts among the shapes alone below:
    // the holes of a picture's leaves are as many as its leaves.
    BoxGrid all(w, h);
    for (size_t i = 0; i < count; ++i) {
        if (text[i] != LineText::no)
            all.insert(int(i), lines.boxes[i]);
    }
    std::vector<bool> holes(count, false);
    for (size_t i = 0; i < count; ++i) {
        if (text[i] != LineText::alone)
            continue;
        const Box &line = lines.boxes[i];
        all.near(line, seen, int(i), [&](int j) {
            const Box &o = lines.boxes[size_t(j)];
            holes[i] = holes[i]
                || (size_t(j) != i && o.height() >= 2 * line.height() && o.left < line.left && o.right > line.right && o.top < line.top
                    && o.bottom > line.bottom);
        });
    }
    std::fill(seen.begin(), seen.end(), -1);
    std::vector<size_t> unsupported;
    QList<QRect> level;
    for (size_t i = 0; i < count; ++i) {
        if (text[i] != LineText::alone)
            continue;
        const Box &line = lines.boxes[i];
        const int reach = kNearText * line.height();
        bool near = false;
        sure.near({line.left - reach, line.top - reach, line.right + reach, line.bottom + reach}, seen, int(i), [&](int j) {
            const int height = lines.boxes[size_t(j)].height();
            near = near || (height * 3 >= line.height() && line.height() * 3 >= height);
        });
        // Letters level with a row of sure text, however far across, are a
        // cell of that row: a one-digit count, a three-letter code.
        bool row = false;
        sure.near({0, line.top, w - 1, line.bottom}, seen, int(count + i), [&](int j) {
            const Box &o = lines.boxes[size_t(j)];
            const int overlap = std::min(o.bottom, line.bottom) - std::max(o.top, line.top) + 1;
            row = row || (overlap * 10 >= line.height() * 6 && line.height() * 3 >= o.height() && line.height() <= o.height() * 3 / 2);
        });
        if (row) {
            if (!holes[i])
                level.append(QRect(QPoint(line.left, line.top), QPoint(line.right, line.bottom)));
        } else if (!near) {
            unsupported.push_back(i);
        }
    }
    result.certain += level;
    // Many of them: a picture of shapes, such as icons or leaves, but for
    // those as wide as a word is (a chart's labels, a calendar's times).
    result.shapes = unsupported.size() > kFewLoneLines;
    if (!result.shapes)
        result.certain += runTogether;
    if (result.shapes) {
        for (const size_t i : unsupported) {
            const Box &line = lines.boxes[i];
            if (line.width() * 4 < line.height() * 5)
                text[i] = LineText::no;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (holes[i])
            text[i] = LineText::no;
    }

    // Each line's distance from its ground, over the line and a pixel
    // around it; beyond the lines, nothing.
    Plane off(page.pixels.size(), 0);
    std::vector<TwoSided> twoSided;
    for (size_t i = 0; i < count; ++i) {
        if (text[i] == LineText::no)
            continue;
        const std::vector<std::vector<int>> pieces = partsByGround(page, edge, parts, lines.members[i]);
        for (const std::vector<int> &piece : pieces) {
            Box line = pieces.size() == 1 ? lines.boxes[i] : parts.boxes[size_t(piece.front())];
            for (const int m : piece)
                line.add(parts.boxes[size_t(m)]);
            const Ground ground = groundOfLine(page, edge, parts, piece);
            if (!ground.found)
                continue;
            // On a busy ground (a photograph) only what stands well clear of
            // it is ink.
            const double floor = 2 * ground.spread;
            TwoSided sides{line, ground, floor};
            const int left = std::max(0, line.left - 1), right = std::min(w - 1, line.right + 1);
            std::vector<int> side(size_t(right - left + 1));
            for (int y = std::max(0, line.top - 1); y <= std::min(h - 1, line.bottom + 1); ++y) {
                const uchar *p = page.pixels.data() + size_t(y) * w;
                uchar *o = off.data() + size_t(y) * w;
                for (int x = left; x <= right; ++x) {
                    const double signedOff = p[x] - ground.at(x, y);
                    const double d = std::abs(signedOff) - floor;
                    o[x] = std::max(o[x], uchar(std::clamp(d, 0.0, 255.0)));
                    side[size_t(x - left)] = d < kEdge ? 0 : signedOff > 0 ? 1 : -1;
                    if (d >= kEdge)
                        sides.count(signedOff > 0, int(std::min(d, 255.0)));
                }
                sides.enclose(side);
            }
            if (sides.both())
                twoSided.push_back(sides);
        }
    }
    // A filled block's letters stand off its fill; the block itself is
    // their ground, and what of its part lies beyond the fill is the ground
    // around it.
    for (size_t i = 0; i < count; ++i) {
        if (text[i] == LineText::no || lines.members[i].size() < 2)
            continue;
        std::vector<int> heights = ofLetters(parts, lines.members[i], heightOf);
        if (heights.size() < 2)
            continue;
        const int usual = middleOf(heights);
        for (const int m : lines.members[i]) {
            const Box &b = parts.boxes[size_t(m)];
            const std::optional<FilledBlock> block = filledBlock(page, b, usual);
            if (!block)
                continue;
            Box over = b;
            over.add(block->fill);
            for (int y = over.top; y <= over.bottom; ++y) {
                uchar *o = off.data() + size_t(y) * w;
                for (int x = over.left; x <= over.right; ++x)
                    o[x] = block->fill.contains({x, y, x, y}) ? uchar(std::max(0, std::abs(page.at(x, y) - block->grey) - 8)) : 0;
            }
        }
    }
    const Plane strength = strongestNear(off, w, h, kStrengthReach);
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        uchar *line = result.image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const int scale = std::max<int>(strength[i], kFaintest);
            line[x] = uchar(255 - std::min(255, off[i] * 255 / scale));
        }
    }
    // An outlined letter stands off its ground both ways: its outline
    // darker, its fill lighter (white letters edged in black on a pale
    // sky). Beside the outline the fill is faint, and the engine is given
    // hollow letters it cannot read; each side is made as dark as its own
    // strongest, so that the letters are solid.
    for (const TwoSided &sides : twoSided) {
        const Box &line = sides.line;
        for (int y = std::max(0, line.top - 1); y <= std::min(h - 1, line.bottom + 1); ++y) {
            const uchar *p = page.pixels.data() + size_t(y) * w;
            uchar *out = result.image.scanLine(y);
            for (int x = std::max(0, line.left - 1); x <= std::min(w - 1, line.right + 1); ++x) {
                const double signedOff = p[x] - sides.ground.at(x, y);
                const double d = std::abs(signedOff) - sides.floor;
                if (d <= 0)
                    continue;
                const int strongest = signedOff > 0 ? sides.lighter : sides.darker;
                out[x] = std::min(out[x], uchar(255 - std::min(255, int(d) * 255 / std::max(strongest, kOutlinedSide))));
            }
        }
    }
    // An underscore that comes within a pixel of the letter before it is
    // part of that letter (a terminal's, drawn faint across two rows): it is
    // found below the foot of most of the line's parts, as a stroke across,
    // five pixels long or more, with ground above most of it.
    std::vector<Box> underscores = lines.underscores;
    for (size_t i = 0; i < count; ++i) {
        if (text[i] != LineText::yes)
            continue;
        std::vector<int> feet = ofLetters(parts, lines.members[i], [](const Box &b) { return b.bottom; });
        if (feet.size() < 4)
            continue;
        const Box &line = lines.boxes[i];
        const int foot = middleOf(feet);
        for (int y = foot + 1; y <= std::min({line.bottom, foot + 4, h - 1}); ++y) {
            const uchar *o = off.data() + size_t(y) * w, *above = off.data() + size_t(y - 1) * w;
            for (int x = line.left; x <= line.right;) {
                if (o[x] < kEdge) {
                    ++x;
                    continue;
                }
                int end = x, clear = 0;
                while (end <= line.right && o[end] >= kEdge) {
                    clear += above[end] < kEdge;
                    ++end;
                }
                if (end - x >= 5 && clear * 10 >= (end - x) * 8)
                    underscores.push_back({x, std::max(0, y - 1), end - 1, std::min(h - 1, y + 1)});
                x = end;
            }
        }
    }
    // An underscore is a stroke a pixel thin, often spread over two rows and
    // so fainter than the letters beside it: it is made as dark as they are,
    // or the engine takes it for a space.
    for (const Box &b : underscores) {
        const int top = std::max(0, b.top), bottom = std::min(h - 1, b.bottom), left = std::max(0, b.left),
                  right = std::min(w - 1, b.right);
        int strongest = 0;
        for (int y = top; y <= bottom; ++y) {
            const uchar *o = off.data() + size_t(y) * w;
            strongest = std::max<int>(strongest, *std::max_element(o + left, o + right + 1));
        }
        const int scale = std::max(strongest, kEdge);
        for (int y = top; y <= bottom; ++y) {
            const uchar *o = off.data() + size_t(y) * w;
            uchar *line = result.image.scanLine(y);
            for (int x = left; x <= right; ++x)
                line[x] = std::min(line[x], uchar(255 - std::min(255, o[x] * 255 / scale)));
        }
    }
    return result;
}

} // namespace brisolt::PageLayout
