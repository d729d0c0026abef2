/*
 * Maps enum values, passed as ints from QML, to fixed sizes. Any value outside an enum lands on
 * the default branch or the non-matching side of a comparison. The margin tables come in two
 * forms: QMarginsF for C++ and a QVariantMap for QML.
 */
#include "DesignMetrics.h"

#include <QQmlEngine>

namespace brisolt {

DesignMetrics *DesignMetrics::create(QQmlEngine *, QJSEngine *)
{
    // Each engine gets an instance. Every method is static, so the instance holds no state.
    return new DesignMetrics;
}

double DesignMetrics::panelWidth(int size)
{
    switch (size) {
    case Large: return 800;
    case XLarge: return 880;
    // Medium and any unknown value get 720.
    default: return 720;
    }
}

QMarginsF DesignMetrics::panelInsets(int padding)
{
    switch (padding) {
    // QMarginsF order is left, top, right, bottom; only top and bottom differ between paddings.
    case Compact: return {48, 32, 48, 32};
    case Airy: return {48, 64, 48, 48};
    default: return {48, 48, 48, 32};
    }
}

QMarginsF DesignMetrics::surfaceInsets(int size)
{
    // SurfaceStandard and any unknown value take the larger insets.
    return size == SurfaceMedium ? QMarginsF(18, 12, 18, 12) : QMarginsF(20, 18, 20, 18);
}

static QVariantMap toMap(const QMarginsF &m)
{
    return {{QStringLiteral("left"), m.left()},
            {QStringLiteral("top"), m.top()},
            {QStringLiteral("right"), m.right()},
            {QStringLiteral("bottom"), m.bottom()}};
}

QVariantMap DesignMetrics::panelInsetsMap(int padding)
{
    return toMap(panelInsets(padding));
}

QVariantMap DesignMetrics::surfaceInsetsMap(int size)
{
    return toMap(surfaceInsets(size));
}

double DesignMetrics::surfaceRadius(int size)
{
    return size == SurfaceMedium ? 14 : 18;
}

double DesignMetrics::iconTileSide(int size)
{
    // The clamp keeps out-of-range values on the table: TileLarge gives 44, TileMedium 38,
    // TileSmall 32, negatives 44, and above 2 gives 32.
    return 44 - 6 * qBound(0, size, 2);
}

double DesignMetrics::iconTileRadius(int size)
{
    switch (size) {
    case TileLarge: return 8;
    case TileMedium: return 9;
    // TileSmall and unknown values get 999, more than half of any side iconTileSide returns (at
    // most 44).
    default: return 999;
    }
}

double DesignMetrics::iconTileGlyph(int size)
{
    switch (size) {
    case TileLarge: return 20;
    case TileMedium: return 17;
    default: return 14;
    }
}

double DesignMetrics::heroHeight(int context)
{
    switch (context) {
    case Section: return 200;
    case Empty: return 320;
    default: return 240;
    }
}

double DesignMetrics::heroPillWidth(int context)
{
    return context == Empty ? 88 : 60;
}

double DesignMetrics::heroSpacing(int)
{
    // The context is ignored; every header uses 14.
    return 14;
}

double DesignMetrics::heroClearRadius(int context)
{
    return context == Home ? 80 : 70;
}

double DesignMetrics::heroSoftRadius(int context)
{
    return context == Home ? 220 : 200;
}

} // namespace brisolt
