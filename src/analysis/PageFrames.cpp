#include "analysis/PageInkSteps.h"
#include "analysis/StopCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace brisolt::PageLayout::inksteps {

namespace {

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

} // namespace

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
    const LentParts parts(edge, w, h);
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

} // namespace brisolt::PageLayout::inksteps
