/*
 * Labels the connected parts of an edge plane, touching across sides or corners, with a union-find
 * in one row-major pass. A second pass renumbers parts from 0 in the order their roots are first
 * met and fills in each part's box and pixel count. connectedParts fills a fresh Parts, while
 * LentParts first swaps lent storage into its labels.
 */
#include "analysis/PageInkSteps.h"
#include "analysis/StopCheck.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brisolt::PageLayout {

using inksteps::findRoot;

namespace {

void labelParts(const std::vector<uchar> &edge, int w, int h, Parts &parts)
{
    parts.w = w;
    // -1 marks pixels off the edge; labels stay provisional until the second pass.
    parts.label.assign(edge.size(), -1);
    parts.boxes.clear();
    parts.sizes.clear();
    std::vector<int32_t> parent;
    const auto unite = [&](int32_t a, int32_t b) {
        a = findRoot(parent, a);
        b = findRoot(parent, b);
        if (a != b)
            parent[size_t(std::max(a, b))] = std::min(a, b);
    };
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (!edge[i])
                continue;
            int32_t mine = -1;
            const auto join = [&](int nx, int ny) {
                if (nx < 0 || nx >= w || ny < 0)
                    return;
                const int32_t other = parts.label[size_t(ny) * w + nx];
                if (other < 0)
                    return;
                if (mine < 0)
                    mine = other;
                else
                    unite(mine, other);
            };
            // Only neighbours already scanned (left, and the three above) are checked. A pixel
            // whose left neighbour is labelled 3 and upper-right is labelled 1 takes 3, then
            // unites, setting parent[3] to 1.
            join(x - 1, y);
            join(x - 1, y - 1);
            join(x, y - 1);
            join(x + 1, y - 1);
            if (mine < 0) {
                mine = int32_t(parent.size());
                parent.push_back(mine);
            }
            parts.label[i] = mine;
        }
    }
    // Roots numbered from 0, in the order first met.
    std::vector<int32_t> number(parent.size(), -1);
    for (size_t i = 0; i < parent.size(); ++i) {
        const int32_t root = findRoot(parent, int32_t(i));
        if (number[size_t(root)] < 0) {
            number[size_t(root)] = int32_t(parts.boxes.size());
            parts.boxes.push_back({INT32_MAX, INT32_MAX, -1, -1});
            parts.sizes.push_back(0);
        }
        // A root is never above i, so its number is already set here.
        number[i] = number[size_t(root)];
    }
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        for (int x = 0; x < w; ++x) {
            int32_t &l = parts.label[size_t(y) * w + x];
            if (l < 0)
                continue;
            // Provisional labels become final numbers through number, since non-root entries were
            // overwritten above.
            l = number[size_t(l)];
            parts.boxes[size_t(l)].add({x, y, x, y});
            ++parts.sizes[size_t(l)];
        }
    }
}

} // namespace

Parts connectedParts(const std::vector<uchar> &edge, int w, int h)
{
    Parts parts;
    labelParts(edge, w, h, parts);
    return parts;
}

namespace inksteps {

LentParts::LentParts(const std::vector<uchar> &plane, int w, int h)
{
    Lent<int32_t> room(plane.size());
    label.swap(room);
    labelParts(plane, w, h, *this);
}

} // namespace inksteps

} // namespace brisolt::PageLayout
