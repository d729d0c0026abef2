/*
 * Builds synthetic phone photos of signs, with the box of every word known, for the recognition
 * benchmark, and encodes and decodes HEIC through libheif. signPhotos plans five photos per part,
 * each a name plus a lambda that calls signPhoto only when run. signPhoto takes every random
 * choice from one Rng seeded from its number. It paints a background of sky, foliage, brick or
 * grass, lays out one to three phrases on a flat layer, and maps that layer onto the photo with a
 * perspective transform, either as a board or as paint on the bricks. The same transform carries
 * the word boxes into the returned DrawnScreen, and the photo is then given falloff, blur and
 * noise from Photo and encoded as JPEG or HEIC.
 */
#include "Signs.h"

#include "Photo.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTransform>

#include <libheif/heif.h>

#include <cmath>

namespace brisolt::bench {

using test::DrawnLine;
using test::DrawnScreen;
using test::DrawnWord;

namespace {

// Linear blend, with t clamped to [0, 1] so callers can pass overshooting values; the result is
// always opaque.
QColor mixed(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Textures are made at about 2000 pixels wide and scaled up: finer detail
// than that is left to the lens's blur and the sensor's noise, as in a
// phone's photo.
double shrinkFor(QSize size)
{
    // For example, 4032 pixels wide gives 2.016 and 8064 gives 4.032. Anything 2000 wide or less
    // gives 1, so textures are never made larger than asked.
    return std::max(1.0, size.width() / 2000.0);
}

QSize shrunk(QSize size)
{
    // A 4032 × 3024 rectangle becomes 2000 × 1500. Callers paint at this size and let drawImage
    // stretch it back over the full rectangle.
    const double s = shrinkFor(size);
    return {int(size.width() / s), int(size.height() / s)};
}

// Noise mapped from one colour to another, `contrast` times as steep.
QImage tinted(QSize size, double cell, int octaves, const QColor &from, const QColor &to, double contrast, Rng &rng)
{
    // Noise value 0.5 lands midway between the colours. With contrast 1.6, a value of 0.8 maps to
    // 0.98, and anything further out is clamped by mixed.
    const QImage noise = valueNoise(size, cell, octaves, rng);
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const uchar *in = noise.constScanLine(y);
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = mixed(from, to, (in[x] / 255.0 - 0.5) * contrast + 0.5).rgb();
    }
    return out;
}

// A sky: deep blue above, pale at the horizon, and clouds.
void paintSky(QPainter &p, const QRect &r, Rng &rng)
{
    // The sky is painted at a quarter of the size, and at least 8 × 8, since it has no fine detail
    // before it is stretched.
    const QSize small(std::max(8, r.width() / 4), std::max(8, r.height() / 4));
    QImage sky(small, QImage::Format_RGB32);
    const QColor top = QColor::fromHsv(rng.between(200, 218), rng.between(120, 180), rng.between(170, 215));
    const QColor horizon = QColor::fromHsv(rng.between(195, 215), rng.between(25, 60), rng.between(225, 250));
    // The cell is a third to a sixth of the width, so three to six cloud cells span the sky.
    const QImage clouds = valueNoise(small, small.width() / rng.between(3.0, 6.0), 5, rng);
    const double cover = rng.between(0.45, 0.7);
    for (int y = 0; y < small.height(); ++y) {
        // The power of 0.8 makes the pale horizon colour spread a little higher than a straight
        // gradient would.
        const QColor ground = mixed(top, horizon, std::pow(double(y) / small.height(), 0.8));
        QRgb *line = reinterpret_cast<QRgb *>(sky.scanLine(y));
        const uchar *c = clouds.constScanLine(y);
        for (int x = 0; x < small.width(); ++x) {
            const double v = c[x] / 255.0;
            // Noise below cover is clear sky, and cloud ramps in over the next 0.2 with a
            // smoothstep. With cover 0.5 and v 0.6, a is 0.5 and the pixel is half cloud; thinner
            // parts of a cloud are made darker.
            const double a = std::clamp((v - cover) / 0.2, 0.0, 1.0);
            line[x] = mixed(ground, QColor(245, 246, 248).darker(100 + int(25 * (1 - v))), a * a * (3 - 2 * a)).rgb();
        }
    }
    p.drawImage(r, sky);
}

// Trees or a hedge: leaves in many greens, nearer ones sharper.
void paintFoliage(QPainter &p, const QRect &r, Rng &rng)
{
    // The sign is in focus, the hedge behind it less so.
    p.drawImage(r, leaves(r.size(), rng, 1000, 0.35));
}

// Grass seen from standing height: blades near, a green blur further off.
void paintGrass(QPainter &p, const QRect &r, Rng &rng)
{
    // One blade for every 60 small pixels. near runs from 0.3 at the top of the strip to 1 at the
    // bottom, scaling both length and pen width; at 2000 wide a bottom blade is 9 to 27 pixels
    // long.
    const QSize small = shrunk(r.size());
    QImage grass = tinted(small, small.width() / 40.0, 5, QColor(40, 70, 20), QColor(120, 150, 55), 1.6, rng);
    QPainter gp(&grass);
    gp.setRenderHint(QPainter::Antialiasing);
    const int count = small.width() * small.height() / 60;
    for (int i = 0; i < count; ++i) {
        const double y = rng.between(0.0, double(small.height()));
        const double near = 0.3 + 0.7 * y / small.height();
        const double length = rng.between(6.0, 18.0) * near * small.width() / 2000.0 * 1.5;
        const double x = rng.between(0.0, double(small.width()));
        gp.setPen(QPen(QColor::fromHsv(rng.between(60, 100), rng.between(100, 200), rng.between(60, 200)), std::max(1.0, 1.6 * near)));
        gp.drawLine(QPointF(x, y), QPointF(x + rng.between(-0.3, 0.3) * length, y - length));
    }
    gp.end();
    p.drawImage(r, grass);
}

// A brick wall, and where its mortar is (the grooves paint sinks into).
QImage paintBricks(QPainter &p, const QRect &r, Rng &rng)
{
    // Brick height is a 28th to a 45th of the width, with each brick 2.15 heights long and joints
    // 0.14 heights thick. Odd rows start half a brick to the left. The small wall image is
    // returned so that painted letters can find the mortar.
    const QSize small = shrunk(r.size());
    QImage wall(small, QImage::Format_RGB32);
    const QColor mortar(rng.between(150, 185), rng.between(145, 175), rng.between(130, 160));
    wall.fill(mortar);
    QPainter wp(&wall);
    const double h = small.width() / rng.between(28.0, 45.0), w = h * 2.15, joint = h * 0.14;
    const int hue = rng.between(5, 20);
    for (int row = 0; row * h < small.height(); ++row) {
        for (double x = (row % 2) ? -w / 2 : 0; x < small.width(); x += w) {
            wp.fillRect(QRectF(x + joint / 2, row * h + joint / 2, w - joint, h - joint),
                        QColor::fromHsv(hue + rng.between(-5, 6), rng.between(120, 190), rng.between(95, 175)));
        }
    }
    wp.end();
    const QImage grain = valueNoise(small, std::max(2.0, h / 3), 4, rng);
    for (int y = 0; y < small.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(wall.scanLine(y));
        const uchar *g = grain.constScanLine(y);
        for (int x = 0; x < small.width(); ++x) {
            // The grain multiplies each pixel by 0.78 to 1.18, capped at 255, so bricks and mortar
            // both get a rough surface.
            const double f = 0.78 + 0.4 * g[x] / 255.0;
            line[x] = qRgb(std::min(255, int(qRed(line[x]) * f)), std::min(255, int(qGreen(line[x]) * f)),
                           std::min(255, int(qBlue(line[x]) * f)));
        }
    }
    p.drawImage(r, wall);
    return wall;
}

// painted means the letters go straight onto the bricks, with no board or posts.
struct SignText {
    QStringList lines;
    QFont font;
    QColor ink, board;
    bool painted = false;
};

// signPhoto copies this list and takes lines out of the copy, so one sign never repeats a phrase.
const QStringList &phrases()
{
    static const QStringList all = {
        "MAIN STREET",       "Harbour Road",       "City Centre",    "Platform 12",    "Gate B14",          "Exit 27",
        "Car Park",          "Open 08:00 - 18:30", "Mon - Fri",      "NO PARKING",     "Private Road",      "Bakery",
        "Fresh Bread Daily", "Station Road 450 m", "Visitor Centre", "Speed Limit 30", "Welcome to Bergen", "Lake View Trail",
        "Summit 3.5 km",     "Bus Stop 214",       "COFFEE",         "Tea Room",       "Since 1928",        "Fish Market",
        "Pier 39",           "Room 1204",          "Town Hall",      "Museum 800 m",   "Garden Centre",     "Tel 0161 496 0733",
    };
    return all;
}

// The sign's words where its layer draws them, line by line.
QList<DrawnLine> laidOut(const SignText &text, const QSizeF &layer, double margin, QList<QPointF> &baselines)
{
    // Each line is centred in the layer, and line i's baseline is margin + ascent + i line
    // spacings. A word's box starts at the advance of the text before it and runs from the ascent
    // line down one font height. The baselines go back to the caller, so drawn text and truth
    // boxes share the same positions.
    const QFontMetricsF fm(text.font);
    QList<DrawnLine> out;
    static const QRegularExpression word(QStringLiteral("\\S+"));
    for (qsizetype i = 0; i < text.lines.size(); ++i) {
        const QString &line = text.lines.at(i);
        const double x0 = (layer.width() - fm.horizontalAdvance(line)) / 2;
        const double base = margin + fm.ascent() + i * fm.lineSpacing();
        baselines << QPointF(x0, base);
        DrawnLine drawn;
        for (auto it = word.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            const double x = x0 + fm.horizontalAdvance(line.left(m.capturedStart()));
            drawn.words.append({m.captured(), QRectF(x, base - fm.ascent(), fm.horizontalAdvance(m.captured()), fm.height()).toRect(), -1});
        }
        out << drawn;
    }
    return out;
}

PhotoFile signPhoto(quint32 seed, QSize size, bool heic, int index)
{
    // All random choices below come from this one generator, so the same seed always gives the
    // same photo and truth.
    Rng rng(seed * 7907ULL + 3);
    QImage photo(size, QImage::Format_RGB32);
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    static const QStringList grounds = {"sky", "foliage", "brick", "grass"};
    // Each part has every ground, held out ones in another order.
    const QString ground = grounds.at((index + (seed > 1000 ? 2 : 0)) % 4);
    // The horizon sits 55% to 75% of the way down. It splits sky from ground and limits how low a
    // sign over sky may stand.
    const int horizon = int(size.height() * rng.between(0.55, 0.75));
    QImage bricks;
    // Brick and foliage fill the whole frame, while sky and grass scenes split at the horizon.
    if (ground == QLatin1String("brick")) {
        bricks = paintBricks(p, photo.rect(), rng);
    } else if (ground == QLatin1String("foliage")) {
        paintFoliage(p, photo.rect(), rng);
    } else {
        paintSky(p, QRect(0, 0, size.width(), horizon), rng);
        if (ground == QLatin1String("grass"))
            paintGrass(p, QRect(0, horizon, size.width(), size.height() - horizon), rng);
        else
            paintFoliage(p, QRect(0, horizon, size.width(), size.height() - horizon), rng);
    }

    SignText text;
    const int count = rng.between(1, 3);
    QStringList pool = phrases();
    // Between 1 and 3 lines, each removed from pool as it is chosen, so no line appears twice.
    for (int i = 0; i < count; ++i)
        text.lines << pool.takeAt(rng.between(0, int(pool.size()) - 1));
    static const QStringList families = {"DejaVu Sans", "Liberation Sans", "DejaVu Serif", "Liberation Serif"};
    text.font = QFont(families.at(rng.between(0, int(families.size()) - 1)));
    text.font.setBold(true);
    // Paint is possible only on a brick wall, and there 60% of the time.
    text.painted = !bricks.isNull() && rng.chance(0.6);
    const bool darkOnPale = rng.chance(0.5);
    static const QList<QColor> darkBoards = {QColor(0x0b5d3b), QColor(0x1d4f91), QColor(0x5a3a1e), QColor(0x262a30)};
    static const QList<QColor> paleBoards = {QColor(0xf2f1ea), QColor(0xf5c400), QColor(0xe9e4d4), QColor(0xdfe7ee)};
    text.board = darkOnPale ? paleBoards.at(rng.between(0, 3)) : darkBoards.at(rng.between(0, 3));
    text.ink = darkOnPale ? QColor(rng.between(10, 40), rng.between(10, 40), rng.between(15, 50)) : QColor(250, 250, 246);

    // Letters 60 to 300 pixels tall (the font's size), as long as the sign
    // fits in the picture.
    double px = rng.between(60.0, 300.0);
    // The font shrinks by 10% at a time until the widest line, plus 1.5 font sizes of room, fits
    // in 85% of the width, or until the size is 60 or less. Because the check follows each step,
    // the final size can end just under 60, for example 64 to 57.6.
    for (;;) {
        text.font.setPixelSize(int(px));
        const QFontMetricsF fm(text.font);
        double widest = 0;
        for (const QString &l : std::as_const(text.lines))
            widest = std::max(widest, fm.horizontalAdvance(l));
        if (widest + 1.5 * px < size.width() * 0.85 || px <= 60)
            break;
        px *= 0.9;
    }
    const QFontMetricsF fm(text.font);
    const double margin = px * 0.5;
    double widest = 0;
    for (const QString &l : std::as_const(text.lines))
        widest = std::max(widest, fm.horizontalAdvance(l));
    // Width is the widest line plus a margin on each side. Height is one line spacing per line
    // plus both margins, less one leading, since no gap follows the last line.
    const QSizeF layer(widest + 2 * margin, text.lines.size() * fm.lineSpacing() + 2 * margin - fm.leading());
    QList<QPointF> baselines;
    QList<DrawnLine> lines = laidOut(text, layer, margin, baselines);

    // Where the sign is: somewhere it fits, a little turned and seen from a
    // little to the side.
    const double cx = rng.between(layer.width() / 2 + size.width() * 0.05, size.width() * 0.95 - layer.width() / 2);
    // When the whole frame is backdrop, the sign may sit anywhere down to 90% of the height. Over
    // sky, its top is kept at least 0.6 layer heights above the horizon. The max keeps the upper
    // bound from falling below the lower one.
    const double top = text.painted || ground == QLatin1String("brick") || ground == QLatin1String("foliage")
        ? rng.between(size.height() * 0.08, std::max(size.height() * 0.08, size.height() * 0.9 - layer.height()))
        : rng.between(size.height() * 0.08, std::max(size.height() * 0.08, horizon - layer.height() * 0.6));
    // The centre is pulled up if needed so the bottom edge stays above 95% of the height.
    const double cy = std::min(top + layer.height() / 2, size.height() * 0.95 - layer.height() / 2);
    const double turn = rng.between(-3.0, 3.0) * M_PI / 180, keystone = rng.between(-0.06, 0.06), lean = rng.between(-0.04, 0.04);
    // sx and sy pick a corner at ±1. keystone widens one side, and lean one end, by up to 6% and
    // 4%, to imitate seeing the sign at an angle; the corner is then turned by up to 3° about the
    // centre.
    const auto corner = [&](double sx, double sy) {
        const double near = 1 + keystone * sx + lean * sy;
        const double x = sx * layer.width() / 2 * near, y = sy * layer.height() / 2 * near;
        return QPointF(cx + x * std::cos(turn) - y * std::sin(turn), cy + x * std::sin(turn) + y * std::cos(turn));
    };
    const QPolygonF flat = {QPointF(0, 0), QPointF(layer.width(), 0), QPointF(layer.width(), layer.height()), QPointF(0, layer.height())};
    const QPolygonF placed = {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
    QTransform toPhoto;
    // A projective map from the flat layer to the placed quad. The board, the painted letters and
    // the truth boxes all go through it, so they stay in agreement.
    QTransform::quadToQuad(flat, placed, toPhoto);

    if (!text.painted) {
        if (ground != QLatin1String("brick")) {
            // Two posts down from the board.
            const QColor metal(rng.between(110, 150), rng.between(110, 150), rng.between(110, 155));
            // Posts stand at a quarter and three quarters along the bottom edge and run from just
            // above the foot to the bottom of the photo. They are drawn before the board, which
            // then covers their tops.
            for (const double at : {0.25, 0.75}) {
                const QPointF foot = placed.at(3) + (placed.at(2) - placed.at(3)) * at;
                const double w = std::max(6.0, layer.width() * 0.035);
                QLinearGradient g(foot.x() - w / 2, 0, foot.x() + w / 2, 0);
                g.setColorAt(0, metal.darker(140));
                g.setColorAt(0.4, metal.lighter(115));
                g.setColorAt(1, metal.darker(160));
                p.fillRect(QRectF(foot.x() - w / 2, foot.y() - w, w, size.height() - foot.y() + w), g);
            }
        } else {
            // Its shadow on the wall.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 90));
            // The shadow is the placed quad shifted slightly right and down, in translucent black.
            p.drawPolygon(placed.translated(size.width() * 0.006, size.height() * 0.01));
        }
        p.save();
        p.setTransform(toPhoto);
        QPainterPath board;
        // The board gets rounded corners and a light-to-dark diagonal gradient, plus an ink border
        // inset by 0.15 font sizes.
        board.addRoundedRect(QRectF(QPointF(0, 0), layer), px * 0.15, px * 0.15);
        QLinearGradient light(0, 0, layer.width(), layer.height());
        light.setColorAt(0, text.board.lighter(108));
        light.setColorAt(1, text.board.darker(112));
        p.fillPath(board, light);
        p.setPen(QPen(text.ink, std::max(2.0, px * 0.06)));
        p.setBrush(Qt::NoBrush);
        const double inset = px * 0.15;
        p.drawRoundedRect(QRectF(inset, inset, layer.width() - 2 * inset, layer.height() - 2 * inset), px * 0.1, px * 0.1);
        p.setFont(text.font);
        p.setPen(text.ink);
        for (qsizetype i = 0; i < text.lines.size(); ++i)
            p.drawText(baselines.at(i), text.lines.at(i));
        p.restore();
    } else {
        // Letters painted on the bricks: the paint thins over the mortar.
        QImage paint(size, QImage::Format_ARGB32_Premultiplied);
        paint.fill(Qt::transparent);
        QPainter pp(&paint);
        pp.setRenderHint(QPainter::Antialiasing);
        pp.setTransform(toPhoto);
        pp.setFont(text.font);
        pp.setPen(text.ink);
        for (qsizetype i = 0; i < text.lines.size(); ++i)
            pp.drawText(baselines.at(i), text.lines.at(i));
        pp.end();
        p.end();
        // The small wall is stretched to photo size so every pixel can see the brightness under
        // it.
        const QImage wall = bricks.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < size.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
            const QRgb *ink = reinterpret_cast<const QRgb *>(paint.constScanLine(y));
            const QRgb *under = reinterpret_cast<const QRgb *>(wall.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const int a = qAlpha(ink[x]);
                if (a == 0)
                    continue;
                // Full coverage over a bright brick (grey 160) is 0.92; over darker mortar (grey
                // 80) it drops to 0.78. shade darkens the ink over dark mortar in the same way.
                const double cover = a / 255.0 * 0.92 * (0.7 + 0.3 * qGray(under[x]) / 160.0);
                const double shade = 0.75 + 0.25 * qGray(under[x]) / 170.0;
                const auto channel = [&](int wallValue, int inkValue) {
                    // The ink layer is premultiplied, so multiplying by 255 / a restores the ink's
                    // own colour before it is blended with the wall.
                    return std::clamp(int(wallValue * (1 - cover) + inkValue * 255.0 / std::max(1, a) * shade * cover), 0, 255);
                };
                line[x] = qRgb(channel(qRed(line[x]), qRed(ink[x])), channel(qGreen(line[x]), qGreen(ink[x])),
                               channel(qBlue(line[x]), qBlue(ink[x])));
            }
        }
        p.begin(&photo);
    }
    p.end();

    DrawnScreen truth;
    truth.kind = QStringLiteral("Sign");
    for (const DrawnLine &line : std::as_const(lines)) {
        DrawnLine moved;
        for (const DrawnWord &w : line.words)
            moved.words.append({w.text, toPhoto.mapRect(QRectF(w.box)).toAlignedRect(), -1});
        truth.lines << moved;
    }
    // scale is 1 for a 4032-wide photo and 2 for an 8064-wide one. Blur grows with it, while noise
    // is divided by its square root: 1.41 times weaker at 48 MP.
    const double scale = size.width() / 4032.0;
    // Noise is added after the blur so it stays sharp, as a sensor's does.
    falloff(photo, rng.between(0.1, 0.25), {rng.between(-0.3, 0.3), rng.between(-0.3, 0.3)});
    blur(photo, rng.between(0.6, 1.4) * scale);
    // A 48 MP sensor's pixels are smaller, but the phone bins and smooths them.
    addNoise(photo, rng.between(1.5, 3.5) / std::sqrt(scale), rng);
    const int quality = rng.between(85, 92);
    PhotoFile file;
    // HEIC always uses quality 60; JPEG uses the 85 to 92 drawn above, which the variant then
    // records.
    file.bytes = heic ? QByteArray() : jpegBytes(photo, quality);
    if (heic)
        file.bytes = heicBytes(photo, 60);
    file.suffix = heic ? QStringLiteral("heic") : QStringLiteral("jpg");
    // Gives a description such as "4032x3024 board (#f5c400) on sky, dark on pale, DejaVu Sans
    // 180px, JPEG q88, 2345 KB"; the size in KB is rounded down.
    truth.variant = QStringLiteral("%1x%2 ").arg(size.width()).arg(size.height())
        + (text.painted ? QStringLiteral("painted on ") + ground : QStringLiteral("board (%1) on ").arg(text.board.name()) + ground)
        + QStringLiteral(", %1 on %2, %3 %4px, ")
              .arg(darkOnPale ? "dark" : "white", darkOnPale ? "pale" : "dark", text.font.family())
              .arg(int(px))
        + (heic ? QStringLiteral("HEIC") : QStringLiteral("JPEG q%1").arg(quality))
        + QStringLiteral(", %1 KB").arg(file.bytes.size() / 1024);
    truth.image = photo;
    file.screen = truth;
    return file;
}

} // namespace

// Training seeds are 1 to 5 and holdout seeds 1001 to 1005. The 48 MP photo is HEIC in training
// and JPEG in holdout, while the last 12 MP photo does the opposite. Each lambda captures its
// values by copy, so a photo is built only when its entry is run.
QList<PlannedPhoto> signPhotos(bool holdout)
{
    // Each part has 12 MP photos in both formats and a 48 MP one.
    const quint32 first = holdout ? 1001 : 1;
    const QList<std::tuple<QSize, bool>> shots = {
        {{4032, 3024}, false}, {{4032, 3024}, true}, {{3024, 4032}, false}, {{8064, 6048}, !holdout}, {{4032, 3024}, holdout}};
    QList<PlannedPhoto> out;
    for (qsizetype i = 0; i < shots.size(); ++i) {
        const auto [size, heic] = shots.at(i);
        const quint32 seed = first + quint32(i);
        out.append({QStringLiteral("sign-%1x%2-%3-%4").arg(size.width()).arg(size.height()).arg(heic ? "heic" : "jpeg").arg(seed),
                    [seed, size, heic, i] { return signPhoto(seed, size, heic, int(i)); }});
    }
    return out;
}

namespace {

// Writer callback for libheif: bytes is the QByteArray passed to heif_context_write, and each
// chunk is appended to it with an OK result.
heif_error appended(heif_context *, const void *data, size_t size, void *bytes)
{
    static_cast<QByteArray *>(bytes)->append(static_cast<const char *>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

} // namespace

// The image is converted to 8-bit interleaved RGB to match the heif image created below. The &&
// chain stops at the first failing step, and on any failure an empty array is returned.
QByteArray heicBytes(const QImage &image, int quality)
{
    // x265's fast preset: a phone's encoder is hardware, and the slow one
    // takes most of a minute on 48 megapixels.
    QByteArray out;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    heif_context *ctx = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *picture = nullptr;
    bool done = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok
        && heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture).code == heif_error_Ok
        && heif_image_add_plane(picture, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code == heif_error_Ok;
    if (done) {
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y)
            std::copy_n(rgb.constScanLine(y), size_t(rgb.width()) * 3, plane + qsizetype(y) * stride);
        heif_encoder_set_lossy_quality(encoder, quality);
        heif_encoder_set_parameter(encoder, "preset", "fast");
        heif_writer writer{1, &appended};
        done = heif_context_encode_image(ctx, picture, encoder, nullptr, nullptr).code == heif_error_Ok
            && heif_context_write(ctx, &writer, &out).code == heif_error_Ok;
    }
    // Whatever was allocated is released on both the success and failure paths.
    if (picture)
        heif_image_release(picture);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(ctx);
    return done ? out : QByteArray();
}

// Decodes the primary image to interleaved RGB and returns RGB32, or a null QImage if reading or
// decoding fails.
QImage heicImage(const QByteArray &bytes)
{
    heif_context *ctx = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    heif_image *decoded = nullptr;
    QImage out;
    if (heif_context_read_from_memory_without_copy(ctx, bytes.constData(), size_t(bytes.size()), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok
        && heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code == heif_error_Ok) {
        int stride = 0;
        const uint8_t *plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(decoded, heif_channel_interleaved), h = heif_image_get_height(decoded, heif_channel_interleaved);
        // The QImage only wraps the decoded plane, so convertToFormat makes its own copy here,
        // before the plane is released below.
        out = QImage(plane, w, h, stride, QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32);
    }
    if (decoded)
        heif_image_release(decoded);
    if (handle)
        heif_image_handle_release(handle);
    heif_context_free(ctx);
    return out;
}

} // namespace brisolt::bench
