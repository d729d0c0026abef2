/*
 * Builds seeded image degradations and a random generator for the recognition benchmark. Rng keeps
 * one 64-bit state that next() advances. uniform, normal and the header's between and chance
 * helpers all draw from that state, so the same seed and the same order of calls give the same
 * picture. seedOf turns a name into such a seed. addNoise and falloff convert the image to RGB32
 * in place and rewrite its pixels, and blur does the same unless sigma is tiny; jpegBytes encodes
 * the result, and valueNoise builds smooth greyscale noise from an Rng.
 */
#include "Photo.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brisolt::bench {

std::uint64_t Rng::next()
{
    // splitmix64
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double Rng::uniform()
{
    // The top 53 bits of next() exactly fill a double's mantissa, so the result is a multiple of
    // 2^-53 from 0 up to just under 1.
    return double(next() >> 11) / double(1ULL << 53);
}

double Rng::normal()
{
    // The polar method makes two normal values from each accepted point. The second is kept here
    // and returned by the next call, so calls alternate between drawing new values and using the
    // spare.
    if (m_spare) {
        m_spare = false;
        return m_spareValue;
    }
    double u = 0, v = 0, s = 0;
    do {
        u = 2 * uniform() - 1;
        v = 2 * uniform() - 1;
        s = u * u + v * v;
    } while (s >= 1 || s == 0);
    const double f = std::sqrt(-2 * std::log(s) / s);
    m_spare = true;
    m_spareValue = v * f;
    return u * f;
}

std::uint64_t seedOf(const QString &name)
{
    // Each UTF-16 unit is xored into the hash, which is then multiplied, so the result depends on
    // the order of the characters; an empty name returns the starting value.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const QChar c : name) {
        h ^= c.unicode();
        h *= 0x100000001b3ULL;
    }
    return h;
}

namespace {

std::vector<float> gaussianKernel(double sigma)
{
    // Three sigmas on each side cover nearly all of the curve: sigma 1 gives radius 3 and 7 taps.
    // The minimum radius of 1 keeps at least three taps for tiny sigmas.
    const int radius = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<float> k(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += k[size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    // Dividing by the sum makes the taps add to 1, so a flat area keeps its brightness.
    for (float &v : k)
        v = float(v / sum);
    return k;
}

} // namespace

void blur(QImage &image, double sigma)
{
    // At sigma 0.05 or less the image is returned untouched, including its pixel format.
    if (sigma <= 0.05)
        return;
    image = image.convertToFormat(QImage::Format_RGB32);
    const std::vector<float> k = gaussianKernel(sigma);
    const int radius = int(k.size() / 2);
    const int w = image.width(), h = image.height();
    // Along each row in place, then down bands of columns: a 48-megapixel
    // photo is blurred without a copy of it.
    std::vector<QRgb> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The row is copied first because the loop overwrites line as it goes, and reading from
        // the copy keeps every tap on unblurred neighbours. Taps past either end reuse the edge
        // pixel.
        std::copy(line, line + w, row.begin());
        for (int x = 0; x < w; ++x) {
            float r = 0, g = 0, b = 0;
            for (int i = -radius; i <= radius; ++i) {
                const QRgb p = row[size_t(std::clamp(x + i, 0, w - 1))];
                const float f = k[size_t(i + radius)];
                r += f * float(qRed(p));
                g += f * float(qGreen(p));
                b += f * float(qBlue(p));
            }
            // Adding 0.5 rounds to the nearest level, and because the weights sum to 1 the value
            // stays within 0 to 255.
            line[x] = qRgb(int(r + 0.5f), int(g + 0.5f), int(b + 0.5f));
        }
    }
    constexpr int kBand = 64;
    // band holds up to 64 columns of every row, stored row after row. The vertical pass reads only
    // from it and writes straight back into the image, so the extra memory is 64 × height pixels.
    std::vector<QRgb> band(size_t(kBand) * size_t(h));
    for (int x0 = 0; x0 < w; x0 += kBand) {
        const int n = std::min(kBand, w - x0);
        for (int y = 0; y < h; ++y)
            std::copy_n(reinterpret_cast<const QRgb *>(image.constScanLine(y)) + x0, n, band.begin() + qsizetype(y) * kBand);
        for (int y = 0; y < h; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y)) + x0;
            for (int j = 0; j < n; ++j) {
                float r = 0, g = 0, b = 0;
                for (int i = -radius; i <= radius; ++i) {
                    const QRgb p = band[size_t(std::clamp(y + i, 0, h - 1)) * kBand + size_t(j)];
                    const float f = k[size_t(i + radius)];
                    r += f * float(qRed(p));
                    g += f * float(qGreen(p));
                    b += f * float(qBlue(p));
                }
                line[j] = qRgb(int(r + 0.5f), int(g + 0.5f), int(b + 0.5f));
            }
        }
    }
}

