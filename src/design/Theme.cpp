/*
 * Holds the light and dark design colours, the control-state colours, named images, fonts and the
 * shared Theme object that QML and C++ both read. The Theme takes its variant from ColorScheme
 * when built. On each darkChanged that really flips it, the Theme updates m_dark and emits
 * paletteChanged so colour bindings re-read. Colour lookups go through static tables keyed by
 * design name, and an unknown name gives an invalid QColor. The contrast helpers blend translucent
 * colours before computing WCAG ratios.
 */
#include "Theme.h"

#include "app/ColorScheme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QQmlEngine>
#include <cmath>
#include <mutex>

namespace brisolt {

namespace {

struct Pair {
    QColor light;
    QColor dark;
};

// Builds an opaque colour from 0xRRGGBB, then sets its alpha, so rgba(0x000000, 0.10) is black at
// 10 % opacity.
QColor rgba(QRgb rgb, double alpha = 1.0)
{
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(float(alpha));
    return c;
}

// Warm amber brand on neutral greys; translucent "glass" and stroke tones are
// white over dark and black over light so they work on any surface.
const QHash<QString, Pair> &palette()
{
    // Built once on first call; each entry lists the light variant first and the dark one second.
    static const QHash<QString, Pair> table = {
        {QStringLiteral("AppBackground"), {rgba(0xF6F5F1), rgba(0x141416)}},
        {QStringLiteral("Border"), {rgba(0x000000, 0.10), rgba(0xFFFFFF, 0.10)}},
        {QStringLiteral("Brand"), {rgba(0xE8AE00), rgba(0xF5C23D)}},
        {QStringLiteral("BrandGlass"), {rgba(0xE8AE00, 0.14), rgba(0xF5C23D, 0.15)}},
        {QStringLiteral("BrandGlassStrong"), {rgba(0xE8AE00, 0.26), rgba(0xF5C23D, 0.28)}},
        {QStringLiteral("BrandStroke"), {rgba(0xC99600, 0.55), rgba(0xF5C23D, 0.45)}},
        {QStringLiteral("BrandText"), {rgba(0x1B1608), rgba(0x1B1608)}},
        {QStringLiteral("Danger"), {rgba(0xA82D2D), rgba(0xFF6961)}},
        {QStringLiteral("Glass1"), {rgba(0x000000, 0.03), rgba(0xFFFFFF, 0.04)}},
        {QStringLiteral("Glass2"), {rgba(0x000000, 0.05), rgba(0xFFFFFF, 0.07)}},
        {QStringLiteral("Glass3"), {rgba(0x000000, 0.09), rgba(0xFFFFFF, 0.12)}},
        {QStringLiteral("PanelBackground"), {rgba(0xFFFFFF, 0.88), rgba(0x1C1C20, 0.88)}},
        {QStringLiteral("StrokeStandard"), {rgba(0x000000, 0.14), rgba(0xFFFFFF, 0.14)}},
        {QStringLiteral("StrokeStrong"), {rgba(0x000000, 0.28), rgba(0xFFFFFF, 0.30)}},
        {QStringLiteral("StrokeSubtle"), {rgba(0x000000, 0.08), rgba(0xFFFFFF, 0.08)}},
        {QStringLiteral("Surface"), {rgba(0xFFFFFF), rgba(0x1E1E22)}},
        {QStringLiteral("SurfaceElevated"), {rgba(0xECEBE6), rgba(0x2A2A2F)}},
        {QStringLiteral("TextPrimary"), {rgba(0x1A1A1C), rgba(0xF4F3EF)}},
        {QStringLiteral("TextSecondary"), {rgba(0x1A1A1C, 0.72), rgba(0xF4F3EF, 0.70)}},
        {QStringLiteral("TextTertiary"), {rgba(0x1A1A1C, 0.64), rgba(0xF4F3EF, 0.54)}},
        {QStringLiteral("Warning"), {rgba(0x875000), rgba(0xF5A524)}},
    };
    return table;
}

const QStringList &knownImages()
{
    static const QStringList names = {
        QStringLiteral("BrandIcon"),         QStringLiteral("BrisoltBox"),      QStringLiteral("TrayIcon"),
        QStringLiteral("ExampleCapsule"),    QStringLiteral("ExamplePersonal"), QStringLiteral("ExampleTemp"),
        QStringLiteral("ExampleScreenshot"),
    };
    return names;
}

} // namespace

Theme::Theme(ColorScheme &scheme, QObject *parent)
    : QObject(parent)
    , m_scheme(scheme)
    , m_dark(scheme.dark())
{
    registerFonts();
    connect(&m_scheme, &ColorScheme::darkChanged, this, [this] {
        // The scheme may signal without a real change, and only an actual flip emits
        // paletteChanged.
        if (m_scheme.dark() == m_dark)
            return;
        m_dark = m_scheme.dark();
        Q_EMIT paletteChanged();
    });
}

Theme::~Theme() = default;

Theme &Theme::shared()
{
    // Built on first call around the shared ColorScheme; every later call returns the same object.
    static Theme *theme = new Theme(ColorScheme::shared());
    return *theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    Theme *theme = &shared();
    // The engine must not delete this object, since shared() keeps handing it out to C++ callers.
    QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
    return theme;
}

QStringList Theme::colorNames()
{
    QStringList names = palette().keys();
    names.sort();
    return names;
}

QColor Theme::color(const QString &name, bool dark)
{
    const auto it = palette().constFind(name);
    // An unknown name logs a warning and yields an invalid colour, which callers can test with
    // isValid().
    if (it == palette().cend()) {
        qWarning("Theme: no colour named %s", qPrintable(name));
        return {};
    }
    return dark ? it->dark : it->light;
}

QColor Theme::color(const QString &name, double opacity) const
{
    // Opacity multiplies the stored alpha, so TextSecondary in light (0.72) with opacity 0.5 gives
    // 0.36; invalid colours are returned untouched.
    QColor c = color(name, m_dark);
    if (c.isValid())
        c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

QVariantMap Theme::colors() const
{
    QVariantMap map;
    // Each name maps to the variant of the current scheme, so QML reading colors[...] rebinds on
    // paletteChanged.
    for (auto it = palette().cbegin(); it != palette().cend(); ++it)
        map.insert(it.key(), m_dark ? it->dark : it->light);
    return map;
}

QPalette Theme::widgetPalette() const
{
    QPalette p;
    p.setColor(QPalette::Window, appBackground());
    p.setColor(QPalette::WindowText, textPrimary());
    p.setColor(QPalette::Base, m_dark ? surfaceElevated() : QColor(Qt::white));
    p.setColor(QPalette::AlternateBase, surface());
    p.setColor(QPalette::Text, textPrimary());
    p.setColor(QPalette::PlaceholderText, textTertiary());
    p.setColor(QPalette::Button, surfaceElevated());
    p.setColor(QPalette::ButtonText, textPrimary());
    p.setColor(QPalette::Highlight, brand());
    p.setColor(QPalette::HighlightedText, QColor(0x17, 0x17, 0x1a));
    p.setColor(QPalette::ToolTipBase, surfaceElevated());
    p.setColor(QPalette::ToolTipText, textPrimary());
    p.setColor(QPalette::Link, brandText());
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, textTertiary());
    return p;
}

QColor Theme::stateColor(const QString &name, bool dark)
{
    // These are kept apart from palette(), so they show up neither in colorNames() nor in colors;
    // an unknown name returns an invalid colour without a warning.
    static const QHash<QString, Pair> colors = {
        {QStringLiteral("ControlTrackOff"), {rgba(0x7D7C77), rgba(0x7C7C84)}},
        {QStringLiteral("ControlOnEdge"), {rgba(0x9E7400), rgba(0xF5C23D)}},
        {QStringLiteral("Link"), {rgba(0x7A5900), rgba(0xF5C23D)}},
        {QStringLiteral("OnDanger"), {rgba(0xFFFFFF), rgba(0x1B1608)}},
        {QStringLiteral("ChipText"), {rgba(0x7A5900), rgba(0xF5C23D)}},
        {QStringLiteral("AccentText"), {rgba(0x7A5900), rgba(0xF5C23D)}},
        {QStringLiteral("Success"), {rgba(0x146C45), rgba(0x4CC38A)}},
        {QStringLiteral("ChipOverImage"), {rgba(0xFAFAF7, 0.78), rgba(0x1F1F21, 0.72)}},
    };
    const auto it = colors.constFind(name);
    return it == colors.cend() ? QColor() : dark ? it->dark : it->light;
}

namespace {

QColor over(const QColor &top, const QColor &below)
{
    // Source-over compositing per channel: the result is opaque and below's own alpha is ignored,
    // so below must already be opaque for the blend to be exact.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)), float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

double luminance(const QColor &c)
{
    // Relative luminance as WCAG defines it: each sRGB channel is linearised, then weighted by the
    // eye's sensitivity.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double Theme::contrast(const QColor &foreground, const QColor &background, const QColor &backdrop)
{
    // The background is first settled over the backdrop, then the foreground over that result, so
    // both luminances come from opaque colours.
    const QColor bg = over(background, backdrop);
    const double a = luminance(over(foreground, bg));
    const double b = luminance(bg);
    // The ratio ranges from 1 to 21; opaque black on white gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor Theme::quaternaryFill() const
{
    return m_dark ? rgba(0xFFFFFF, 0.06) : rgba(0x000000, 0.05);
}

QUrl Theme::image(const QString &name)
{
    // Only listed names produce a URL; anything else logs a warning and returns an empty QUrl.
    if (!knownImages().contains(name)) {
        qWarning("Theme: no image named %s", qPrintable(name));
        return {};
    }
    return QUrl(QStringLiteral("qrc:/brisolt/images/%1.svg").arg(name));
}

QStringList Theme::imageNames()
{
    return knownImages();
}

QString Theme::brandFamily()
{
    return QStringLiteral("Urbanist");
}

bool Theme::registerFonts()
{
    static bool available = false;
    static std::once_flag once;
    // The loading runs at most once per process, even across threads; later calls just return the
    // stored result.
    std::call_once(once, [] {
        for (const char *weight : {"400", "500", "600", "700"}) {
            const QString path = QStringLiteral(":/brisolt/fonts/urbanist-latin-%1-normal.woff").arg(QLatin1String(weight));
            if (QFontDatabase::addApplicationFont(path) < 0)
                qWarning("Theme: could not load %s", qPrintable(path));
        }
        // A failing face only warns; the result says whether the family is usable at all, so one
        // loaded weight is enough.
        available = QFontDatabase::families().contains(brandFamily());
    });
    return available;
}

QFont Theme::brandFont(int pixelSize, QFont::Weight weight)
{
    QFont font(brandFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont Theme::uiFont(int pixelSize)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    return font;
}

QFont Theme::mono11() const
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

} // namespace brisolt
