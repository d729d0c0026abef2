// Pictures without text as users keep them: a starfield, a gradient with
// out-of-focus lights, leaves, and a phone's home screen of icons without
// their labels.
#include "Photo.h"
#include "Signs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brisolt::bench {

namespace {

// Jitters `hue` by up to ±`spread`; adding 360 before `% 360` keeps hues that went negative or
// past 359 on the wheel, e.g. hue 350 with a draw of +15 gives (350 + 15 + 360) % 360 = 5.
// Saturation and value are clamped into 0..255.
QColor hued(Rng &rng, int hue, int spread, int saturation, int value)
{
    return QColor::fromHsv((hue + rng.between(-spread, spread) + 360) % 360, std::clamp(saturation, 0, 255), std::clamp(value, 0, 255));
}

// The night gradient goes first, then a galaxy band over it, then the stars. The `rng` draws run
// in a fixed order, so one seed always gives the same sky.
QImage starfield(QSize size, Rng &rng)
{
    QImage sky(size, QImage::Format_RGB32);
    QPainter p(&sky);
    QLinearGradient night(0, 0, size.width() * 0.3, size.height());
    night.setColorAt(0, QColor(2, 3, 10));
    night.setColorAt(1, QColor(rng.between(8, 18), rng.between(10, 20), rng.between(30, 48)));
    p.fillRect(sky.rect(), night);
    // A faint band of the galaxy across it.
    const QSize small(size.width() / 4, size.height() / 4);
    // The band's dust is made at a quarter of the size; scaling it up when it is drawn softens it
    // for free.
    const QImage dust = valueNoise(small, small.width() / 8.0, 6, rng);
    QImage band(small, QImage::Format_ARGB32);
    const double angle = rng.between(-0.8, 0.8), offset = rng.between(0.3, 0.7);
    for (int y = 0; y < small.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(band.scanLine(y));
        const uchar *d = dust.constScanLine(y);
        for (int x = 0; x < small.width(); ++x) {
            // `across` is how far this point lies from the band's tilted centre line, as a share
            // of the height. The Gaussian then fades it: at 0.1 off, exp(-0.5) ≈ 0.61 of the peak.
            // The dust, raised to 1.5, breaks it into clouds, and 0.55 caps its opacity.
            const double across = (double(y) / small.height() - offset) - angle * (double(x) / small.width() - 0.5);
            const double a = std::exp(-across * across / 0.02) * std::pow(d[x] / 255.0, 1.5) * 0.55;
            line[x] = qRgba(170, 160, 210, int(255 * a));
        }
    }
    p.drawImage(sky.rect(), band);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // `unit` scales the star sizes to a 1920-wide picture: 1 at 1920, 2 at 3840.
    const double unit = size.width() / 1920.0;
    // One star per 1200 pixels, e.g. 3840×2160 gives 6912.
    const int count = size.width() * size.height() / 1200;
    for (int i = 0; i < count; ++i) {
        const double u = rng.uniform();
        const QPointF at(rng.between(0.0, double(size.width())), rng.between(0.0, double(size.height())));
        // Raising `u` to the 4th power keeps most stars near the dim floor of 60, and only a few
        // reach 255. The same `u` drives the radius through u^12, so the brightest stars are also
        // the largest.
        const int bright = int(60 + 195 * std::pow(u, 4));
        const QColor c = QColor::fromHsv(rng.chance(0.5) ? rng.between(200, 230) : rng.between(20, 50), rng.between(0, 60), bright);
        const double r = (0.5 + 2.2 * std::pow(u, 12)) * unit;
        // Only large stars get a glow four radii wide. At unit 1 that needs u above about 0.94; at
        // unit 2 it needs about 0.83.
        if (r > 1.5) {
            QRadialGradient glow(at, r * 4);
            glow.setColorAt(0, c);
            glow.setColorAt(0.25, QColor(c.red(), c.green(), c.blue(), 120));
            glow.setColorAt(1, Qt::transparent);
            p.setBrush(glow);
            p.drawEllipse(at, r * 4, r * 4);
        } else {
            p.setBrush(c);
            p.drawEllipse(at, r, r);
        }
    }
    p.end();
    // The blur comes after the stars, so small dots soften as a lens would, and its radius follows
    // `unit` so every size looks alike.
    blur(sky, 0.6 * unit);
    addNoise(sky, 2.0, rng);
    return sky;
}

// Out-of-focus lights on a diagonal two-hue gradient. Screen compositing lets overlapping discs
// only brighten, never darken. Each disc is more opaque at 0.85 of its radius than at its centre,
// which gives the bright rim of a blurred light.
QImage bokeh(QSize size, Rng &rng)
{
    QImage out(size, QImage::Format_RGB32);
    QPainter p(&out);
    const int hue = rng.between(0, 359);
    QLinearGradient ground(0, 0, size.width(), size.height());
    ground.setColorAt(0, hued(rng, hue, 20, 200, 70));
    ground.setColorAt(1, hued(rng, hue + 60, 20, 160, 150));
    p.fillRect(out.rect(), ground);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    const int lights = rng.between(25, 60);
    for (int i = 0; i < lights; ++i) {
        const QPointF at(rng.between(0.0, double(size.width())), rng.between(0.0, double(size.height())));
        const double r = size.width() * rng.between(0.01, 0.08);
        const QColor c = hued(rng, hue + rng.between(-40, 80), 10, rng.between(60, 180), 255);
        QRadialGradient disc(at, r);
        const int alpha = rng.between(40, 120);
        disc.setColorAt(0, QColor(c.red(), c.green(), c.blue(), alpha * 3 / 4));
        disc.setColorAt(0.85, QColor(c.red(), c.green(), c.blue(), alpha));
        disc.setColorAt(1, Qt::transparent);
        p.setBrush(disc);
        p.drawEllipse(at, r, r);
    }
    p.end();
    // A blur radius in proportion to the width keeps the softness the same at 2560 and 5120 wide.
    blur(out, size.width() / 800.0);
    addNoise(out, 1.5, rng);
    return out;
}

} // namespace

