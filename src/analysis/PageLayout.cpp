#include "analysis/PageLayout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace brisolt::PageLayout {

namespace {

// A ground holds a square this wide whose greys differ by at most
// kFlatRange: no stroke of text up to about 60 px is that thick, while the
// narrowest cell or button has such a square beside its text.
constexpr int kFlatSquare = 8;
constexpr int kFlatRange = 6;
// A rule is a run this long, across or down, of pixels this far off their
// ground. Gridlines are often only 30-40 greys off white.
constexpr int kRuleRun = 48;
constexpr int kRuleOff = 16;
// Each pixel's distance from its ground is scaled by the strongest distance
// nearby, so faint text and strong text come out alike; this far around,
// and never by less than kFaintest, so a faint border stays faint.
constexpr int kStrengthReach = 12;
constexpr int kFaintest = 64;

using Plane = std::vector<uchar>;

// The minimum and maximum of each run of `span` values along rows (or
// columns, given the step between them), written at the run's first value.
void spanMinMax(const uchar *in, uchar *lo, uchar *hi, int count, int step, int span)
{
    for (int i = 0; i + span <= count; ++i) {
        uchar a = 255, b = 0;
        for (int k = 0; k < span; ++k) {
            const uchar v = in[(i + k) * step];
            a = std::min(a, v);
            b = std::max(b, v);
        }
        lo[i * step] = a;
        hi[i * step] = b;
    }
}

// Where a square `s` wide is flat (its greys within kFlatRange), marked at
// its top-left corner.
Plane flatSquares(const Plane &grey, int w, int h, int s)
{
    Plane rowLo(grey.size(), 0), rowHi(grey.size(), 255);
    for (int y = 0; y < h; ++y)
        spanMinMax(grey.data() + size_t(y) * w, rowLo.data() + size_t(y) * w, rowHi.data() + size_t(y) * w, w, 1, s);
    Plane flat(grey.size(), 0);
    for (int y = 0; y + s <= h; ++y) {
        for (int x = 0; x + s <= w; ++x) {
            uchar lo = 255, hi = 0;
            for (int k = 0; k < s; ++k) {
                const size_t i = size_t(y + k) * w + x;
                lo = std::min(lo, rowLo[i]);
                hi = std::max(hi, rowHi[i]);
            }
            flat[size_t(y) * w + x] = hi - lo <= kFlatRange;
        }
    }
    return flat;
}

// Every pixel of the squares `s` wide marked at their top-left corners.
Plane squaresCovered(const Plane &corners, int w, int h, int s)
{
    Plane across(corners.size(), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *f = corners.data() + size_t(y) * w;
        uchar *a = across.data() + size_t(y) * w;
        int last = -s;
        for (int x = 0; x < w; ++x) {
            if (f[x])
                last = x;
            a[x] = x - last < s;
        }
    }
    Plane covered(corners.size(), 0);
    for (int x = 0; x < w; ++x) {
        int last = -s;
        for (int y = 0; y < h; ++y) {
            if (across[size_t(y) * w + x])
                last = y;
            covered[size_t(y) * w + x] = y - last < s;
        }
    }
    return covered;
}

// The most common grey of each tile of the page.
struct TileGrounds {
    static constexpr int kTile = 32;
    int columns = 0;
    int rows = 0;
    std::vector<uchar> grey;

    TileGrounds(const Plane &pixels, int w, int h)
        : columns((w + kTile - 1) / kTile)
        , rows((h + kTile - 1) / kTile)
        , grey(size_t(columns) * size_t(rows))
    {
        for (int ty = 0; ty < rows; ++ty) {
            for (int tx = 0; tx < columns; ++tx) {
                std::array<int, 256> histogram{};
                for (int y = ty * kTile; y < std::min(h, (ty + 1) * kTile); ++y)
                    for (int x = tx * kTile; x < std::min(w, (tx + 1) * kTile); ++x)
                        ++histogram[pixels[size_t(y) * w + x]];
                grey[size_t(ty) * columns + tx] = uchar(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
            }
        }
    }

    // Whether `value` is the most common grey of the tile of (x, y) or of a
    // tile beside it.
    bool common(int x, int y, uchar value) const
    {
        const int tx = x / kTile, ty = y / kTile;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int cx = tx + dx, cy = ty + dy;
                if (cx >= 0 && cy >= 0 && cx < columns && cy < rows
                    && std::abs(int(grey[size_t(cy) * columns + cx]) - int(value)) <= kFlatRange)
                    return true;
            }
        }
        return false;
    }
};

