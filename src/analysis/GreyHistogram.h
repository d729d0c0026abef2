#pragma once

#include <QImage>

#include <algorithm>
#include <array>
#include <utility>

namespace brisolt {

using GreyHistogram = std::array<int, 256>;

// How many pixels of an 8-bit grey image have each grey.
inline GreyHistogram greyHistogram(const QImage &grey)
{
    GreyHistogram histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *s = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[s[x]];
    }
    return histogram;
}

// The grey the most values of `histogram` lie within `reach` of, and how
// many; the darkest of equals. A ground's grey wavers by a step or two on a
// softened or gradient ground, so the page's passes look `reach` around it;
// a crop of a flat ground needs no reach.
inline std::pair<int, int> commonestGrey(const GreyHistogram &histogram, int reach)
{
    int grey = 0, best = -1;
    for (int v = 0; v < 256; ++v) {
        int near = 0;
        for (int d = std::max(0, v - reach); d <= std::min(255, v + reach); ++d)
            near += histogram[size_t(d)];
        if (near > best) {
            best = near;
            grey = v;
        }
    }
    return {grey, best};
}

} // namespace brisolt
