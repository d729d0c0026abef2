#include "analysis/PageInk.h"
#include "analysis/PageInkSteps.h"
#include "analysis/StopCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace brisolt::PageLayout {

namespace inksteps {
namespace {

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

// The largest value within `reach` of each pixel, across and down, in time
// that does not grow with the reach: the maxima of blocks 2 * reach + 1 long,
// from their start and from their end, meet at every window. Into `across`.
void strongestNear(const Plane &in, int w, int h, int reach, Plane &across)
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
    across.assign(in.size(), 0);
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        slide(in.data() + size_t(y) * w, across.data() + size_t(y) * w, w);
    }
    // Down the columns the same way, a whole row at a time, so that the
    // page is walked in the order it lies in memory.
    Lent<uchar> down(in.size()), up(in.size());
    down.assign(in.size(), 0);
    up.assign(in.size(), 0);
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

} // namespace
} // namespace inksteps

Ink ink(const QImage &source)
{
    using namespace inksteps;
    Ink result;
    const QImage grey = source.format() == QImage::Format_Grayscale8 ? source : source.convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height();
    result.image = QImage(w, h, QImage::Format_Grayscale8);
    result.image.fill(255);
    if (w < 8 || h < 8)
        return result;
    Page page(grey);
    Lent<uchar> edge(size_t(w) * size_t(h));
    paintOutRules(page, edge);
    edgesOf(page, edge);
    std::vector<Box> erased;
    removeFrames(page, edge, erased);
    for (const Box &b : erased)
        result.erased.append(QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom)));
    cutStraightEdges(edge, w, h, &page);
    const LentParts parts(edge, w, h);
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
    Lent<uchar> off(page.pixels.size());
    off.assign(page.pixels.size(), 0);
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
    Lent<uchar> strength(off.size());
    strongestNear(off, w, h, kStrengthReach, strength);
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
