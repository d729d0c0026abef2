#include "analysis/PageInkSteps.h"
#include "analysis/StopCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace brisolt::PageLayout::inksteps {

namespace {

// A rule is a line at most three pixels thick standing this far off both its
// sides, for at least kRuleRun pixels along.
constexpr int kRidge = 16;
constexpr int kRuleRun = 48;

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

} // namespace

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

} // namespace brisolt::PageLayout::inksteps
