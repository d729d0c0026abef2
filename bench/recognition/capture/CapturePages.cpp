// Pages drawn in other faces, as other programs' screenshots look (a slide, a
// receipt, a restaurant menu, a caption over a photo), and pictures with no
// text at all: photo-like scenes, charts without labels, an icon grid,
// wallpapers and noise. Each is a window of its own that paints itself.
#include "Capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QWidget>

#include <cmath>

namespace brisolt::capture {

namespace {

// A frameless top-level window whose whole picture comes from the paint function given at
// construction; scenes call text() from inside that function, so each line is painted and reported
// to Truth in the same pass.
class Canvas : public QWidget {
public:
    using Paint = std::function<void(QPainter &, Canvas &)>;
    explicit Canvas(Paint paint)
        : m_paint(std::move(paint))
    {
        // No frame, so the window's geometry is exactly the picture that is captured, with no
        // title bar or border added by the window manager.
        setWindowFlag(Qt::FramelessWindowHint);
        // Qt erases no background before painting, so every paint function here covers the whole
        // widget first, with a fill or a full-size image.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Draws one line of text with its top left at `at`, filled, and outlined
    // or shadowed when asked, and tells Truth.
    void text(QPainter &p, const QString &line, const QFont &font, QPointF at, const QColor &fill, const QColor &outline = {},
              qreal outlineWidth = 0, bool shadow = false)
    {
        // QPainterPath::addText places text by its baseline, so the ascent is added to turn the
        // caller's top-left into a baseline point; Truth gets the same top-left.
        const QFontMetricsF fm(font);
        QPainterPath path;
        path.addText(at.x(), at.y() + fm.ascent(), font, line);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // The shadow is the glyph path shifted down and right by pixelSize/16 + 1, e.g. 3.5 px for
        // a 40 px font and 5.375 px for a 70 px font, filled with translucent black before the
        // stroke and fill so they cover it.
        if (shadow)
            p.fillPath(path.translated(font.pixelSize() / 16.0 + 1, font.pixelSize() / 16.0 + 1), QColor(0, 0, 0, 150));
        // An invalid colour (the default) means no outline; the stroke is drawn under the fill, so
        // only its outer half shows around each glyph.
        if (outline.isValid())
            p.strokePath(path, QPen(outline, outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(path, fill);
        p.restore();
        // visibleRegion() is in widget coordinates, while Truth works in global layout pixels, so
        // the region and the top-left are both shifted by the widget's global origin.
        QRegion visible = visibleRegion();
        visible.translate(mapToGlobal(QPoint(0, 0)));
        // The widget's address, in hex, keys this window's lines in Truth, so lines from different
        // canvases stay apart.
        Truth::instance().addLine(QString::number(quintptr(this), 16), line, font, at + mapToGlobal(QPoint(0, 0)), visible);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_paint(p, *this);
    }

private:
    // Called with the painter and the canvas on every paint event; the scene functions capture
    // their text and options by value, so repaints draw the same thing.
    Paint m_paint;
};

// Places one canvas as the scene's window; when windowPlace picks less than the whole screen, a
// desktop window is made first so the uncovered screen has a plain ground. Both go into `keep`,
// which holds every window the scene needs.
Canvas *show(const Stage &stage, Content &c, QList<QObject *> &keep, double wholeChance, Canvas::Paint paint)
{
    const QRect place = windowPlace(stage, c, wholeChance);
    if (place != stage.screen)
        keep << desktop(stage, c);
    auto *w = new Canvas(std::move(paint));
    w->setGeometry(place);
    w->show();
    keep << w;
    return w;
}

// Width by height, e.g. "1280x720", for the shot's variant text.
QString size(const QWidget *w)
{
    return QStringLiteral("%1x%2").arg(w->width()).arg(w->height());
}

// A font no larger than `pixels` in which `text` fits `width`.
QFont fitted(QFont font, int pixels, const QString &text, qreal width)
{
    // Steps down by 2 px until the text fits or the size is 10 px or below; the loop never goes
    // further, so a long text can stay wider than `width`. Example: a text 1000 px wide at 64 px
    // with room for 800 is about 812 wide at 52 and 781 at 50, so 50 is returned. A start of 11
    // ends at 9.
    for (font.setPixelSize(pixels); font.pixelSize() > 10 && QFontMetricsF(font).horizontalAdvance(text) > width;)
        font.setPixelSize(font.pixelSize() - 2);
    return font;
}

// Smooth noise for photo-like grounds: value noise, summed over octaves.
class Noise {
public:
    explicit Noise(quint32 seed)
        : m_seed(seed)
    {
    }
    // Value noise: the fractional position is eased by smooth(), then the hashed values at the
    // four surrounding lattice corners are blended bilinearly, so the result stays in [0, 1).
    double at(double x, double y) const
    {
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = smooth(x - x0), fy = smooth(y - y0);
        const double a = hash(x0, y0), b = hash(x0 + 1, y0), c = hash(x0, y0 + 1), d = hash(x0 + 1, y0 + 1);
        return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
    }
    // Each octave samples at 2.03 times the previous frequency and half the amplitude; dividing by
    // the summed amplitudes keeps the result in [0, 1). With 5 octaves the weights are 0.5, 0.25,
    // 0.125, 0.0625 and 0.03125, summing to 0.96875.
    double fbm(double x, double y, int octaves = 5) const
    {
        double sum = 0, amplitude = 0.5, norm = 0;
        for (int i = 0; i < octaves; ++i) {
            sum += amplitude * at(x, y);
            norm += amplitude;
            x *= 2.03;
            y *= 2.03;
            amplitude *= 0.5;
        }
        return sum / norm;
    }

private:
    // 3t² − 2t³ has zero slope at 0 and 1, so neighbouring cells join without visible creases.
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    // Unsigned arithmetic wraps modulo 2³², so the result depends only on the corner and the seed,
    // and the same seed gives the same noise.
    double hash(int x, int y) const
    {
        quint32 h = quint32(x) * 374761393u + quint32(y) * 668265263u + m_seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        // Dividing a 32-bit value by 2³² gives a value in [0, 1).
        return double(h ^ (h >> 16)) / 4294967296.0;
    }
    quint32 m_seed;
};

QColor mix(const QColor &a, const QColor &b, double t)
{
    // The factor is clamped, so callers may pass raw expressions such as (fbm − 0.55) × 2.5, which
    // fall below 0 where there should be no white. The result is built from RGB alone and so is
    // always opaque.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// A photo-like view: each pixel is sky, rock or grass, chosen by two noisy boundary lines that
// depend only on x, so each column has one sky-to-rock and one rock-to-grass edge.
QImage landscape(QSize s, Content &c)
{
    const Noise n(c.random().generate());
    QImage img(s, QImage::Format_RGB32);
    // The horizon falls between 35 % and 55 % of the height, e.g. 0.45 × 1080 = 486 for a draw of
    // 10.
    const double horizon = s.height() * (0.35 + c.between(0, 20) / 100.0);
    const QColor skyTop = QColor::fromHsv(c.between(200, 220), c.between(120, 200), c.between(170, 230));
    const QColor skyLow = QColor::fromHsv(c.between(30, 200), c.between(10, 60), 245);
    const QColor rock = QColor::fromHsv(c.between(200, 240), c.between(15, 50), c.between(90, 140));
    const QColor grass = QColor::fromHsv(c.between(70, 120), c.between(110, 200), c.between(90, 160));
    for (int y = 0; y < s.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < s.width(); ++x) {
            // The mountain ridge rises up to 30 % of the height above the horizon; since fbm is
            // never negative, the ridge is never below the horizon, and y / horizon for the sky
            // stays below 1.
            const double ridge = horizon - n.fbm(x * 0.004, 0.5) * s.height() * 0.3;
            // The hill line sits 12 % of the height below the horizon and rises by up to 15 %.
            const double hill = horizon + s.height() * 0.12 - n.fbm(x * 0.002, 7.5, 4) * s.height() * 0.15;
            QColor colour;
            if (y < ridge) {
                colour = mix(skyTop, skyLow, y / horizon);
                // Only where the cloud noise is above 0.55 does the sky turn toward white,
                // reaching full white at 0.95.
                colour = mix(colour, Qt::white, (n.fbm(x * 0.006, y * 0.02) - 0.55) * 2.5);
            } else if (y < hill) {
                // Snow on the peaks: the white factor is 40/60 ≈ 0.67 right at the ridge and falls
                // to 0 forty pixels below it, scaled by fine noise.
                colour = mix(rock, Qt::white, std::max(0.0, (ridge + 40 - y) / 60.0) * n.at(x * 0.05, y * 0.05));
                // QColor::darker lightens for factors below 100, so 85–120 both lightens and
                // darkens the rock.
                colour = colour.darker(int(85 + 35 * n.fbm(x * 0.02, y * 0.02)));
            } else {
                colour = grass.darker(int(70 + 70 * n.fbm(x * 0.01, y * 0.03)));
            }
            line[x] = colour.rgb();
        }
    }
    return img;
}

// A sky with clouds: a vertical gradient from the top colour to the low colour, with white-to-grey
// cloud mixed in where the noise is dense.
QImage clouds(QSize s, Content &c)
{
    const Noise n(c.random().generate());
    QImage img(s, QImage::Format_RGB32);
    const QColor top = QColor::fromHsv(c.between(195, 225), c.between(140, 220), c.between(150, 220));
    const QColor low = QColor::fromHsv(c.between(20, 210), c.between(20, 90), c.between(220, 255));
    // The coverage threshold lies between 0.45 and 0.60; a higher value leaves less cloud.
    const double cover = 0.45 + c.between(0, 15) / 100.0;
    for (int y = 0; y < s.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < s.width(); ++x) {
            const double d = n.fbm(x * 0.0035, y * 0.006, 6);
            // Cloud strength rises from 0 at the threshold to 1 at 0.25 above it, e.g. d = 0.62
            // with cover 0.5 gives 0.48.
            const double cloud = std::clamp((d - cover) * 4.0, 0.0, 1.0);
            QColor colour = mix(top, low, double(y) / s.height());
            // Cloud shade runs from white toward grey by a second noise minus 0.2; mix clamps it,
            // so thin parts stay white.
            colour = mix(colour, mix(Qt::white, QColor(150, 155, 165), n.fbm(x * 0.01 + 3, y * 0.01, 3) - 0.2), cloud);
            line[x] = colour.rgb();
        }
    }
    return img;
}

// Leaves: thousands of translucent green ellipses at random places and angles over a dark green
// fill.
QImage foliage(QSize s, Content &c)
{
    QImage img(s, QImage::Format_RGB32);
    img.fill(QColor::fromHsv(c.between(90, 130), 180, 50));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // One leaf per 300 square pixels, e.g. 1920 × 1080 / 300 = 6912 leaves.
    const int leaves = s.width() * s.height() / 300;
    for (int i = 0; i < leaves; ++i) {
        p.save();
        p.translate(c.between(0, s.width()), c.between(0, s.height()));
        p.rotate(c.between(0, 359));
        const int len = c.between(10, 34);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv(c.between(65, 135), c.between(120, 230), c.between(50, 200), c.between(160, 255)));
        p.drawEllipse(QRectF(-len / 2.0, -len / 5.0, len, len / 2.5));
        p.restore();
    }
    return img;
}

// Eight colours whose hues are 47° apart from a random start, wrapping at 360; charts index it by
// slice or series, at most 7 for pies and 3 for bars and lines, so indices stay within the list.
QList<QColor> chartColours(Content &c)
{
    QList<QColor> out;
    const int hue = c.between(0, 359);
    for (int i = 0; i < 8; ++i)
        out << QColor::fromHsv((hue + i * 47) % 360, c.between(110, 200), c.between(170, 235));
    return out;
}

// A chart's ground, light or dark, and the colours of its series.
struct ChartLook {
    bool dark;
    QList<QColor> colours;
};

// Fills the whole chart rect, so a chart always covers its image; 40 % of charts are dark.
ChartLook chartGround(QPainter &p, const QRect &r, Content &c)
{
    const bool dark = c.chance(0.4);
    p.fillRect(r, dark ? QColor(0x1e1e1e) : QColor(0xf3f3f3));
    return {dark, chartColours(c)};
}

// A pie chart with a wordless legend of colour swatches to its right and, half the time, a hole
// that makes it a ring.
void pie(QPainter &p, const QRect &r, Content &c)
{
    const auto [dark, colours] = chartGround(p, r, c);
    const int d = std::min(r.width(), r.height()) * 7 / 10;
    // The pie is 70 % of the shorter side and is moved left of centre by an eighth of the width,
    // leaving room for the swatches.
    const QRect box(r.center().x() - d / 2 - r.width() / 8, r.center().y() - d / 2, d, d);
    const int slices = c.between(3, 7);
    QList<int> parts;
    int sum = 0;
    for (int i = 0; i < slices; ++i)
        sum += parts.emplaceBack(c.between(5, 40));
    p.setRenderHint(QPainter::Antialiasing);
    // QPainter angles are in sixteenths of a degree and run counter-clockwise from three o'clock,
    // so 90 × 16 starts the first slice at twelve.
    int start = 90 * 16;
    for (int i = 0; i < slices; ++i) {
        // Integer division loses a little in each slice, so the last one takes whatever is left up
        // to a full turn. With parts 7, 11 and 13 (sum 31), the first two get 1300 and 2043 of
        // 5760, and the last gets 1440 + 5760 − 4783 = 2417.
        const int span = i + 1 == slices ? 90 * 16 + 360 * 16 - start : parts.at(i) * 360 * 16 / sum;
        p.setPen(QPen(dark ? QColor(0x1e1e1e) : Qt::white, 3));
        p.setBrush(colours.at(i));
        p.drawPie(box, start, span);
        start += span;
        // The legend: a swatch per slice, with no words.
        p.fillRect(QRect(box.right() + r.width() / 10, box.top() + 40 + i * 46, 28, 28), colours.at(i));
    }
    // The hole has radius d/4, half the pie's radius, and is filled with the ground colour.
    if (c.chance(0.5)) {
        p.setBrush(dark ? QColor(0x1e1e1e) : QColor(0xf3f3f3));
        p.setPen(Qt::NoPen);
        p.drawEllipse(box.center(), d / 4, d / 4);
    }
}

// A bar chart with 5 to 14 groups of 1 to 3 bars over six horizontal grid lines, with no axis
// labels.
void bars(QPainter &p, const QRect &r, Content &c)
{
    const auto [dark, colours] = chartGround(p, r, c);
    const QRect plot = r.adjusted(r.width() / 10, r.height() / 10, -r.width() / 12, -r.height() / 8);
    p.setPen(dark ? QColor(0x3a3a3a) : QColor(0xdddddd));
    for (int i = 0; i <= 5; ++i)
        p.drawLine(plot.left(), plot.bottom() - plot.height() * i / 5, plot.right(), plot.bottom() - plot.height() * i / 5);
    const int n = c.between(5, 14), series = c.between(1, 3);
    // Each group owns one slot; its bars share 70 % of the slot, starting 15 % in, and each is
    // drawn 2 px narrower as a gap. With a plot 1400 wide, 10 groups and 2 series: slot 140, bar
    // step 49, bars 47 wide.
    const int slot = plot.width() / n;
    for (int i = 0; i < n; ++i) {
        for (int s = 0; s < series; ++s) {
            const int h = plot.height() * c.between(8, 95) / 100;
            const int w = slot * 7 / 10 / series;
            p.fillRect(QRect(plot.left() + i * slot + slot * 15 / 100 + s * w, plot.bottom() - h, w - 2, h), colours.at(s));
        }
    }
    p.setPen(QPen(dark ? QColor(0x999999) : QColor(0x555555), 2));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
}

// A line chart: one to three random walks over a 7 × 7 grid, each with a dot at every point.
void lines(QPainter &p, const QRect &r, Content &c)
{
    const auto [dark, colours] = chartGround(p, r, c);
    const QRect plot = r.adjusted(r.width() / 12, r.height() / 10, -r.width() / 12, -r.height() / 9);
    p.setPen(dark ? QColor(0x333333) : QColor(0xe2e2e2));
    for (int i = 0; i <= 6; ++i) {
        p.drawLine(plot.left(), plot.top() + plot.height() * i / 6, plot.right(), plot.top() + plot.height() * i / 6);
        p.drawLine(plot.left() + plot.width() * i / 6, plot.top(), plot.left() + plot.width() * i / 6, plot.bottom());
    }
    p.setRenderHint(QPainter::Antialiasing);
    // At least 8 points, so points − 1 is never zero in the x spacing.
    const int points = c.between(8, 30);
    for (int s = 0, series = c.between(1, 3); s < series; ++s) {
        QPolygonF line;
        double v = c.between(20, 80);
        for (int i = 0; i < points; ++i) {
            // Each step moves by at most 15 and stays between 3 and 97 % of the plot height.
            v = std::clamp(v + c.between(-15, 15), 3.0, 97.0);
            line << QPointF(plot.left() + plot.width() * i / double(points - 1), plot.bottom() - plot.height() * v / 100);
        }
        p.setPen(QPen(colours.at(s), 3));
        p.drawPolyline(line);
        p.setBrush(colours.at(s));
        for (const QPointF &pt : std::as_const(line))
            p.drawEllipse(pt, 4, 4);
    }
}

// Pure noise, one generator draw per pixel: half the time grey, using the low byte for all three
// channels, and otherwise the low 24 bits as colour with the alpha byte forced to ff.
QImage noise(QSize s, Content &c)
{
    QImage img(s, QImage::Format_RGB32);
    const bool grey = c.chance(0.5);
    for (int y = 0; y < s.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < s.width(); ++x) {
            const quint32 v = c.random().generate();
            line[x] = grey ? qRgb(v & 255, v & 255, v & 255) : (0xff000000 | v);
        }
    }
    return img;
}

// Repeating stripes of 2 to 4 colours, 6 to 60 px wide, at one of five angles.
void stripes(QPainter &p, const QRect &r, Content &c)
{
    QList<QColor> colours;
    const int hue = c.between(0, 359);
    for (int i = 0, n = c.between(2, 4); i < n; ++i)
        colours << QColor::fromHsv((hue + i * c.between(20, 90)) % 360, c.between(40, 200), c.between(60, 240));
    p.fillRect(r, colours.first());
    p.save();
    // Stripes are drawn about the centre from −(w + h) to w + h, which is more than half the
    // diagonal, so after any rotation they still cover the whole rect.
    p.translate(r.center());
    p.rotate(c.pickOf(QList<int>{0, 90, 45, -45, 30}));
    const int width = c.between(6, 60);
    const int span = r.width() + r.height();
    for (int x = -span, i = 0; x < span; x += width, ++i)
        p.fillRect(QRect(x, -span, width, 2 * span), colours.at(i % colours.size()));
    p.restore();
}

void gradientWallpaper(QPainter &p, const QRect &r, Content &c)
{
    // From the top-left to either the bottom-right (diagonal) or the bottom-left (vertical).
    QLinearGradient g(r.topLeft(), c.chance(0.5) ? r.bottomRight() : r.bottomLeft());
    const int hue = c.between(0, 359);
    for (int i = 0; i < 3; ++i)
        g.setColorAt(i / 2.0, QColor::fromHsv((hue + i * 40) % 360, c.between(80, 220), c.between(60, 230)));
    p.fillRect(r, g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0, n = c.between(3, 8); i < n; ++i) {
        const QPointF at(c.between(0, r.width()), c.between(0, r.height()));
        const double radius = c.between(r.height() / 6, r.height() / 2);
        // Soft blobs: translucent radial gradients fading to transparent, with radii between a
        // sixth and a half of the height, over the three-stop base.
        QRadialGradient blob(at, radius);
        blob.setColorAt(0, QColor::fromHsv((hue + c.between(0, 120)) % 360, 150, 240, 110));
        blob.setColorAt(1, QColor(0, 0, 0, 0));
        p.setBrush(blob);
        p.drawEllipse(at, radius, radius);
    }
}

// A launcher-like screen: a toolbar of small icons and a grid of rounded tiles, each holding an
// icon picked from the SVG files in iconDir.
void iconGrid(QPainter &p, const QRect &r, Content &c, const QString &iconDir)
{
    const bool dark = c.chance(0.5);
    p.fillRect(r, dark ? QColor(0x262629) : QColor(0xf5f5f7));
    // Sorted by name, so the same seed picks the same icons whatever order the directory lists
    // them in.
    QStringList icons = QDir(iconDir).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    // Not the icons drawn with letters or digits ("number-57", "math-sin",
    // "file-type-pdf"): a person reads those, so they are not pictures
    // without text.
    static const QRegularExpression lettered(QStringLiteral(
        "\\d|letter|number|alphabet|abc|text|typography|heading|http|json|xml|sql|api|css|html|csv|pdf|txt|zip|svg|jpg|png|gif|"
        "file-type|math|sum|sigma|omega|currency|tax|sale|sos|nfc|kanji|braille|language|key|vip|atm|gps|hd|sd|ad|id|exposure|"
        "brand|badge|tag|ticket|receipt|invoice|report|keyboard|calculator|clock|calendar|sort|filter|list"));
    // The match is unanchored on the name without its extension, so any name containing one of
    // these pieces anywhere, including any digit, is dropped.
    icons.erase(std::remove_if(icons.begin(), icons.end(),
                               [](const QString &name) { return lettered.match(QFileInfo(name).completeBaseName()).hasMatch(); }),
                icons.end());
    // With nothing left the process stops, naming the directory, rather than drawing an empty
    // grid.
    if (icons.isEmpty())
        qFatal("no icons in %s: pass --icons build/<kind>/assets/icons/outline", qPrintable(iconDir));
    const QColor ink = dark ? QColor(0xe6e6e6) : QColor(0x303036);
    p.setRenderHint(QPainter::Antialiasing);
    // Reads and renders the file on each call; an icon whose file cannot be opened is skipped,
    // leaving its place empty.
    const auto drawIcon = [&](const QRectF &at, const QColor &colour) {
        QFile f(QDir(iconDir).filePath(c.pick(icons)));
        if (!f.open(QIODevice::ReadOnly))
            return;
        QByteArray svg = f.readAll();
        // Replacing currentColor recolours outline icons to the wanted ink, e.g. white on a filled
        // tile.
        svg.replace("currentColor", colour.name().toLatin1());
        QSvgRenderer(svg).render(&p, at);
    };
    // A toolbar of small icons, then a launcher grid of tiles.
    const int bar = 44;
    p.fillRect(QRect(r.left(), r.top(), r.width(), bar), dark ? QColor(0x333338) : QColor(0xe4e4e8));
    for (int i = 0, n = c.between(8, 16); i < n; ++i)
        drawIcon(QRectF(r.left() + 12 + i * 40, r.top() + 10, 24, 24), ink);
    const int tile = c.between(84, 130), icon = tile * c.between(45, 60) / 100, gap = c.between(14, 34);
    // Whole tiles that fit after a leading gap, e.g. width 1920, tile 100, gap 20: (1920 − 20) /
    // 120 = 15 columns.
    const int cols = (r.width() - gap) / (tile + gap), rows = (r.height() - bar - gap) / (tile + gap);
    const QList<QColor> grounds = chartColours(c);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const QRectF t(r.left() + gap + x * (tile + gap), r.top() + bar + gap + y * (tile + gap), tile, tile);
            // 60 % of tiles take a series colour, cycled along diagonals by (x + y) mod 8; the
            // rest are plain and take the dark ink icon.
            const bool filled = c.chance(0.6);
            p.setPen(Qt::NoPen);
            p.setBrush(filled ? grounds.at((x + y) % grounds.size()) : (dark ? QColor(0x38383d) : QColor(0xffffff)));
            p.drawRoundedRect(t, tile / 5.0, tile / 5.0);
            drawIcon(QRectF(t.center() - QPointF(icon / 2.0, icon / 2.0), QSizeF(icon, icon)), filled ? Qt::white : ink);
        }
    }
}