// Which pixels lie on a ground. A flat square of kFlatSquare is one when its
// grey is the common grey around it, or when it lies in a flat square twice
// as wide: the inside of a stroke of large bold text is flat too, but rarer
// than the ground around it, and thinner.
Plane groundMask(const Plane &grey, int w, int h)
{
    const Plane wide = squaresCovered(flatSquares(grey, w, h, 2 * kFlatSquare), w, h, 2 * kFlatSquare);
    Plane corners = flatSquares(grey, w, h, kFlatSquare);
    const TileGrounds tiles(grey, w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (corners[i] && !wide[i] && !tiles.common(x, y, grey[i]))
                corners[i] = 0;
        }
    }
    Plane ground = squaresCovered(corners, w, h, kFlatSquare);
    for (size_t i = 0; i < ground.size(); ++i)
        ground[i] = ground[i] || wide[i];
    return ground;
}

// Each pixel's ground: its own grey on a ground, else that of the nearest
// ground pixel (two chamfer passes). False when the page has no ground.
bool nearestGround(const Plane &grey, const Plane &isGround, int w, int h, Plane &ground)
{
    constexpr uint16_t far = UINT16_MAX;
    std::vector<uint16_t> dist(grey.size(), far);
    ground.assign(grey.size(), 0);
    bool any = false;
    for (size_t i = 0; i < grey.size(); ++i) {
        if (isGround[i]) {
            dist[i] = 0;
            ground[i] = grey[i];
            any = true;
        }
    }
    if (!any)
        return false;
    const auto take = [&](size_t i, size_t from, int cost) {
        const int d = dist[from] + cost;
        if (d < dist[i]) {
            dist[i] = uint16_t(std::min<int>(d, far - 1));
            ground[i] = ground[from];
        }
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (x > 0)
                take(i, i - 1, 3);
            if (y > 0) {
                take(i, i - w, 3);
                if (x > 0)
                    take(i, i - w - 1, 4);
                if (x + 1 < w)
                    take(i, i - w + 1, 4);
            }
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        for (int x = w - 1; x >= 0; --x) {
            const size_t i = size_t(y) * w + x;
            if (x + 1 < w)
                take(i, i + 1, 3);
            if (y + 1 < h) {
                take(i, i + w, 3);
                if (x + 1 < w)
                    take(i, i + w + 1, 4);
                if (x > 0)
                    take(i, i + w - 1, 4);
            }
        }
    }
    return true;
}

// Clears long thin runs off the ground, across and down.
void clearRules(Plane &off, int w, int h)
{
    Plane rule(off.size(), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *o = off.data() + size_t(y) * w;
        for (int x = 0; x < w;) {
            if (o[x] < kRuleOff) {
                ++x;
                continue;
            }
            int end = x;
            while (end < w && o[end] >= kRuleOff)
                ++end;
            if (end - x >= kRuleRun)
                std::fill(rule.begin() + qsizetype(y) * w + x, rule.begin() + qsizetype(y) * w + end, 1);
            x = end;
        }
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h;) {
            if (off[size_t(y) * w + x] < kRuleOff) {
                ++y;
                continue;
            }
            int end = y;
            while (end < h && off[size_t(end) * w + x] >= kRuleOff)
                ++end;
            if (end - y >= kRuleRun) {
                for (int k = y; k < end; ++k)
                    rule[size_t(k) * w + x] = 1;
            }
            y = end;
        }
    }
    for (size_t i = 0; i < off.size(); ++i) {
        if (rule[i])
            off[i] = 0;
    }
}

// The largest value within `reach` of each pixel.
Plane strongestNear(const Plane &off, int w, int h, int reach)
{
    Plane across(off.size());
    for (int y = 0; y < h; ++y) {
        const uchar *o = off.data() + size_t(y) * w;
        uchar *a = across.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            uchar m = 0;
            for (int k = std::max(0, x - reach); k <= std::min(w - 1, x + reach); ++k)
                m = std::max(m, o[k]);
            a[x] = m;
        }
    }
    Plane out(off.size());
    std::vector<uchar> column(static_cast<size_t>(h));
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            column[size_t(y)] = across[size_t(y) * w + x];
        for (int y = 0; y < h; ++y) {
            uchar m = 0;
            for (int k = std::max(0, y - reach); k <= std::min(h - 1, y + reach); ++k)
                m = std::max(m, column[size_t(k)]);
            out[size_t(y) * w + x] = m;
        }
    }
    return out;
}

