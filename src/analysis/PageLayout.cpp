#include "analysis/PageLayout.h"
#include "analysis/PageInkSteps.h"
#include "analysis/StopCheck.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace brisolt::PageLayout {

namespace {

// Ink counts over any rectangle, in constant time.
class InkSums {
public:
    InkSums(const QImage &page)
        : m_w(page.width())
        , m_sums(size_t(page.width() + 1) * size_t(page.height() + 1))
    {
        m_sums.assign(size_t(page.width() + 1) * size_t(page.height() + 1), 0);
        for (int y = 0; y < page.height(); ++y) {
            StopCheck::here();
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
    inksteps::Lent<int> m_sums;
};

using Runs = std::vector<std::pair<int, int>>;

// The runs of non-zero entries (`ink`) or of zeros, as [first, end).
Runs runsOf(const std::vector<int> &profile, bool ink)
{
    Runs runs;
    for (int i = 0, n = int(profile.size()); i < n;) {
        if (bool(profile[size_t(i)]) != ink) {
            ++i;
            continue;
        }
        int end = i;
        while (end < n && bool(profile[size_t(end)]) == ink)
            ++end;
        runs.emplace_back(i, end);
        i = end;
    }
    return runs;
}

Runs inkRuns(const std::vector<int> &profile)
{
    return runsOf(profile, true);
}

// The first of the widest runs of zeros at least `least` long, as where it
// starts and how long it is; -1 and 0 when there is none.
std::pair<int, int> widestGap(const std::vector<int> &profile, int least)
{
    std::pair<int, int> widest{-1, 0};
    for (const auto &[first, end] : runsOf(profile, false)) {
        if (end - first >= least && end - first > widest.second)
            widest = {first, end - first};
    }
    return widest;
}

// The lengths of the two longest runs of zeros, the longer first.
std::pair<int, int> twoWidestGaps(const std::vector<int> &profile)
{
    std::pair<int, int> widest{0, 0};
    for (const auto &[first, end] : runsOf(profile, false)) {
        if (end - first > widest.first)
            widest = {end - first, widest.first};
        else if (end - first > widest.second)
            widest.second = end - first;
    }
    return widest;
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
        StopCheck::here();
        r = shrink(r);
        if (r.isEmpty())
            return;
        if (depth > kMaxDepth) {
            blocks.append({r, row});
            return;
        }
        // On a single line, a gap as wide as the line is tall and twice as
        // wide as any other on it is no space between words: it parts a
        // label from its value. Read together, the engine runs the words
        // on either side into one ("Emailaddress"). Evenly spaced items (a
        // menu bar) are read together as before: each alone is read worse;
        // and so are the cells of a table's row, already a column's own, and
        // a heading, where a letter taken with a frame leaves such a gap.
        // Specks above or below the line (a field's rounded corners) count
        // for neither.
        std::vector<int> columns;
        bool apart = false;
        if (const Runs lines = linesOf(r); row < 0 && r.height() <= m_textHeight * 3 && lines.size() == 1
            && lines.front().second - lines.front().first <= m_textHeight * 3 / 2) {
            columns = columnProfile(QRect(r.left(), r.top() + lines.front().first, r.width(), lines.front().second - lines.front().first));
            const auto [widest, next] = twoWidestGaps(columns);
            apart = widest >= 2 * next;
        } else {
            columns = columnProfile(r);
        }
        const int downGap = std::max(12, apart ? m_textHeight : m_textHeight * 3 / 2);
        const int acrossGap = std::max(6, m_textHeight);

        // The widest gaps down the page and across it.
        const auto [down, downWidth] = widestGap(columns, downGap);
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
            else if (row < 0)
                m_gaps.append(QRect(r.left() + down, r.top(), downWidth, r.height()));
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

    bool tableColumns(QRect leftInk, QRect rightInk) const
    {
        const int wide = 25 * m_textHeight;
        return !(leftInk.width() >= wide && rightInk.width() >= wide) && linesLineUp(leftInk, rightInk);
    }

    // The cut takes the widest gap first, and the widest on a page is often
    // the one inside a table, between a long first column and its figures
    // (an order summary beside a form, a statement's amounts): one half then
    // holds more than the table, the halves do not line up as wholes, and
    // the table's columns would be read one after the other. Across such a
    // gap, blocks that are each other's nearest neighbours and whose lines
    // line up are columns of one table, with whatever columns each was read
    // with: they are read together.
    void joinAcrossGaps()
    {
        const qsizetype n = blocks.size();
        if (m_gaps.isEmpty() || n < 2)
            return;
        std::vector<qsizetype> group(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i) {
            group[size_t(i)] = i;
            for (qsizetype j = 0; j < i && blocks[i].row >= 0; ++j) {
                if (blocks[j].row == blocks[i].row) {
                    group[size_t(i)] = j;
                    break;
                }
            }
        }
        const auto find = [&](qsizetype i) {
            while (group[size_t(i)] != i)
                i = group[size_t(i)] = group[size_t(group[size_t(i)])];
            return i;
        };
        const auto level = [](const QRect &a, const QRect &b) {
            const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
            return overlap * 2 >= std::min(a.height(), b.height());
        };
        bool joined = false;
        for (const QRect &gap : std::as_const(m_gaps)) {
            const auto within = [&](const QRect &b) { return b.center().y() >= gap.top() && b.center().y() <= gap.bottom(); };
            // The nearest block on the other side of the gap, level with
            // `from`, that nothing stands between.
            const auto nearest = [&](qsizetype from, bool rightwards) {
                const QRect &f = blocks[from].rect;
                qsizetype best = -1;
                for (qsizetype j = 0; j < n; ++j) {
                    const QRect &b = blocks[j].rect;
                    if (j == from || !within(b) || !level(f, b))
                        continue;
                    if (rightwards ? b.left() <= f.right() : b.right() >= f.left())
                        continue;
                    if (best < 0 || (rightwards ? b.left() < blocks[best].rect.left() : b.right() > blocks[best].rect.right()))
                        best = j;
                }
                return best;
            };
            QList<std::pair<qsizetype, qsizetype>> pairs;
            for (qsizetype a = 0; a < n; ++a) {
                const QRect &l = blocks[a].rect;
                if (!within(l) || l.right() >= gap.left())
                    continue;
                const qsizetype b = nearest(a, true);
                if (b >= 0 && blocks[b].rect.left() > gap.right() && nearest(b, false) == a && tableColumns(l, blocks[b].rect))
                    pairs.append({a, b});
            }
            // A table's cells stand in columns, each cell's start or end in
            // line with the others': pairs that do so, in three rows or more,
            // are one table. Two labels of a form that happen to stand level
            // with two lines of a panel beside them are not.
            const auto inLine = [](const QRect &x, const QRect &y) {
                return std::abs(x.left() - y.left()) <= 2 || std::abs(x.right() - y.right()) <= 2;
            };
            std::vector<bool> paired(size_t(n), false);
            for (const auto &[a, b] : std::as_const(pairs))
                paired[size_t(a)] = paired[size_t(b)] = true;
            // Lines of a column between its rows that have no neighbour: the
            // column is a form's or a list's, beside the other by chance.
            const auto alone = [&](const QList<qsizetype> &column, bool leftSide) {
                const QRect &in = leftSide ? blocks[pairs[column.first()].first].rect : blocks[pairs[column.first()].second].rect;
                int top = INT_MAX, bottom = INT_MIN, count = 0;
                for (const qsizetype q : column) {
                    const QRect &r = leftSide ? blocks[pairs[q].first].rect : blocks[pairs[q].second].rect;
                    top = std::min(top, r.top());
                    bottom = std::max(bottom, r.bottom());
                }
                for (qsizetype j = 0; j < n; ++j) {
                    const QRect &b = blocks[j].rect;
                    const bool side = leftSide ? b.right() < gap.left() : b.left() > gap.right();
                    count += side && !paired[size_t(j)] && b.center().y() > top && b.center().y() < bottom && inLine(in, b);
                }
                return count;
            };
            std::vector<bool> done(size_t(pairs.size()), false);
            for (qsizetype p = 0; p < pairs.size(); ++p) {
                if (done[size_t(p)])
                    continue;
                QList<qsizetype> column;
                int rows = 0;
                for (qsizetype q = p; q < pairs.size(); ++q) {
                    const auto [a, b] = pairs[q];
                    if (done[size_t(q)] || !inLine(blocks[pairs[p].first].rect, blocks[a].rect)
                        || !inLine(blocks[pairs[p].second].rect, blocks[b].rect))
                        continue;
                    done[size_t(q)] = true;
                    column.append(q);
                    rows += int(std::min(inkRuns(rowProfile(blocks[a].rect)).size(), inkRuns(rowProfile(blocks[b].rect)).size()));
                }
                if (rows < 3 || alone(column, true) > column.size() || alone(column, false) > column.size())
                    continue;
                for (const qsizetype q : std::as_const(column)) {
                    const auto [a, b] = pairs[q];
                    if (find(a) != find(b)) {
                        group[size_t(find(b))] = find(a);
                        joined = true;
                    }
                }
            }
        }
        if (!joined)
            return;
        // Each group where its first block was, its blocks in their order.
        QList<Block> ordered;
        ordered.reserve(n);
        std::vector<bool> placed(size_t(n), false);
        int rows = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (placed[size_t(i)])
                continue;
            const qsizetype g = find(i);
            QList<qsizetype> members;
            for (qsizetype j = i; j < n; ++j) {
                if (!placed[size_t(j)] && find(j) == g)
                    members.append(j);
            }
            const int row = members.size() > 1 || blocks[i].row >= 0 ? rows++ : -1;
            for (const qsizetype j : std::as_const(members)) {
                placed[size_t(j)] = true;
                ordered.append({blocks[j].rect, row});
            }
        }
        blocks = ordered;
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
    // The runs of inked rows at least half a line tall: the lines of text
    // in `r`, less specks above or below them (the corners of a field).
    Runs linesOf(QRect r) const
    {
        Runs runs = inkRuns(rowProfile(r));
        std::erase_if(runs, [&](const auto &run) { return (run.second - run.first) * 2 < m_textHeight; });
        return runs;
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
        Runs left = linesOf(a), right = linesOf(b);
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
    // Gaps the cut was made at whose two sides do not line up.
    QList<QRect> m_gaps;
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

Blocks blocks(const QImage &page)
{
    Blocks found;
    if (page.isNull() || page.format() != QImage::Format_Grayscale8)
        return found;
    found.textHeight = usualTextHeight(page);
    Cutter cutter(page, found.textHeight);
    cutter.cut(page.rect());
    cutter.joinAcrossGaps();
    found.blocks = cutter.blocks;
    return found;
}

} // namespace brisolt::PageLayout

namespace brisolt::PageLayout {

QStringList acrossRows(QList<Line> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) { return a.box.top() < b.box.top(); });
    // A line much taller than the usual with hardly a letter in it (a
    // panel's edge read as "|", a chart's curve as "nf") would take the
    // rows beside it for one: it is a line of its own. A cell of two lines
    // is not.
    std::vector<int> heights;
    for (const Line &line : std::as_const(lines))
        heights.push_back(line.box.height());
    std::nth_element(heights.begin(), heights.begin() + qsizetype(heights.size() / 2), heights.end());
    const int usual = heights.empty() ? 0 : heights[heights.size() / 2];
    const auto mark = [usual](const Line &line) {
        return line.box.height() > 2 * usual
            && std::count_if(line.text.cbegin(), line.text.cend(), [](QChar c) { return c.isLetterOrNumber(); }) <= 2;
    };
    QStringList out;
    std::vector<bool> taken(size_t(lines.size()), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (taken[size_t(i)])
            continue;
        // A row is the first line left and every line whose middle lies
        // within its height.
        const QRect first = lines[i].box;
        QList<Line> row{lines[i]};
        for (qsizetype next = i + 1; !mark(lines[i]) && next < lines.size() && lines[next].box.center().y() <= first.bottom(); ++next) {
            if (!mark(lines[next])) {
                row.append(lines[next]);
                taken[size_t(next)] = true;
            }
        }
        std::stable_sort(row.begin(), row.end(), [](const Line &a, const Line &b) { return a.box.left() < b.box.left(); });
        QStringList parts;
        for (const Line &line : row)
            parts << line.text;
        out << parts.join(QLatin1Char(' '));
    }
    return out;
}

} // namespace brisolt::PageLayout