// The leaves are drawn at no more than `detail` pixels wide and then scaled up. For example, 4032
// wide with a detail of 2000 gives `shrink` = 2.016 and a 2000×1500 canvas; anything narrower than
// `detail` is drawn at full size.
QImage leaves(QSize size, Rng &rng, int detail, double leafSize)
{
    // Further off blurred, near sharp.
    const double shrink = std::max(1.0, size.width() / double(detail));
    const QSize small(int(size.width() / shrink), int(size.height() / shrink));
    QImage out(small, QImage::Format_RGB32);
    out.fill(QColor(rng.between(10, 25), rng.between(30, 50), rng.between(10, 25)));
    // There are three layers, back to front. After layer 0 the blur radius is 5, and after layer 1
    // it is 2.5. The blur acts on everything drawn so far, so the back layer is blurred twice and
    // the front layer not at all.
    for (int layer = 0; layer < 3; ++layer) {
        // A new painter for each layer is ended before `blur`, so the painter is done drawing
        // before `blur` changes the pixels.
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        // On a 2000×1500 canvas, each back layer holds 3333 leaves and the front layer 2000. A
        // larger `leafSize` thins them by its square, so the covered area stays roughly the same.
        const int count = int(small.width() * small.height() / (layer == 2 ? 1500 : 900) / (leafSize * leafSize));
        for (int i = 0; i < count; ++i) {
            const double length = small.width() * rng.between(0.03, 0.09) * (0.7 + 0.3 * layer) * leafSize;
            p.save();
            p.translate(rng.between(0.0, double(small.width())), rng.between(0.0, double(small.height())));
            p.rotate(rng.between(0.0, 360.0));
            QPainterPath leaf;
            leaf.moveTo(-length / 2, 0);
            leaf.quadTo(0, -length * 0.32, length / 2, 0);
            leaf.quadTo(0, length * 0.32, -length / 2, 0);
            // The value rises by 40 for each layer, so nearer leaves are lighter than those
            // behind.
            const QColor c = QColor::fromHsv(rng.between(65, 125), rng.between(110, 220), rng.between(50, 120) + 40 * layer);
            QLinearGradient shade(0, -length * 0.3, 0, length * 0.3);
            shade.setColorAt(0, c.lighter(125));
            shade.setColorAt(1, c.darker(130));
            p.fillPath(leaf, shade);
            p.setPen(QPen(c.darker(150), std::max(1.0, length / 60)));
            p.drawLine(QPointF(-length / 2, 0), QPointF(length / 2, 0));
            p.restore();
        }
        p.end();
        if (layer < 2)
            blur(out, (2 - layer) * 2.5);
    }
    // Noise is added after scaling up, so the grain is at the full resolution and not enlarged
    // with the leaves.
    out = out.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    addNoise(out, 2.5, rng);
    return out;
}

