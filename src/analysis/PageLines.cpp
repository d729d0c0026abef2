#include "analysis/GreyHistogram.h"
#include "analysis/PageInkSteps.h"
#include "analysis/StopCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace brisolt::PageLayout::inksteps {

namespace {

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
        const int ground = commonestGrey(histogram, kGroundWaver).first;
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

} // namespace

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

} // namespace brisolt::PageLayout::inksteps
