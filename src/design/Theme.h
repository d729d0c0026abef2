#pragma once

#include "design/Spring.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace brisolt {

class ColorScheme;

// The design colours: (getter, design name) for each. Defined outside the
// class, since a #define inside a class body throws clang-format off, and
// kept unformatted, since it would rewrap the list into a staircase.
// clang-format off
#define BRISOLT_THEME_COLORS(X) \
    X(appBackground, AppBackground) X(border, Border) X(brand, Brand) X(brandGlass, BrandGlass) \
    X(brandGlassStrong, BrandGlassStrong) X(brandStroke, BrandStroke) X(brandText, BrandText) \
    X(danger, Danger) X(glass1, Glass1) X(glass2, Glass2) X(glass3, Glass3) \
    X(panelBackground, PanelBackground) X(strokeStandard, StrokeStandard) X(strokeStrong, StrokeStrong) \
    X(strokeSubtle, StrokeSubtle) X(surface, Surface) X(surfaceElevated, SurfaceElevated) \
    X(textPrimary, TextPrimary) X(textSecondary, TextSecondary) X(textTertiary, TextTertiary) \
    X(warning, Warning)
#define BRISOLT_THEME_GETTER(prop, Name) QColor prop() const { return color(QStringLiteral(#Name), m_dark); }
// clang-format on

// The visual vocabulary every window draws with.
//
// Colours are looked up by their design names ("Brand", "TextSecondary", …);
// each exists in a light and a dark variant, and the variant follows
// ColorScheme (the appearance preference; "system" follows the desktop).
//   QML:  color: Theme.textSecondary          (bindings update on a scheme change)
//         color: Theme.colors["Brand"]        (by name, updates too)
//         color: Theme.color("Brand", 0.85)   (by name with an opacity; evaluated
//                                              once, so only where the scheme is fixed)
//   C++:  Theme::shared().color(QStringLiteral("Brand"))
// Fonts: Theme.brand14 … brand40 (Urbanist semibold), ui9 … ui14 (system font,
// callers add a weight), mono11. Sizes are in QML pixels.
// Springs: Theme.brandSpring, brandSpringFast, brandSpringSnappy and the
// button press spring pressSpring, each with `duration` and `easing`.
// Images by name: Theme.image("BrandIcon") gives a URL for an Image source.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ isDark NOTIFY paletteChanged)
    Q_PROPERTY(QColor appBackground READ appBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor border READ border NOTIFY paletteChanged)
    Q_PROPERTY(QColor brand READ brand NOTIFY paletteChanged)
    Q_PROPERTY(QColor brandGlass READ brandGlass NOTIFY paletteChanged)
    Q_PROPERTY(QColor brandGlassStrong READ brandGlassStrong NOTIFY paletteChanged)
    Q_PROPERTY(QColor brandStroke READ brandStroke NOTIFY paletteChanged)
    Q_PROPERTY(QColor brandText READ brandText NOTIFY paletteChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY paletteChanged)
    Q_PROPERTY(QColor glass1 READ glass1 NOTIFY paletteChanged)
    Q_PROPERTY(QColor glass2 READ glass2 NOTIFY paletteChanged)
    Q_PROPERTY(QColor glass3 READ glass3 NOTIFY paletteChanged)
    Q_PROPERTY(QColor panelBackground READ panelBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor strokeStandard READ strokeStandard NOTIFY paletteChanged)
    Q_PROPERTY(QColor strokeStrong READ strokeStrong NOTIFY paletteChanged)
    Q_PROPERTY(QColor strokeSubtle READ strokeSubtle NOTIFY paletteChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY paletteChanged)
    Q_PROPERTY(QColor surfaceElevated READ surfaceElevated NOTIFY paletteChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY paletteChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY paletteChanged)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY paletteChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY paletteChanged)
    // Every named colour by name, for QML lookups that must follow the scheme:
    // Theme.colors["Brand"] (a call to color() is not re-evaluated on change).
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY paletteChanged)
    // The platform's quaternary fill (loading placeholders).
    Q_PROPERTY(QColor quaternaryFill READ quaternaryFill NOTIFY paletteChanged)
    // Colours of control states that none of the named colours can take
    // while staying readable (at least 3:1) on every surface of the scheme:
    // the track of an off switch, an empty check box or slider, an inactive
    // progress dot; the edge of an on switch, a ticked check box or a chosen
    // radio (the brand fill alone is too pale on light surfaces, so light
    // draws it with a darker amber edge; dark draws the edge in the brand
    // colour itself); links in text; the label on a danger-filled button.
    Q_PROPERTY(QColor controlTrackOff READ controlTrackOff NOTIFY paletteChanged)
    Q_PROPERTY(QColor controlOnEdge READ controlOnEdge NOTIFY paletteChanged)
    Q_PROPERTY(QColor link READ link NOTIFY paletteChanged)
    Q_PROPERTY(QColor onDanger READ onDanger NOTIFY paletteChanged)
    // Capsule and tag chips: their text and icons over the brand-tinted fill
    // (the brand colour itself is too pale for text on light surfaces, so
    // light draws it in a dark amber that reads at 4.5:1; dark keeps the
    // brand colour), and the fill of a tag chip drawn over a screenshot.
    Q_PROPERTY(QColor chipText READ chipText NOTIFY paletteChanged)
    Q_PROPERTY(QColor chipOverImage READ chipOverImage NOTIFY paletteChanged)
    // Words in the brand's colour on a surface (counts, eyebrows, text
    // buttons), and status lines that report something working.
    Q_PROPERTY(QColor accentText READ accentText NOTIFY paletteChanged)
    Q_PROPERTY(QColor success READ success NOTIFY paletteChanged)

    Q_PROPERTY(QFont brand14 READ brand14 CONSTANT)
    Q_PROPERTY(QFont brand16 READ brand16 CONSTANT)
    Q_PROPERTY(QFont brand20 READ brand20 CONSTANT)
    Q_PROPERTY(QFont brand28 READ brand28 CONSTANT)
    Q_PROPERTY(QFont brand40 READ brand40 CONSTANT)
    Q_PROPERTY(QFont ui9 READ ui9 CONSTANT)
    Q_PROPERTY(QFont ui9b READ ui9b CONSTANT)
    Q_PROPERTY(QFont ui10 READ ui10 CONSTANT)
    Q_PROPERTY(QFont ui11 READ ui11 CONSTANT)
    Q_PROPERTY(QFont ui12 READ ui12 CONSTANT)
    Q_PROPERTY(QFont ui12b READ ui12b CONSTANT)
    Q_PROPERTY(QFont ui13 READ ui13 CONSTANT)
    Q_PROPERTY(QFont ui14 READ ui14 CONSTANT)
    Q_PROPERTY(QFont mono11 READ mono11 CONSTANT)
    Q_PROPERTY(QString brandFamily READ brandFamily CONSTANT)

    Q_PROPERTY(brisolt::Spring brandSpring READ brandSpring CONSTANT)
    Q_PROPERTY(brisolt::Spring brandSpringFast READ brandSpringFast CONSTANT)
    Q_PROPERTY(brisolt::Spring brandSpringSnappy READ brandSpringSnappy CONSTANT)
    Q_PROPERTY(brisolt::Spring pressSpring READ pressSpring CONSTANT)