namespace {

// A home screen: wallpaper, a row of status symbols, rows of icons and a
// dock, with no label anywhere.
QImage iconGrid(QSize size, Rng &rng)
{
    // The wallpaper is drawn from the same `rng`, so the icons' draws continue from where `bokeh`
    // stopped.
    QImage out = bokeh(size, rng);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const bool portrait = size.height() > size.width();
    const int columns = portrait ? 4 : 6, rows = portrait ? 6 : 4;
    // For 1170 wide in portrait, the 4 columns give a `cell` of 1170 / 4.8 = 243.75, an `icon` of
    // about 151 and a `unit` of about 15. The extra 0.8 cell leaves a margin of 0.4 cell on each
    // side.
    const double cell = size.width() / (columns + 0.8), icon = cell * 0.62, unit = icon / 10;
    // Status symbols: signal bars, a battery.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Each bar's top rises by 0.5 bar as its height grows by 0.5 bar. Every bottom therefore sits
    // at 3.7 bar, so the four bars stand on one line.
    const double bar = size.width() / 120.0;
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(size.width() - 12 * bar + i * 1.4 * bar, 2.5 * bar - i * 0.5 * bar, bar, (1.2 + 0.5 * i) * bar));
    p.setPen(QPen(Qt::white, bar / 4));
    p.setBrush(Qt::NoBrush);
    // The battery is an outline with a solid fill inside it.
    p.drawRoundedRect(QRectF(size.width() - 5 * bar, 1.2 * bar, 3.2 * bar, 1.6 * bar), bar / 3, bar / 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(size.width() - 4.7 * bar, 1.5 * bar, 2.2 * bar, bar));