// Builds one text-free picture scene from its name; `kind` groups the names into Photo, Chart,
// IconGrid, Wallpaper, and Noise for any other name.
Shot picture(const Stage &stage, QList<QObject *> &keep, const QString &what)
{
    // The name's hash offsets the content stream, so different pictures drawn from one seed
    // differ.
    Content c(stage.seed, 400 + quint32(qHash(what) % 1000));
    const QString kind = what == QLatin1String("landscape") || what == QLatin1String("clouds") || what == QLatin1String("foliage")
        ? QStringLiteral("Photo")
        : what.startsWith(QLatin1String("chart"))     ? QStringLiteral("Chart")
        : what == QLatin1String("icons")              ? QStringLiteral("IconGrid")
        : what.startsWith(QLatin1String("wallpaper")) ? QStringLiteral("Wallpaper")
                                                      : QStringLiteral("Noise");
    // Charts and icon grids fill the screen 40 % of the time, the others 80 %.
    const double whole = kind == QLatin1String("Chart") || kind == QLatin1String("IconGrid") ? 0.4 : 0.8;
    // A picture is made once per canvas size and kept here, shared with the paint lambda, so later
    // repaints only copy it.
    auto image = std::make_shared<QImage>();
    const QString iconDir = stage.iconDir;
    Canvas *w = show(stage, c, keep, whole, [what, image, iconDir, seed = stage.seed](QPainter &p, Canvas &canvas) {
        // Remade on the first paint and whenever the canvas changes size.
        if (image->size() != canvas.size()) {
            // A fresh content stream for the picture, so the image depends only on seed, name and
            // size, not on how many draws the window's placement took.
            Content c(seed, 450 + quint32(qHash(what) % 1000));
            QImage made(canvas.size(), QImage::Format_RGB32);
            if (what == QLatin1String("landscape"))
                made = landscape(canvas.size(), c);
            else if (what == QLatin1String("clouds"))
                made = clouds(canvas.size(), c);
            else if (what == QLatin1String("foliage"))
                made = foliage(canvas.size(), c);
            else if (what == QLatin1String("noise"))
                made = noise(canvas.size(), c);
            else {
                // Each of these fills all of `r`, so the uninitialised image made above is fully
                // covered.
                QPainter mp(&made);
                const QRect r(QPoint(0, 0), canvas.size());
                if (what == QLatin1String("chart-pie"))
                    pie(mp, r, c);
                else if (what == QLatin1String("chart-bars"))
                    bars(mp, r, c);
                else if (what == QLatin1String("chart-lines"))
                    lines(mp, r, c);
                else if (what == QLatin1String("icons"))
                    iconGrid(mp, r, c, iconDir);
                else if (what == QLatin1String("wallpaper-stripes"))
                    stripes(mp, r, c);
                else
                    gradientWallpaper(mp, r, c);
            }
            *image = made;
        }
        p.drawImage(0, 0, *image);
    });
    // The variant is the window size and the picture name, e.g. "1280x720 chart-pie".
    return {kind, QStringLiteral("%1 %2").arg(size(w), what)};
}

