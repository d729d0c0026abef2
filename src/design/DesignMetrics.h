#pragma once

#include <QMarginsF>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace brisolt {

// Size tables of the first-run components and the brand header, in one place
// so views and tests read the same numbers.
//   GlassPanel { size: DesignMetrics.Large; padding: DesignMetrics.Standard }
class DesignMetrics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum PanelSize { Medium, Large, XLarge };
    Q_ENUM(PanelSize)
    enum PanelPadding { Compact, Standard, Airy };
    Q_ENUM(PanelPadding)
    enum SurfaceSize { SurfaceStandard, SurfaceMedium };
    Q_ENUM(SurfaceSize)
    enum IconTileSize { TileLarge, TileMedium, TileSmall };
    Q_ENUM(IconTileSize)
    enum HeroContext { Section, Empty, Home };
    Q_ENUM(HeroContext)

    static DesignMetrics *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE static double panelWidth(int size);
    // Insets of the panel's content: left/right 48, top and bottom by padding.
    static QMarginsF panelInsets(int padding);
    static QMarginsF surfaceInsets(int size);
    // The same insets for QML: {left, top, right, bottom}.
    Q_INVOKABLE static QVariantMap panelInsetsMap(int padding);
    Q_INVOKABLE static QVariantMap surfaceInsetsMap(int size);
    Q_INVOKABLE static double surfaceRadius(int size);
    Q_INVOKABLE static double iconTileSide(int size);
    Q_INVOKABLE static double iconTileRadius(int size);
    Q_INVOKABLE static double iconTileGlyph(int size);

    Q_INVOKABLE static double heroHeight(int context);
    Q_INVOKABLE static double heroPillWidth(int context);
    Q_INVOKABLE static double heroSpacing(int context);
    Q_INVOKABLE static double heroClearRadius(int context);
    Q_INVOKABLE static double heroSoftRadius(int context);
};

} // namespace brisolt