// Ink counts over any rectangle, in constant time.
class InkSums {
public:
    InkSums(const QImage &page)
        : m_w(page.width())
        , m_sums(size_t(page.width() + 1) * size_t(page.height() + 1), 0)
    {
        for (int y = 0; y < page.height(); ++y) {
            const uchar *line = page.constScanLine(y);
            int row = 0;
            for (int x = 0; x < m_w; ++x) {
                row += line[x] < inkBelow;
                at(x + 1, y + 1) = at(x + 1, y) + row;
            }
        }
    }
    int count(int left, int top, int right, int bottom) const // exclusive ends
    {
        return at(right, bottom) - at(left, bottom) - at(right, top) + at(left, top);
    }

private:
    int &at(int x, int y) { return m_sums[size_t(y) * size_t(m_w + 1) + size_t(x)]; }
    int at(int x, int y) const { return m_sums[size_t(y) * size_t(m_w + 1) + size_t(x)]; }
    int m_w;
    std::vector<int> m_sums;
};

using Runs = std::vector<std::pair<int, int>>;

// The first of the widest runs of zeros at least `least` long, as where it
// starts and how long it is; -1 and 0 when there is none.
std::pair<int, int> widestGap(const std::vector<int> &profile, int least)
{
    std::pair<int, int> widest{-1, 0};
    for (int i = 0, n = int(profile.size()); i < n;) {
        if (profile[size_t(i)]) {
            ++i;
            continue;
        }
        int end = i;
        while (end < n && !profile[size_t(end)])
            ++end;
        if (end - i >= least && end - i > widest.second)
            widest = {i, end - i};
        i = end;
    }
    return widest;
}

// The runs of non-zero entries, as [first, end).
Runs inkRuns(const std::vector<int> &profile)
{
    Runs runs;
    for (int i = 0, n = int(profile.size()); i < n;) {
        if (!profile[size_t(i)]) {
            ++i;
            continue;
        }
        int end = i;
        while (end < n && profile[size_t(end)])
            ++end;
        runs.emplace_back(i, end);
        i = end;
    }
    return runs;
}

class Cutter {
public:
    Cutter(const QImage &page, int textHeight)
        : m_sums(page)
        , m_textHeight(textHeight)
    {
    }

    QList<Block> blocks;

    void cut(QRect r, int row = -1, int depth = 0)
    {
        r = shrink(r);
        if (r.isEmpty())
            return;
        if (depth > kMaxDepth) {
            blocks.append({r, row});
            return;
        }
        const int downGap = std::max(12, m_textHeight * 3 / 2);
        const int acrossGap = std::max(6, m_textHeight);

        // The widest gaps down the page and across it.
        const auto [down, downWidth] = widestGap(columnProfile(r), downGap);
        const auto [across, acrossHeight] = widestGap(rowProfile(r), 1);
        if (down >= 0 && downWidth >= acrossHeight) {
            const QRect left(r.left(), r.top(), down, r.height());
            const QRect right(r.left() + down + downWidth, r.top(), r.width() - down - downWidth, r.height());
            // Two wide columns of running text are read one after the other
            // even where their lines happen to line up.
            const int wide = 25 * m_textHeight;
            const QRect leftInk = shrink(left), rightInk = shrink(right);
            if (row < 0 && !(leftInk.width() >= wide && rightInk.width() >= wide) && linesLineUp(leftInk, rightInk))
                row = m_rows++;
            cut(left, row, depth + 1);
            cut(right, row, depth + 1);
            return;
        }
        // Between paragraphs, or between rows of parts that are cut apart
        // below; never between the lines of one paragraph.
        if (across >= 0 && (acrossHeight >= acrossGap || down >= 0)) {
            cut(QRect(r.left(), r.top(), r.width(), across), row, depth + 1);
            cut(QRect(r.left(), r.top() + across + acrossHeight, r.width(), r.height() - across - acrossHeight), row, depth + 1);
            return;
        }
        blocks.append({r, row});
    }

private:
    static constexpr int kMaxDepth = 2000;

