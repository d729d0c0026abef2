#pragma once

#include <QImage>
#include <QList>

#include <array>
#include <optional>
#include <vector>

namespace brisolt {

// A horizontal strip of a page that one recognition engine reads on its own.
// The engine sees rows [top, top + height); the strip answers for the lines
// whose vertical centre lies in [ownTop, ownBottom). The two ranges are the
// same when the strip was cut at blank rows; where no blank row was near, the
// strip reaches into its neighbours so that a line on the cut is read whole by
// the strip that owns it, and dropped by the other.
struct PageBand {
    int top = 0;
    int height = 0;
    int ownTop = 0;
    int ownBottom = 0;

    bool owns(int lineTop, int lineBottom) const
    {
        const int centre = (lineTop + lineBottom) / 2;
        return centre >= ownTop && centre < ownBottom;
    }
    bool operator==(const PageBand &) const = default;
};

namespace PageBands {

// How far from the even split a cut may move to find a blank row.
constexpr int cutSearch = 48;
// How far a strip reaches past a cut that had to go through ink. A line up to
// twice this tall is read whole by its owner.
constexpr int overlap = 64;

// Splits a greyscale page into `count` strips of about equal height, cut in
// the middle of the blank gap nearest each even split. A row is blank when it
// has no ink apart from rules running down the whole search window (a
// scrollbar, a gutter line), which would otherwise leave no row blank. A panel
// of its own colour (a side bar, a window on a desktop) is ground where it
// holds no text, so that a page of panels side by side is cut between its
// lines too, and no strip reads the rows of another.
QList<PageBand> plan(const QImage &gray, int count);

} // namespace PageBands

// One strip of a page with the rows it reads, from band.top down.
struct PageStrip {
    PageBand band;
    QImage rows;
};

// Cuts a page into the strips PageBands::plan() gives while its rows are still
// being read, so a page of any height is read in the memory of a few strips.
// Rows go in from the top down; each strip comes out as soon as every row it
// needs is in (down to its cut, and the cut's search window and overlap), and
// rows above the strip still to come are let go. The ground that tells ink
// from blank is the most common grey of the rows seen so far.
class PageBandCutter {
public:
    PageBandCutter(QSize page, int count);

    // The next rows of the page: greyscale, the page's width.
    void append(const QImage &rows);
    // The next strip, once its rows are in; nothing while rows are missing
    // and after the last strip.
    std::optional<PageStrip> next();
    bool finished() const { return m_finished; }
    // Rows read and not yet let go.
    int heldRows() const;

private:
    PageStrip cut(int ownBottom, bool throughInk);
    int heldBottom() const { return m_heldTop + heldRows(); }
    QImage held() const;

    QSize m_page;
    int m_count;
    int m_nextCut = 1;
    int m_previousCut = 0;
    int m_ownTop = 0;
    bool m_reachUp = false;
    bool m_finished = false;
    int m_heldTop = 0;
    std::vector<uchar> m_held;
    std::array<qint64, 256> m_histogram{};
};

} // namespace brisolt