public:
    explicit Theme(ColorScheme &scheme, QObject *parent = nullptr);
    ~Theme() override;

    static Theme &shared();
    static Theme *create(QQmlEngine *, QJSEngine *);

    // The 21 design colour names, in alphabetical order.
    static QStringList colorNames();
    // The colour of that name in the current scheme, with `opacity` applied;
    // an unknown name gives an invalid colour (and a warning).
    Q_INVOKABLE QColor color(const QString &name, double opacity = 1.0) const;
    static QColor color(const QString &name, bool dark);

    // qrc URL of a named image ("BrandIcon", "BrisoltBox", "TrayIcon",
    // "ExampleCapsule", "ExamplePersonal", "ExampleTemp", "ExampleScreenshot").
    Q_INVOKABLE static QUrl image(const QString &name);
    static QStringList imageNames();

    bool isDark() const { return m_dark; }
    BRISOLT_THEME_COLORS(BRISOLT_THEME_GETTER)
    QColor quaternaryFill() const;
    QColor controlTrackOff() const { return stateColor(QStringLiteral("ControlTrackOff"), m_dark); }
    QColor controlOnEdge() const { return stateColor(QStringLiteral("ControlOnEdge"), m_dark); }
    QColor link() const { return stateColor(QStringLiteral("Link"), m_dark); }
    QColor onDanger() const { return stateColor(QStringLiteral("OnDanger"), m_dark); }
    QColor chipText() const { return stateColor(QStringLiteral("ChipText"), m_dark); }
    QColor chipOverImage() const { return stateColor(QStringLiteral("ChipOverImage"), m_dark); }
    QColor accentText() const { return stateColor(QStringLiteral("AccentText"), m_dark); }
    QColor success() const { return stateColor(QStringLiteral("Success"), m_dark); }
    // "ControlTrackOff", "ControlOnEdge", "Link", "OnDanger", "ChipText",
    // "ChipOverImage" in either scheme.
    static QColor stateColor(const QString &name, bool dark);
    // WCAG contrast ratio of `foreground` drawn over `background`; a
    // translucent foreground is blended over the background first, and a
    // translucent background over `backdrop`.
    static double contrast(const QColor &foreground, const QColor &background, const QColor &backdrop = Qt::black);
    QVariantMap colors() const;
    // The scheme as a widget palette, for the few widget dialogs we show.
    QPalette widgetPalette() const;

    static QString brandFamily();
    static QFont brandFont(int pixelSize, QFont::Weight weight = QFont::DemiBold);
    static QFont uiFont(int pixelSize);
    QFont brand14() const { return brandFont(14); }
    QFont brand16() const { return brandFont(16); }
    QFont brand20() const { return brandFont(20); }
    QFont brand28() const { return brandFont(28); }
    QFont brand40() const { return brandFont(40); }
    QFont ui9() const { return uiFont(9); }
    QFont ui9b() const { return uiFont(9); }
    QFont ui10() const { return uiFont(10); }
    QFont ui11() const { return uiFont(11); }
    QFont ui12() const { return uiFont(12); }
    QFont ui12b() const { return uiFont(12); }
    QFont ui13() const { return uiFont(13); }
    QFont ui14() const { return uiFont(14); }
    QFont mono11() const;

    static Spring brandSpring() { return {0.5, 0.85, 0}; }
    static Spring brandSpringFast() { return {0.3, 0.85, 0}; }
    static Spring brandSpringSnappy() { return {0.25, 0.85, 0}; }
    static Spring pressSpring() { return {0.2, 0.825, 0}; }

    // Registers the bundled Urbanist faces once; true when the family is
    // available afterwards.
    static bool registerFonts();

Q_SIGNALS:
    void paletteChanged();

private:
    ColorScheme &m_scheme;
    bool m_dark = true;
};
#undef BRISOLT_THEME_GETTER

} // namespace brisolt
