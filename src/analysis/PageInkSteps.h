#pragma once

// What the steps of PageLayout::ink() share, each step in a file of its own:
// the rules and straight edges (PageRules.cpp), the frames (PageFrames.cpp),
// the labelling of parts (PageLabels.cpp), the lines and whether they are text
// (PageLines.cpp) and the grounds under them (PageGrounds.cpp).

#include "analysis/PageInk.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace brisolt::PageLayout::inksteps {

using Plane = std::vector<uchar>;

// Two neighbours this far apart in grey, around a pixel, make it an edge:
// the faintest text a person reads at a glance (grey on grey, a dim comment
// in a dark editor) still stands this far off its ground.
constexpr int kEdge = 24;
// Edges that enclose a part taller than this are not letters: the bounds of a
// panel, a picture, a photograph's shapes. The tallest headline of a slide on
// a 2x screen is well under it.
constexpr int kTallestLetter = 280;
// The edges of the smallest letters read are this tall at least.
constexpr int kSmallestLetter = 6;
// A ground's grey wavers by a step or two on a softened or gradient ground:
// its grey is the commonest one give or take this (commonestGrey).
constexpr int kGroundWaver = 4;

// What a thread keeps of the vectors lent (Lent), of every kind.
inline size_t &keptBytes()
{
    thread_local size_t bytes = 0;
    return bytes;
}

// A vector as large as the page (its pixels, its edges, its parts' labels),
// lent by the thread that works in it and given back to the thread when it
// goes, for the next page read there. Pages read one after another on a
// thread are of about one size, and a vector new to each would cost the
// system's zeroing of every memory page of it, again after each time the
// heap is given back. It comes empty, with room for the elements asked for
// and an eighth more, so that the next strip of a page, a little longer,
// fits too. A thread keeps vectors of at most kKeptElements (the planes of a
// 2560 x 1440 page read whole, or of a strip of a longer page) and no more
// than kKeptBytes of them: a larger page's are let go once it is read, and
// the rest go with the thread.
template<typename T>
class Lent : public std::vector<T> {
public:
    static constexpr size_t kKeptElements = size_t(2560) * 1440 * 5 / 4;
    static constexpr size_t kKeptBytes = size_t(64) << 20;

    explicit Lent(size_t room)
    {
        std::vector<std::vector<T>> &kept = keptOf();
        if (!kept.empty()) {
            const auto roomy = std::find_if(kept.begin(), kept.end(), [room](const std::vector<T> &v) { return v.capacity() >= room; });
            std::vector<T>::swap(roomy != kept.end() ? *roomy : kept.back());
            kept.erase(roomy != kept.end() ? roomy : kept.end() - 1);
            keptBytes() -= std::vector<T>::capacity() * sizeof(T);
        }
        if (std::vector<T>::capacity() < room) {
            std::vector<T>().swap(*this);
            std::vector<T>::reserve(room + room / 8);
        }
    }
    // A vector given back at once, once what was lent has been moved into it.
    explicit Lent(std::vector<T> &&given)
        : std::vector<T>(std::move(given))
    {
    }
    ~Lent()
    {
        const size_t bytes = std::vector<T>::capacity() * sizeof(T);
        if (bytes == 0 || std::vector<T>::capacity() > kKeptElements || keptBytes() + bytes > kKeptBytes)
            return;
        std::vector<T>::clear();
        keptOf().push_back(std::move(*this));
        keptBytes() += bytes;
    }
    Lent(const Lent &) = delete;
    Lent &operator=(const Lent &) = delete;

private:
    static std::vector<std::vector<T>> &keptOf()
    {
        thread_local std::vector<std::vector<T>> kept;
        return kept;
    }
};

class Page {
public:
    Page(const QImage &grey)
        : w(grey.width())
        , h(grey.height())
        , pixels(size_t(w) * size_t(h))
    {
        pixels.resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            std::copy_n(grey.constScanLine(y), w, pixels.data() + size_t(y) * w);
    }

    const int w, h;
    Lent<uchar> pixels;

    uchar &at(int x, int y) { return pixels[size_t(y) * w + x]; }
    uchar at(int x, int y) const { return pixels[size_t(y) * w + x]; }
};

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

// The parts of a plane as connectedParts() finds them, the labels in a
// lent vector (Lent).
struct LentParts : Parts {
    LentParts(const std::vector<uchar> &plane, int w, int h);
    ~LentParts() { const Lent<int32_t> givenBack(std::move(label)); }
    LentParts(const LentParts &) = delete;
    LentParts &operator=(const LentParts &) = delete;
};

inline int32_t findRoot(std::vector<int32_t> &parent, int32_t i)
{
    while (parent[size_t(i)] != i) {
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

// The rules and straight edges (PageRules.cpp).
void paintOutRules(Page &page, Plane &marks);
void edgesOf(const Page &page, Plane &edge);
void cutStraightEdges(Plane &edge, int w, int h, const Page *page);

// The frames (PageFrames.cpp).
void removeFrames(const Page &page, Plane &edge, std::vector<Box> &erased);

// The grounds (PageGrounds.cpp).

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

Ground groundAround(const Page &page, const Plane &edge, const Box &box, int margin);
Ground groundOfLine(const Page &page, const Plane &edge, const Parts &parts, std::vector<int> own);
std::vector<std::vector<int>> partsByGround(const Page &page, const Plane &edge, const Parts &parts, std::vector<int> own);

// The fill of a block its letters are set into, and its grey (filledBlock).
struct FilledBlock {
    Box fill;
    int grey = 0;
};
std::optional<FilledBlock> filledBlock(const Page &page, const Box &b, int usual);

// The lines and whether they are text (PageLines.cpp).

// The parts of the page that may be letters, chained into lines.
struct Lines {
    std::vector<Box> boxes;   // by the line's first part; empty where none
    std::vector<int> tallest; // the height of its tallest part
    std::vector<std::vector<int>> members;
    std::vector<Box> underscores;
};

std::vector<uchar> mayBeLetters(const Parts &parts);
Lines linesOf(const Parts &parts, const std::vector<uchar> &letter, int w, int h);

// What a line of parts is: text for sure, or text only if text lies near it
// (or little else on the page looks like text either).
enum class LineText : uchar { no, yes, alone };
LineText lineKind(const Page &page, const Parts &parts, const std::vector<int> &members, const Box &line);

std::vector<std::pair<Box, std::vector<int>>> rowsRunTogether(const Parts &parts, const std::vector<int> &members, const Box &line);

// The middle of `values`, their median; they are reordered.
inline int middleOf(std::vector<int> &values)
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
inline constexpr auto heightOf = [](const Box &b) { return b.height(); };

} // namespace brisolt::PageLayout::inksteps