// A presentation slide: a bold title that may be outlined or shadowed, a subtitle and bullet
// points in white over a blue diagonal gradient.
Shot slide(const Stage &stage, QList<QObject *> &keep)
{
    // All text, face and style are drawn from the content stream before the window exists, so
    // every repaint shows the same slide.
    Content c(stage.seed, 501);
    const QString title = c.headline(2, 5);
    const QString subtitle = c.sentence(4, 8);
    QStringList bullets;
    for (int i = 0, n = c.between(2, 4); i < n; ++i)
        bullets << c.sentence(3, 7);
    // family() stops the process when the face is missing, so the shot never uses another font.
    const QString face = family(c.pick({"DejaVu Sans", "Liberation Sans", "Noto Sans", "Cantarell"}));
    const int titlePixels = c.between(60, 80);
    const int style = c.between(0, 2); // plain, outlined, shadowed
    const int hue = c.between(200, 235);
    Canvas *w = show(stage, c, keep, 0.7, [=](QPainter &p, Canvas &canvas) {
        QLinearGradient g(0, 0, canvas.width(), canvas.height());
        g.setColorAt(0, QColor::fromHsv(hue, 220, 120));
        g.setColorAt(1, QColor::fromHsv(hue - 10, 160, 230));
        p.fillRect(canvas.rect(), g);
        QFont big(face);
        big.setBold(true);
        // The title starts between 60 and 80 px and shrinks until it fits 88 % of the width.
        big = fitted(big, titlePixels, title, canvas.width() * 0.88);
        const qreal x = canvas.width() * 0.06;
        qreal y = canvas.height() * 0.14;
        // Style 1 strokes a dark navy outline of pixelSize/14 (5 px at 70 px); style 2 adds the
        // shadow; style 0 is a plain fill.
        canvas.text(p, title, big, QPointF(x, y), Qt::white, style == 1 ? QColor(0x0b1a40) : QColor(), big.pixelSize() / 14.0, style == 2);
        y += QFontMetricsF(big).height() * 1.3;
        QFont sub(face);
        sub = fitted(sub, 34, subtitle, canvas.width() * 0.88);
        canvas.text(p, subtitle, sub, QPointF(x, y), QColor(0xdde8ff));
        y += QFontMetricsF(sub).height() * 2;
        QFont body(face);
        body.setPixelSize(28);
        for (const QString &b : bullets) {
            const QFont f = fitted(body, 28, b, canvas.width() * 0.8);
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            // The bullet dot is painted directly, so Truth sees only the line's words; it is
            // centred on half the line height, 36 px left of the text.
            p.drawEllipse(QPointF(x + 10, y + QFontMetricsF(f).height() / 2), 6, 6);
            canvas.text(p, b, f, QPointF(x + 36, y), Qt::white);
            y += QFontMetricsF(f).height() * 1.6;
        }
    });
    const char *styles[] = {"plain", "outlined", "shadowed"};
    return {QStringLiteral("Slide"), QStringLiteral("%1 %2 bold %3px, %4 title").arg(size(w), face).arg(titlePixels).arg(styles[style])};
}

