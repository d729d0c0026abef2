#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

// What a camera and an encoder do to a picture, made the same way from the
// same seed every time: the recognition benchmark's copies of screenshots
// and its photos of signs are built from these.
namespace brisolt::bench {

// A small, fast generator whose sequence is the same on every machine
// (std::normal_distribution's is not).
class Rng {
public:
    explicit Rng(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint64_t next();
    // In [0, 1).
    double uniform();
    double between(double low, double high) { return low + (high - low) * uniform(); }
    int between(int low, int high) { return low + int(next() % std::uint64_t(high - low + 1)); }
    bool chance(double p) { return uniform() < p; }
    double normal();

private:
    std::uint64_t m_state;
    bool m_spare = false;
    double m_spareValue = 0;
};

// A seed from a name, the same on every machine and in every run.
std::uint64_t seedOf(const QString &name);

// A Gaussian blur of this radius (sigma, in pixels), as a lens or a
// viewer's smoothing leaves it. RGB32 in and out.
void blur(QImage &image, double sigma);

// Sensor noise: grey noise of this deviation (in levels of 255) and colour
// noise of a third of it, stronger in the shadows as a phone's is.
void addNoise(QImage &image, double sigma, Rng &rng);

// Light falling off towards the edges: at the corners the picture keeps
// 1 - `strength` of its brightness, around a centre that may be off the
// middle by `offset` (a share of the size).
void falloff(QImage &image, double strength, QPointF offset);

// The picture as a JPEG file of this quality (4:2:0, as phones and chat
// programs write them).
QByteArray jpegBytes(const QImage &image, int quality);

// Smooth noise in [0, 1]: `octaves` layers of value noise, the first with
// cells of `cell` pixels, each next one half as large and half as strong.
QImage valueNoise(QSize size, double cell, int octaves, Rng &rng);

} // namespace brisolt::bench
