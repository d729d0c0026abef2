#include "analysis/GreyHistogram.h"
#include "analysis/PageInkSteps.h"
#include "analysis/StopCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

namespace brisolt::PageLayout::inksteps {

namespace {

struct Sample {
    int x, y;
    double v;
};

// The pixels that are no edge on a ring one pixel wide, `margin` pixels
// outside a box.
void ringAround(const Page &page, const Plane &edge, const Box &box, int margin, std::vector<Sample> &ring)
{
    const int l = box.left - margin, r = box.right + margin, t = box.top - margin, b = box.bottom + margin;
    const auto take = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= page.w || y >= page.h)
            return;
        const size_t i = size_t(y) * page.w + x;
        if (!edge[i])
            ring.push_back({x, y, double(page.pixels[i])});
    };
    for (int x = l; x <= r; ++x) {
        take(x, t);
        take(x, b);
    }
    for (int y = t + 1; y < b; ++y) {
        take(l, y);
        take(r, y);
    }
}

Ground fitGround(const std::vector<Sample> &ring)
{
    Ground g;
    if (ring.size() < 4)
        return g;
    const auto fit = [&](const std::vector<Sample> &samples) {
        // Least squares of v = a + bx (x - cx) + by (y - cy).
        double cx = 0, cy = 0, cv = 0;
        for (const Sample &s : samples) {
            cx += s.x;
            cy += s.y;
            cv += s.v;
        }
        const double n = double(samples.size());
        cx /= n;
        cy /= n;
        cv /= n;
        double sxx = 0, syy = 0, sxy = 0, sxv = 0, syv = 0;
        for (const Sample &s : samples) {
            const double dx = s.x - cx, dy = s.y - cy, dv = s.v - cv;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
            sxv += dx * dv;
            syv += dy * dv;
        }
        const double det = sxx * syy - sxy * sxy;
        Ground out;
        out.found = true;
        if (std::abs(det) > 1e-6) {
            out.bx = (sxv * syy - syv * sxy) / det;
            out.by = (syv * sxx - sxv * sxy) / det;
        }
        out.a = cv - out.bx * cx - out.by * cy;
        return out;
    };
    // The ground is what most of the ring shows: the ring of a tight
    // highlight's letters strays out of it above and below, into another
    // ground, and between the letters into the letters' own grey. So the
    // plane starts from the commonest grey (within a span that a gradient
    // under one line stays in), and takes in what lies close to it.
    std::array<int, 256> histogram{};
    for (const Sample &s : ring)
        ++histogram[size_t(std::clamp(int(s.v), 0, 255))];
    constexpr int kSpan = 12;
    int best = 0, commonest = 0, window = 0;
    for (int v = 0; v < 256 + kSpan; ++v) {
        if (v < 256)
            window += histogram[size_t(v)];
        if (v - 2 * kSpan - 1 >= 0)
            window -= histogram[size_t(v - 2 * kSpan - 1)];
        if (window > best) {
            best = window;
            commonest = v - kSpan;
        }
    }
    std::vector<Sample> kept;
    for (const Sample &s : ring) {
        if (std::abs(s.v - commonest) <= kSpan + 4)
            kept.push_back(s);
    }
    g = fit(kept);
    for (int round = 0; round < 2; ++round) {
        std::vector<double> residual;
        for (const Sample &s : kept)
            residual.push_back(std::abs(s.v - g.at(s.x, s.y)));
        std::nth_element(residual.begin(), residual.begin() + qsizetype(residual.size() / 2), residual.end());
        const double limit = std::max(10.0, 3 * residual[residual.size() / 2]);
        std::vector<Sample> close;
        for (const Sample &s : ring) {
            if (std::abs(s.v - g.at(s.x, s.y)) <= limit)
                close.push_back(s);
        }
        if (close.size() < 4)
            break;
        kept = std::move(close);
        g = fit(kept);
    }
    double spread = 0;
    for (const Sample &s : kept)
        spread += std::abs(s.v - g.at(s.x, s.y));
    g.spread = kept.empty() ? 0 : spread / double(kept.size());
    return g;
}

} // namespace

// The ground around a box, from the ring `margin` pixels out.
Ground groundAround(const Page &page, const Plane &edge, const Box &box, int margin)
{
    std::vector<Sample> ring;
    ringAround(page, edge, box, margin, ring);
    return fitGround(ring);
}

// The ground of a line is what lies close around its letters (a row's
// highlight, a bubble), not what lies beyond the line, which may take in the
// end of a highlight. The fill of an outlined letter lies inside the letter,
// on its outline: only the outermost parts of a line tell its ground.
Ground groundOfLine(const Page &page, const Plane &edge, const Parts &parts, std::vector<int> own)
{
    StopCheck::here();
    std::sort(own.begin(), own.end(), [&](int a, int b) {
        const Box &p = parts.boxes[size_t(a)], &q = parts.boxes[size_t(b)];
        return qint64(p.width()) * p.height() > qint64(q.width()) * q.height();
    });
    std::vector<Sample> ring;
    for (size_t k = 0; k < own.size(); ++k) {
        const Box &b = parts.boxes[size_t(own[k])];
        const bool enclosed =
            std::any_of(own.cbegin(), own.cbegin() + qsizetype(k), [&](int other) { return parts.boxes[size_t(other)].contains(b); });
        if (!enclosed)
            ringAround(page, edge, b, 1, ring);
    }
    return fitGround(ring);
}