// A till receipt in a monospaced face on paper over a coloured table, laid out as 32-character
// lines.
Shot receipt(const Stage &stage, QList<QObject *> &keep)
{
    Content c(stage.seed, 502);
    const QString face = family(c.pick({"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS"}));
    const int pixels = c.between(13, 16);
    QFont font(face);
    font.setPixelSize(pixels);
    const int width = 32;
    // Each row is exactly 32 characters: the left part is cut to leave at least one space, padded,
    // then the right part appended. "2 x Coffee Beans" with "19.98" keeps all 16 characters, pads
    // to 27, then adds 5.
    const auto row = [&](const QString &left, const QString &right) {
        return left.left(width - int(right.size()) - 1).leftJustified(width - int(right.size())) + right;
    };
    QStringList text = {c.company().toUpper(),
                        c.street(),
                        QStringLiteral("%1 %2").arg(c.postcode(), c.city()),
                        c.phone(),
                        QString(),
                        QStringLiteral("%1  %2").arg(c.date().toString(QStringLiteral("dd/MM/yyyy")), c.time()),
                        QStringLiteral("Receipt %1").arg(c.between(1000, 99999)),
                        QString()};
    // The sum is in cents; tax is 8 % truncated by integer division (12345 gives 987) and the
    // total is sum × 108 / 100, also truncated.
    qint64 sum = 0;
    for (int i = 0, n = c.between(4, 12); i < n; ++i) {
        const int qty = c.between(1, 3);
        const qint64 price = c.between(99, 4999);
        sum += qty * price;
        const QString item = c.product();
        text << row(qty > 1 ? QStringLiteral("%1 x %2").arg(qty).arg(item) : item, Content::cents(qty * price, false));
    }
    text << QString() << row(QStringLiteral("SUBTOTAL"), Content::cents(sum, false))
         << row(QStringLiteral("TAX 8%"), Content::cents(sum * 8 / 100, false))
         << row(QStringLiteral("TOTAL"), Content::cents(sum * 108 / 100)) << QString()
         << row(QStringLiteral("VISA ****%1").arg(c.between(1000, 9999)), Content::cents(sum * 108 / 100, false)) << QString()
         << QStringLiteral("Thank you for shopping with us!");
    const QColor table = c.pickOf(QList<QColor>{QColor(0x8b6b4a), QColor(0x6e6e73), QColor(0x2e3b4e), QColor(0xc9b79c)});
    Canvas *w = show(stage, c, keep, 0.6, [=](QPainter &p, Canvas &canvas) {
        p.fillRect(canvas.rect(), table);
        const QFontMetricsF fm(font);
        // With a monospaced face, 32 zeros are as wide as any row, plus a 20 px margin on each
        // side.
        const qreal paperWidth = fm.horizontalAdvance(QString(width, QLatin1Char('0'))) + 40;
        // The paper fits all lines plus 60 px, but never beyond 30 px from the canvas's bottom
        // edge.
        const QRectF paper((canvas.width() - paperWidth) / 2, 30, paperWidth,
                           std::min<qreal>(canvas.height() - 60, text.size() * fm.lineSpacing() + 60));
        p.fillRect(paper, QColor(0xfcfbf7));
        qreal y = paper.top() + 30;
        for (const QString &l : text) {
            // Lines that would cross the paper's bottom edge are left out, together with
            // everything after them, so Truth never gets words outside the paper.
            if (y + fm.height() > paper.bottom())
                break;
            if (!l.isEmpty()) {
                // Shorter lines, such as the header and the thanks, are centred in the 32-column
                // field; full rows start at the left margin.
                const qreal x = l.size() < width
                    ? paper.left() + 20 + (fm.horizontalAdvance(QString(width, QLatin1Char('0'))) - fm.horizontalAdvance(l)) / 2
                    : paper.left() + 20;
                canvas.text(p, l, font, QPointF(l.contains(QLatin1String("  ")) && l.size() == width ? paper.left() + 20 : x, y),
                            QColor(0x222222));
            }
            y += fm.lineSpacing();
        }
    });
    return {QStringLiteral("Receipt"), QStringLiteral("%1 %2 %3px").arg(size(w), face).arg(pixels)};
}

