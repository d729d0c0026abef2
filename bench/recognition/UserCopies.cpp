#include "UserCopies.h"

#include "Photo.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <array>
#include <cmath>

namespace brisolt::bench {

using test::DrawnLine;
using test::DrawnScreen;
using test::DrawnWord;

QList<Form> userForms()
{
    return {
        {QStringLiteral("captured"), QStringLiteral("captured"), 1, 0},
        {QStringLiteral("jpeg75-0.9"), QStringLiteral("resaved"), 0.9, 75},
        {QStringLiteral("jpeg65-0.85"), QStringLiteral("resaved"), 0.85, 65},
        {QStringLiteral("jpeg60-0.75"), QStringLiteral("resaved"), 0.75, 60},
        {QStringLiteral("photo"), QStringLiteral("photo"), 1, 0},
    };
}

namespace {

// The truth moved to the copy's pixels; words too small to read there left
// out.
DrawnScreen movedTruth(const DrawnScreen &source, const QTransform &to, int &dropped)
{
    DrawnScreen out;
    out.kind = source.kind;
    out.variant = source.variant;
    for (const DrawnLine &line : source.lines) {
        DrawnLine moved{{}, line.tableRow};
        for (const DrawnWord &w : line.words) {
            const QRect box = to.mapRect(QRectF(w.box)).toAlignedRect();
            if (box.height() < kLegibleHeight) {
                ++dropped;
                continue;
            }
            moved.words.append({w.text, box, w.cell});
        }
        if (!moved.words.isEmpty())
            out.lines << moved;
    }
    return out;
}

// Moiré (the screen's pixel grid beating against the camera's: faint
// coloured bands), the screen's own glow (blacks that are not black, whites
// a little short of white) and the camera's white balance, all at once.
QImage asLitScreen(const QImage &screen, Rng &rng)
{
    QImage out = screen.convertToFormat(QImage::Format_RGB32);
    // Two gratings of long, slightly bent bands: where they cross, the
    // pattern beats as a camera's moiré does.
    struct Grating {
        double kx, ky, bend, bendK;
    };
    std::array<Grating, 2> gratings{};
    for (Grating &g : gratings) {
        const double period = rng.between(30.0, 110.0), angle = rng.between(0.0, M_PI);
        g = {2 * M_PI * std::cos(angle) / period, 2 * M_PI * std::sin(angle) / period, rng.between(0.5, 2.5),
             2 * M_PI / rng.between(400.0, 1200.0)};
    }
    const double amplitude = rng.between(0.015, 0.04);
    const double black = rng.between(14.0, 34.0), white = rng.between(222.0, 248.0);
    const std::array<double, 3> balance = {rng.between(0.93, 1.04), rng.between(0.97, 1.02), rng.between(0.93, 1.06)};
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const std::array<int, 3> in = {qRed(p), qGreen(p), qBlue(p)};
            std::array<int, 3> v{};
            for (int c = 0; c < 3; ++c) {
                // Each colour's bands are shifted a little: the sub-pixels sit
                // side by side.
                const double phase = c * 0.7;
                const auto band = [&](const Grating &g) {
                    return std::cos(g.kx * x + g.ky * y + g.bend * std::sin(g.bendK * (x + y)) + phase);
                };
                const double m = 1 + amplitude * 0.5 * (band(gratings[0]) + band(gratings[1]));
                v[size_t(c)] = std::clamp(int((black + in[size_t(c)] / 255.0 * (white - black)) * m * balance[size_t(c)]), 0, 255);
            }
            line[x] = qRgb(v[0], v[1], v[2]);
        }
    }
    return out;
}

// A phone's photo of the screen: the screen a little turned and tilted in a
// 4:3 frame, its bezel and the dim room around it, then the lens's blur,
// light falling off, sensor noise and the phone's JPEG.
Copy photographed(const DrawnScreen &source, Rng &rng)
{
    const QImage lit = asLitScreen(source.image, rng);
    // A phone's frame is 4032 pixels wide at most.
    const double cover = rng.between(0.8, 0.9);
    const double scale = std::min(rng.between(0.95, 1.2), 4032 * cover / lit.width());
    const QSizeF shown(lit.width() * scale, lit.height() * scale);
    const int width = int(shown.width() / cover);
    const int height = std::max(int(width * 0.75), int(shown.height() / 0.9));
    QImage frame(width, height, QImage::Format_RGB32);
    QPainter p(&frame);
    const int room = rng.between(35, 90);
    QLinearGradient wall(0, 0, 0, height);
    wall.setColorAt(0, QColor(room, room - 4, room - 10));
    wall.setColorAt(1, QColor(room / 2, room / 2 - 2, room / 2 - 5));
    p.fillRect(frame.rect(), wall);

    const QPointF centre(width / 2.0 + rng.between(-0.03, 0.03) * width, height / 2.0 + rng.between(-0.03, 0.03) * height);
    const double turn = rng.between(-1.5, 1.5) * M_PI / 180;
    const double keystone = rng.between(-0.025, 0.025), lean = rng.between(-0.02, 0.02);
    const auto corner = [&](double sx, double sy) {
        // A corner of the screen, nearer or further as the phone was held.
        const double near = 1 + keystone * sy + lean * sx;
        const double x = sx * shown.width() / 2 * near, y = sy * shown.height() / 2 * near;
        return centre + QPointF(x * std::cos(turn) - y * std::sin(turn), x * std::sin(turn) + y * std::cos(turn));
    };
    const QPolygonF screen = {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
    const double bezel = width * rng.between(0.008, 0.02);
    const double bw = 1 + 2 * bezel / shown.width(), bh = 1 + 2 * bezel / shown.height();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(rng.between(12, 28), rng.between(12, 28), rng.between(14, 30)));
    p.drawPolygon(QPolygonF{corner(-bw, -bh), corner(bw, -bh), corner(bw, bh), corner(-bw, bh)});

    QTransform toFrame;
    const QPolygonF flat = {QPointF(0, 0), QPointF(lit.width(), 0), QPointF(lit.width(), lit.height()), QPointF(0, lit.height())};
    QTransform::quadToQuad(flat, screen, toFrame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(toFrame);
    p.drawImage(0, 0, lit);
    p.end();

    Copy copy;
    copy.screen = movedTruth(source, toFrame, copy.dropped);
    falloff(frame, rng.between(0.18, 0.38), {rng.between(-0.1, 0.1), rng.between(-0.1, 0.1)});
    blur(frame, rng.between(0.5, 1.0));
    addNoise(frame, rng.between(2.0, 4.5), rng);
    copy.bytes = jpegBytes(frame, rng.between(80, 90));
    copy.suffix = QStringLiteral("jpg");
    return copy;
}

} // namespace

Copy copyOf(const DrawnScreen &source, const Form &form, std::uint64_t seed)
{
    Rng rng(seed);
    if (source.image.isNull())
        return {};
    if (form.family == QLatin1String("photo"))
        return photographed(source, rng);
    const QSize size(int(std::lround(source.image.width() * form.scale)), int(std::lround(source.image.height() * form.scale)));
    Copy copy;
    copy.screen = movedTruth(
        source, QTransform::fromScale(double(size.width()) / source.image.width(), double(size.height()) / source.image.height()),
        copy.dropped);
    copy.bytes = jpegBytes(source.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), form.quality);
    copy.suffix = QStringLiteral("jpg");
    return copy;
}

} // namespace brisolt::bench