    // Each icon is a soft shadow 0.4 unit lower, then the gradient tile on top, then a white
    // glyph. The glyph is picked by the draw from 0 to 5, and any value past 4 falls to the
    // rounded rectangle.
    const auto drawIcon = [&](QPointF centre) {
        const QRectF box(centre.x() - icon / 2, centre.y() - icon / 2, icon, icon);
        const int hue = rng.between(0, 359);
        QLinearGradient fill(box.topLeft(), box.bottomLeft());
        fill.setColorAt(0, QColor::fromHsv(hue, rng.between(90, 200), 250));
        fill.setColorAt(1, QColor::fromHsv((hue + 20) % 360, rng.between(150, 255), rng.between(150, 220)));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 50));
        p.drawRoundedRect(box.translated(0, unit * 0.4), icon * 0.22, icon * 0.22);
        p.setBrush(fill);
        p.drawRoundedRect(box, icon * 0.22, icon * 0.22);
        p.setBrush(Qt::white);
        p.setPen(QPen(Qt::white, unit * 0.8, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = box.center();
        switch (rng.between(0, 5)) {
        case 0: p.drawEllipse(c, unit * 2.5, unit * 2.5); break;
        case 1:
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, unit * 3, unit * 3);
            p.drawEllipse(c, unit * 1.2, unit * 1.2);
            break;
        case 2:
            p.drawPolygon(QPolygonF{c + QPointF(-unit * 2.5, unit * 2.5), c + QPointF(0, -unit * 3), c + QPointF(unit * 2.5, unit * 2.5)});
            break;
        case 3:
            for (int i = 0; i < 3; ++i)
                p.drawRect(
                    QRectF(c.x() - unit * 3 + i * unit * 2.2, c.y() + unit * 2.5 - (i + 1) * unit * 1.6, unit * 1.4, (i + 1) * unit * 1.6));
            break;
        case 4: {
            QPainterPath wave;
            wave.moveTo(c + QPointF(-unit * 3, 0));
            wave.cubicTo(c + QPointF(-unit, -unit * 3), c + QPointF(unit, unit * 3), c + QPointF(unit * 3, 0));
            p.setBrush(Qt::NoBrush);
            p.drawPath(wave);
            break;
        }
        default: p.drawRoundedRect(QRectF(c.x() - unit * 2.5, c.y() - unit * 2, unit * 5, unit * 4), unit, unit); break;
        }
    };
    // The grid starts at 8% of the height, below the status row. Rows are 1.25 cells apart in
    // portrait and 1.1 in landscape.
    const double top = size.height() * 0.08;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            drawIcon(QPointF(cell * 0.4 + cell * (c + 0.5), top + r * cell * (portrait ? 1.25 : 1.1) + cell / 2));
    }
    // The dock and the page dots.
    const QRectF dock(cell * 0.25, size.height() - cell * 1.25, size.width() - cell * 0.5, cell * 1.05);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(dock, cell * 0.3, cell * 0.3);
    for (int c = 0; c < 4; ++c)
        drawIcon(QPointF(dock.left() + dock.width() * (c + 0.5) / 4, dock.center().y()));
    // There are three page dots centred on the width; the first is brighter, as for the current
    // page.
    for (int d = 0; d < 3; ++d) {
        p.setBrush(QColor(255, 255, 255, d == 0 ? 230 : 110));
        p.drawEllipse(QPointF(size.width() / 2.0 + (d - 1) * unit * 2.5, dock.top() - unit * 2), unit * 0.6, unit * 0.6);
    }
    p.end();
    return out;
}

} // namespace

// Each kind has one size for tuning and another held out. Seeds go by index: 1 to 4 for tuning,
// 1001 to 1004 held out. A name reads like "starfield-3840x2160-1".
QList<PlannedPhoto> textlessPhotos(bool holdout)
{
    using Maker = QImage (*)(QSize, Rng &);
    const QList<std::tuple<QString, Maker, QSize, QSize>> kinds = {
        {QStringLiteral("starfield"), starfield, {3840, 2160}, {1920, 1080}},
        {QStringLiteral("bokeh"), bokeh, {2560, 1440}, {5120, 2880}},
        {QStringLiteral("leaves"), [](QSize size, Rng &rng) { return leaves(size, rng); }, {4032, 3024}, {3024, 4032}},
        {QStringLiteral("icon-grid"), iconGrid, {1170, 2532}, {2560, 1600}},
    };
    const quint32 first = holdout ? 1001 : 1;
    QList<PlannedPhoto> out;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const auto &[kind, make, tuneSize, holdoutSize] = kinds.at(i);
        const QSize size = holdout ? holdoutSize : tuneSize;
        const quint32 seed = first + quint32(i);
        const bool screenshot = kind == QLatin1String("icon-grid");
        out.append(
            {QStringLiteral("%1-%2x%3-%4").arg(kind).arg(size.width()).arg(size.height()).arg(seed), [kind, make, size, seed, screenshot] {
                 // The generator's seed is derived from the picture's seed, so each picture is the
                 // same on every call. The lambda holds only values, so the picture is made only
                 // when `make` runs.
                 Rng rng(seed * 6151ULL + 11);
                 PhotoFile file;
                 file.screen.kind = kind;
                 file.screen.image = make(size, rng);
                 // A home screen is a screenshot (PNG); the others are photos or
                 // wallpapers kept as JPEG.
                 if (!screenshot)
                     file.bytes = jpegBytes(file.screen.image, 90);
                 file.suffix = screenshot ? QStringLiteral("png") : QStringLiteral("jpg");
                 file.screen.variant = QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(screenshot ? "PNG" : "JPEG q90");
                 return file;
             }});
    }
    return out;
}

} // namespace brisolt::bench