// A restaurant menu: the name in a script face, then Starters, Mains and Desserts with dish, price
// and italic description in a serif face.
Shot menu(const Stage &stage, QList<QObject *> &keep)
{
    Content c(stage.seed, 503);
    const QString script = family(QStringLiteral("Z003"));
    const QString serif = family(c.pick({"C059", "P052", "URW Bookman", "DejaVu Serif"}));
    const QString name = c.pick({"The Juniper", "Harbour Kitchen", "Cinder & Oak", "La Meridiana", "Foxglove Bistro", "The Alder Room"});
    struct Item {
        QString name, about, price;
    };
    QList<std::pair<QString, QList<Item>>> sections;
    const QStringList dishes = {"Roasted Beetroot Salad", "Wild Mushroom Risotto", "Grilled Sea Bass",          "Braised Lamb Shoulder",
                                "Charred Leeks",          "Chicken Liver Parfait", "Heritage Tomato Tart",      "Pan-fried Gnocchi",
                                "Sticky Toffee Pudding",  "Lemon Posset",          "Dark Chocolate Mousse",     "Aged Ribeye Steak",
                                "Crab Linguine",          "Burrata with Peaches",  "Apple and Rhubarb Crumble", "Smoked Haddock Chowder"};
    // Dishes are taken in order from a random start, wrapping at the end; at most 12 of the 16 are
    // used, so none repeats.
    int d = c.between(0, int(dishes.size()) - 1);
    for (const char *s : {"Starters", "Mains", "Desserts"}) {
        QList<Item> items;
        for (int i = 0, n = c.between(2, 4); i < n; ++i)
            items.append({dishes.at(d++ % dishes.size()), c.sentence(4, 8).toLower(), QStringLiteral("%1").arg(c.between(6, 34))});
        sections.append({QString::fromLatin1(s), items});
    }
    const bool dark = c.chance(0.3);
    Canvas *w = show(stage, c, keep, 0.5, [=](QPainter &p, Canvas &canvas) {
        p.fillRect(canvas.rect(), dark ? QColor(0x1f2a24) : QColor(0xf6efe0));
        const QColor ink = dark ? QColor(0xefe6cf) : QColor(0x2b2118);
        QFont title(script);
        title = fitted(title, 64, name, canvas.width() * 0.8);
        const QFontMetricsF tm(title);
        canvas.text(p, name, title, QPointF((canvas.width() - tm.horizontalAdvance(name)) / 2, 24), ink);
        // Wider than 1200 px gives two columns, and Desserts starts the second column at the top;
        // narrower canvases use one column.
        const int columns = canvas.width() > 1200 ? 2 : 1;
        const qreal colWidth = (canvas.width() - 80.0) / columns;
        QFont head(serif);
        head.setPixelSize(28);
        head.setBold(true);
        QFont dish(serif);
        dish.setPixelSize(19);
        QFont about(serif);
        about.setPixelSize(15);
        about.setItalic(true);
        qreal y0 = 40 + tm.height() * 1.4;
        qreal y = y0;
        int column = 0;
        for (qsizetype s = 0; s < sections.size(); ++s) {
            // Section index 2 is Desserts, the third of the fixed sections.
            if (columns == 2 && s == 2) {
                column = 1;
                y = y0;
            }
            const qreal x = 40 + column * colWidth;
            canvas.text(p, sections.at(s).first, head, QPointF(x, y), ink);
            y += QFontMetricsF(head).height() * 1.4;
            for (const Item &item : sections.at(s).second) {
                const QFont df = fitted(dish, 19, item.name, colWidth - 80);
                canvas.text(p, item.name, df, QPointF(x, y), ink);
                // The price is right-aligned 50 px inside the column's right edge, in the unfitted
                // dish font.
                canvas.text(p, item.price, dish, QPointF(x + colWidth - 50 - QFontMetricsF(dish).horizontalAdvance(item.price), y), ink);
                y += QFontMetricsF(df).height() * 1.1;
                const QFont af = fitted(about, 15, item.about, colWidth - 60);
                canvas.text(p, item.about, af, QPointF(x, y), ink);
                y += QFontMetricsF(af).height() * 1.8;
            }
            y += 12;
        }
    });
    return {QStringLiteral("Menu"), QStringLiteral("%1 %2 and %3%4").arg(size(w), script, serif, dark ? ", dark" : "")};
}