// A line's parts split where the ground around them changes: a label on
// the window's grey and the value in the white field beside it are read on
// one line, but each stands on its own ground. One plane over both would
// take one for ink, and the field's edge between them with it.
std::vector<std::vector<int>> partsByGround(const Page &page, const Plane &edge, const Parts &parts, std::vector<int> own)
{
    std::sort(own.begin(), own.end(), [&](int a, int b) { return parts.boxes[size_t(a)].left < parts.boxes[size_t(b)].left; });
    std::vector<std::vector<int>> out;
    int current = -1;
    std::vector<Sample> ring;
    for (const int m : own) {
        const Box &b = parts.boxes[size_t(m)];
        const bool enclosed = std::any_of(own.cbegin(), own.cend(), [&](int o) { return o != m && parts.boxes[size_t(o)].contains(b); });
        int grey = -1;
        if (!enclosed) {
            ring.clear();
            ringAround(page, edge, b, 1, ring);
            std::array<int, 256> histogram{};
            for (const Sample &sample : ring)
                ++histogram[size_t(std::clamp(int(sample.v), 0, 255))];
            int best = 0;
            std::tie(grey, best) = commonestGrey(histogram, kGroundWaver);
            // Only a flat ground tells where another begins: a photograph
            // under a caption changes from letter to letter.
            if (ring.empty() || best * 10 < int(ring.size()) * 7)
                grey = -1;
        }
        if (out.empty() || (current >= 0 && grey >= 0 && std::abs(grey - current) >= kEdge)) {
            out.emplace_back();
            current = grey;
        }
        if (current < 0 || (grey >= 0 && out.back().empty()))
            current = grey;
        out.back().push_back(m);
    }
    return out;
}

// A block of one flat fill, its letters set into it: a selection's
// highlight around the word it was drawn over. Its letters touch it, so
// that it is one part with them, and the ground around it makes the fill
// the ink and the letters holes. It is square cornered, its fill runs
// unbroken along each side, and it stands taller than the other letters of
// its line (`usual`, their middle height), as a heavy letter (an "E", an
// "M") does not.
std::optional<FilledBlock> filledBlock(const Page &page, const Box &b, int usual)
{
    if (usual < kSmallestLetter || b.height() * 5 < usual * 6 || b.height() < kSmallestLetter + 2 || b.width() < kSmallestLetter
        || b.left < 1 || b.top < 1 || b.right >= page.w - 1 || b.bottom >= page.h - 1)
        return std::nullopt;
    std::array<int, 256> histogram{};
    for (int y = b.top; y <= b.bottom; ++y) {
        const uchar *p = page.pixels.data() + size_t(y) * page.w;
        for (int x = b.left; x <= b.right; ++x)
            ++histogram[p[x]];
    }
    const auto [fill, count] = commonestGrey(histogram, kGroundWaver);
    if (count * 100 < b.width() * b.height() * 35)
        return std::nullopt;
    const auto filled = [&](int x, int y) { return std::abs(page.at(x, y) - fill) <= 4; };
    const auto rowShare = [&](int y, int l, int r) {
        int n = 0;
        for (int x = l; x <= r; ++x)
            n += filled(x, y);
        return n * 100 / (r - l + 1);
    };
    const auto columnShare = [&](int x, int t, int bottom) {
        int n = 0;
        for (int y = t; y <= bottom; ++y)
            n += filled(x, y);
        return n * 100 / (bottom - t + 1);
    };
    // A highlight's long top and bottom can go as straight edges, leaving
    // the part its sides: the fill runs on past the part's box.
    Box whole = b;
    for (int k = 0; k < 4 && whole.top > 1 && rowShare(whole.top - 1, whole.left, whole.right) >= 80; ++k)
        --whole.top;
    for (int k = 0; k < 4 && whole.bottom < page.h - 2 && rowShare(whole.bottom + 1, whole.left, whole.right) >= 80; ++k)
        ++whole.bottom;
    std::array<int, 256> around{};
    for (int x = whole.left - 1; x <= whole.right + 1; ++x) {
        ++around[page.at(x, whole.top - 1)];
        ++around[page.at(x, whole.bottom + 1)];
    }
    for (int y = whole.top; y <= whole.bottom; ++y) {
        ++around[page.at(whole.left - 1, y)];
        ++around[page.at(whole.right + 1, y)];
    }
    if (std::abs(commonestGrey(around, kGroundWaver).first - fill) < 2 * kEdge)
        return std::nullopt;
    // The fill within that, which takes in the ground a pixel or two
    // around it.
    Box f = whole;
    for (int k = 0; k < 3 && f.height() > 2 && rowShare(f.top, f.left, f.right) < 50; ++k)
        ++f.top;
    for (int k = 0; k < 3 && f.height() > 2 && rowShare(f.bottom, f.left, f.right) < 50; ++k)
        --f.bottom;
    for (int k = 0; k < 3 && f.width() > 2 && columnShare(f.left, f.top, f.bottom) < 50; ++k)
        ++f.left;
    for (int k = 0; k < 3 && f.width() > 2 && columnShare(f.right, f.top, f.bottom) < 50; ++k)
        --f.right;
    if (f.height() * 5 < usual * 6 || !filled(f.left, f.top) || !filled(f.right, f.top) || !filled(f.left, f.bottom)
        || !filled(f.right, f.bottom) || rowShare(f.top, f.left, f.right) < 80 || rowShare(f.bottom, f.left, f.right) < 80
        || columnShare(f.left, f.top, f.bottom) < 80 || columnShare(f.right, f.top, f.bottom) < 80)
        return std::nullopt;
    qint64 letters = 0;
    for (int y = f.top; y <= f.bottom; ++y) {
        for (int x = f.left; x <= f.right; ++x)
            letters += std::abs(page.at(x, y) - fill) >= kEdge;
    }
    const qint64 area = qint64(f.width()) * f.height();
    if (letters * 20 < area || letters * 10 > area * 6)
        return std::nullopt;
    return FilledBlock{f, fill};
}

} // namespace brisolt::PageLayout::inksteps
