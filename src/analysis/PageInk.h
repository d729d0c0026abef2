#pragma once

#include <QImage>
#include <QList>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brisolt::PageLayout {

// What the recognition engine is given of a screenshot: every ground (a
// window, a panel, a button, a cell) white, and whatever stands off the ground
// around it dark, in proportion to how far it stands off. A screenshot has
// many grounds, dark and light side by side; one threshold for the whole page
// falls between two of them and loses the text of one. Grid lines, separators
// and underlines (long thin runs of anything off the ground, however faint)
// go to the ground too: the engine reads them as letters or as the edges of
// pictures, and drops the cells they frame.
//
// Only what is laid out as text is kept: letters side by side in lines.
// Shapes that stand alone (an icon, a leaf of a photograph) are kept only
// where text of their size is on the page too.
struct Ink {
    QImage image;
    // The lines whose letters stand on one baseline or hang from one top
    // line: text beyond doubt. The rest may be shapes that look like
    // letters.
    QList<QRect> certain;
    // Many shapes stand alone, near no text of their size: a picture of
    // icons or leaves, where a few may stand in a row as letters do.
    bool shapes = false;
    // Letter-sized pieces of frames that were taken out with them: where
    // they stand on a line, its letters may have gone with the frame.
    QList<QRect> erased;
};
Ink ink(const QImage &grey);
inline QImage inkOnWhite(const QImage &grey)
{
    return ink(grey).image;
}

// A box of pixels, its sides included.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool contains(const Box &o, int margin = 0) const
    {
        return o.left - margin >= left && o.right + margin <= right && o.top - margin >= top && o.bottom + margin <= bottom;
    }
    void add(const Box &o)
    {
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
    }
};

// The connected parts of the set pixels of a `w` by `h` plane (eight
// neighbours), numbered in the order their first pixels come row by row,
// each with its bounds and number of pixels. Left between rows once the work
// is no longer wanted (StopCheck).
struct Parts {
    int w = 0;
    std::vector<int32_t> label; // -1 off the parts
    std::vector<Box> boxes;
    std::vector<int> sizes;
};
Parts connectedParts(const std::vector<uchar> &plane, int w, int h);

} // namespace brisolt::PageLayout