void addNoise(QImage &image, double sigma, Rng &rng)
{
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            // Shadows are amplified more than highlights.
            const double s = sigma * (1.3 - 0.6 * qGray(p) / 255.0);
            // One grey offset is shared by all three channels, each of which then adds its own
            // term with a third of s; every channel is clamped to 0 to 255.
            const double grey = rng.normal() * s;
            const auto channel = [&](int v) { return std::clamp(int(std::lround(v + grey + rng.normal() * s / 3)), 0, 255); };
            line[x] = qRgb(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)));
        }
    }
}

void falloff(QImage &image, double strength, QPointF offset)
{
    image = image.convertToFormat(QImage::Format_RGB32);
    // Offset (0, 0) centres the falloff, and offset (0.3, 0) moves its centre 30% of the width to
    // the right.
    const double cx = image.width() * (0.5 + offset.x()), cy = image.height() * (0.5 + offset.y());
    const double reach = std::hypot(image.width() * 0.5, image.height() * 0.5);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Distance is measured against half the diagonal and capped at 1, so f falls from 1 at
            // the centre to 1 − strength at that reach and beyond. Strength 0.2 at half the reach
            // gives f = 0.95.
            const double d = std::min(1.0, std::hypot(x - cx, y - cy) / reach);
            const double f = 1 - strength * d * d;
            const QRgb p = line[x];
            line[x] = qRgb(int(qRed(p) * f), int(qGreen(p) * f), int(qBlue(p) * f));
        }
    }
}

QByteArray jpegBytes(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image.convertToFormat(QImage::Format_RGB32));
    return bytes;
}

QImage valueNoise(QSize size, double cell, int octaves, Rng &rng)
{
    std::vector<float> sum(size_t(size.width()) * size_t(size.height()), 0.0f);
    double weight = 1, total = 0;
    // Each octave halves both cell and weight. The loop stops early once a cell would be smaller
    // than a pixel, and total sums only the weights actually used.
    for (int o = 0; o < octaves; ++o, cell /= 2, weight /= 2) {
        if (cell < 1)
            break;
        total += weight;
        // Two extra lattice points per axis keep ix + 1 and iy + 1 inside the grid at the last
        // pixel.
        const int gw = int(size.width() / cell) + 2, gh = int(size.height() / cell) + 2;
        std::vector<float> grid(size_t(gw) * size_t(gh));
        for (float &v : grid)
            v = float(rng.uniform());
        for (int y = 0; y < size.height(); ++y) {
            const double fy = y / cell;
            const int iy = int(fy);
            // Smoothstep between grid points, so no creases show.
            const double ty = (fy - iy) * (fy - iy) * (3 - 2 * (fy - iy));
            for (int x = 0; x < size.width(); ++x) {
                const double fx = x / cell;
                const int ix = int(fx);
                const double tx = (fx - ix) * (fx - ix) * (3 - 2 * (fx - ix));
                const float *g0 = grid.data() + size_t(iy) * size_t(gw) + ix;
                const float *g1 = g0 + gw;
                // The four lattice values around the pixel are blended first across x and then
                // down y, with the smoothstep weights.
                const double top = g0[0] + (g0[1] - g0[0]) * tx, bottom = g1[0] + (g1[1] - g1[0]) * tx;
                sum[size_t(y) * size_t(size.width()) + size_t(x)] += float(weight * (top + (bottom - top) * ty));
            }
        }
    }
    QImage out(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            line[x] = uchar(std::clamp(int(255 * sum[size_t(y) * size_t(size.width()) + size_t(x)] / total), 0, 255));
    }
    return out;
}

} // namespace brisolt::bench