    std::vector<int> rowProfile(QRect r) const
    {
        std::vector<int> p(size_t(r.height()));
        for (int y = 0; y < r.height(); ++y)
            p[size_t(y)] = m_sums.count(r.left(), r.top() + y, r.right() + 1, r.top() + y + 1);
        return p;
    }
    std::vector<int> columnProfile(QRect r) const
    {
        std::vector<int> p(size_t(r.width()));
        for (int x = 0; x < r.width(); ++x)
            p[size_t(x)] = m_sums.count(r.left() + x, r.top(), r.left() + x + 1, r.bottom() + 1);
        return p;
    }
    QRect shrink(QRect r) const
    {
        if (r.isEmpty() || m_sums.count(r.left(), r.top(), r.right() + 1, r.bottom() + 1) == 0)
            return QRect();
        int top = r.top(), bottom = r.bottom(), left = r.left(), right = r.right();
        while (m_sums.count(left, top, right + 1, top + 1) == 0)
            ++top;
        while (m_sums.count(left, bottom, right + 1, bottom + 1) == 0)
            --bottom;
        while (m_sums.count(left, top, left + 1, bottom + 1) == 0)
            ++left;
        while (m_sums.count(right, top, right + 1, bottom + 1) == 0)
            --right;
        return QRect(QPoint(left, top), QPoint(right, bottom));
    }
    // Whether most lines on each side share their height on the page with a
    // line on the other: the cells of table rows do, a sidebar beside a list
    // mostly does not.
    bool linesLineUp(QRect a, QRect b) const
    {
        if (a.isEmpty() || b.isEmpty())
            return true;
        Runs left = inkRuns(rowProfile(a)), right = inkRuns(rowProfile(b));
        for (auto &[first, end] : left) {
            first += a.top();
            end += a.top();
        }
        for (auto &[first, end] : right) {
            first += b.top();
            end += b.top();
        }
        const auto shareMet = [](const Runs &lines, const Runs &others) {
            if (lines.empty())
                return 1.0;
            int met = 0;
            for (const auto &[first, end] : lines) {
                for (const auto &[otherFirst, otherEnd] : others) {
                    const int overlap = std::min(end, otherEnd) - std::max(first, otherFirst);
                    if (overlap * 2 >= std::min(end - first, otherEnd - otherFirst)) {
                        ++met;
                        break;
                    }
                }
            }
            return double(met) / double(lines.size());
        };
        return shareMet(left, right) >= 0.6 && shareMet(right, left) >= 0.6;
    }

    InkSums m_sums;
    int m_textHeight;
    int m_rows = 0;
};

// The usual height of a run of inked rows, in columns of the page 200 px
// wide: a line of text, in most of them.
int usualTextHeight(const QImage &page)
{
    std::vector<int> heights;
    for (int x0 = 0; x0 < page.width(); x0 += 200) {
        const int x1 = std::min(page.width(), x0 + 200);
        int run = 0;
        for (int y = 0; y <= page.height(); ++y) {
            bool ink = false;
            if (y < page.height()) {
                const uchar *line = page.constScanLine(y);
                ink = std::any_of(line + x0, line + x1, [](uchar v) { return v < inkBelow; });
            }
            if (ink) {
                ++run;
                continue;
            }
            if (run >= 4 && run <= 80)
                heights.push_back(run);
            run = 0;
        }
    }
    if (heights.empty())
        return 12;
    std::nth_element(heights.begin(), heights.begin() + qsizetype(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

} // namespace

QImage inkOnWhite(const QImage &source)
{
    const QImage grey = source.format() == QImage::Format_Grayscale8 ? source : source.convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height();
    if (w < kFlatSquare || h < kFlatSquare)
        return grey;
    Plane pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        std::copy_n(grey.constScanLine(y), w, pixels.data() + size_t(y) * w);

    Plane ground;
    if (!nearestGround(pixels, groundMask(pixels, w, h), w, h, ground))
        return grey;
    Plane off(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        off[i] = uchar(std::abs(int(pixels[i]) - int(ground[i])));
    clearRules(off, w, h);
    const Plane strength = strongestNear(off, w, h, kStrengthReach);

    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const int scale = std::max<int>(strength[i], kFaintest);
            line[x] = uchar(255 - std::min(255, off[i] * 255 / scale));
        }
    }
    return out;
}

Blocks blocks(const QImage &page)
{
    Blocks found;
    if (page.isNull() || page.format() != QImage::Format_Grayscale8)
        return found;
    found.textHeight = usualTextHeight(page);
    Cutter cutter(page, found.textHeight);
    cutter.cut(page.rect());
    found.blocks = cutter.blocks;
    return found;
}

} // namespace brisolt::PageLayout

namespace brisolt::PageLayout {

QStringList acrossRows(QList<Line> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) { return a.box.top() < b.box.top(); });
    QStringList out;
    for (qsizetype i = 0; i < lines.size();) {
        // A row is the first line left and every line whose middle lies
        // within its height.
        const QRect first = lines[i].box;
        QList<Line> row{lines[i]};
        qsizetype next = i + 1;
        while (next < lines.size() && lines[next].box.center().y() <= first.bottom()) {
            row.append(lines[next]);
            ++next;
        }
        std::stable_sort(row.begin(), row.end(), [](const Line &a, const Line &b) { return a.box.left() < b.box.left(); });
        QStringList parts;
        for (const Line &line : row)
            parts << line.text;
        out << parts.join(QLatin1Char(' '));
        i = next;
    }
    return out;
}

} // namespace brisolt::PageLayout