// A photo with upper-case bold condensed captions at top and bottom, white with a black outline.
Shot caption(const Stage &stage, QList<QObject *> &keep)
{
    Content c(stage.seed, 504);
    const QString top = c.sentence(3, 6).toUpper().remove(QLatin1Char('.'));
    const QString bottom = c.sentence(3, 6).toUpper().remove(QLatin1Char('.'));
    const int pixels = c.between(56, 80);
    const QString what = c.pick({"landscape", "clouds", "foliage"});
    auto image = std::make_shared<QImage>();
    const quint32 seed = stage.seed;
    Canvas *w = show(stage, c, keep, 0.5, [=](QPainter &p, Canvas &canvas) {
        if (image->size() != canvas.size()) {
            // The photo uses its own fixed content stream, so it is the same on every repaint and
            // independent of the caption text.
            Content pc(seed, 505);
            *image = what == QLatin1String("landscape") ? landscape(canvas.size(), pc)
                : what == QLatin1String("clouds")       ? clouds(canvas.size(), pc)
                                                        : foliage(canvas.size(), pc);
        }
        p.drawImage(0, 0, *image);
        QFont f(family(QStringLiteral("DejaVu Sans")));
        f.setBold(true);
        f.setStretch(QFont::Condensed);
        int line = 0;
        for (const QString &text : {top, bottom}) {
            // Wrapped to the picture, as caption makers do.
            const QFont sized = fitted(f, pixels, text, canvas.width() * 0.94);
            const QFontMetricsF fm(sized);
            // The top line sits 20 px below the top edge and the bottom line ends 20 px above the
            // bottom edge.
            const qreal y = line == 0 ? 20 : canvas.height() - 20 - fm.height();
            // The outline is a twelfth of the pixel size but never under 3 px, e.g. 72 px gives 6.
            canvas.text(p, text, sized, QPointF((canvas.width() - fm.horizontalAdvance(text)) / 2, y), Qt::white, Qt::black,
                        std::max(3.0, sized.pixelSize() / 12.0));
            ++line;
        }
    });
    return {QStringLiteral("Caption"), QStringLiteral("%1 DejaVu Sans Condensed Bold %2px over %3").arg(size(w)).arg(pixels).arg(what)};
}

} // namespace

// Each page is shown at scale 1 only and without a theme; the slide has two pictures per part, the
// others one.
QList<SceneEntry> pageScenes()
{
    return {
        {QStringLiteral("page-slide"), slide, {1}, false, false, 2},
        {QStringLiteral("page-receipt"), receipt, {1}, false},
        {QStringLiteral("page-menu"), menu, {1}, false},
        {QStringLiteral("page-caption"), caption, {1}, false},
    };
}

// Ten picture scenes, named "none-" plus the picture name, marked textless so their truth carries
// no words.
QList<SceneEntry> textlessScenes()
{
    QList<SceneEntry> out;
    for (const char *what : {"landscape", "clouds", "foliage", "chart-pie", "chart-bars", "chart-lines", "icons", "wallpaper-stripes",
                             "wallpaper-gradient", "noise"}) {
        const QString w = QString::fromLatin1(what);
        // Each lambda holds its own copy of the name, so every entry builds its own picture.
        out.append(
            {QStringLiteral("none-") + w, [w](const Stage &s, QList<QObject *> &keep) { return picture(s, keep, w); }, {1}, false, true});
    }
    return out;
}

} // namespace brisolt::capture
