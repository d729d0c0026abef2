/*
 * Derives the window's clickable region from the Qt Quick items on show. panelShapes walks the
 * tree from the root, skipping hidden or fully transparent items; panelRegion maps each shape's
 * rounded rectangle through its transform into window coordinates and unions the results.
 */
#include "hud/CapturePanelShape.h"

#include <QPainterPath>
#include <QQuickItem>

namespace brisolt {

QRegion panelRegion(const QList<PanelShape> &shapes)
{
    QRegion region;
    for (const PanelShape &shape : shapes) {
        QPainterPath path;
        path.addRoundedRect(shape.rect, shape.radius, shape.radius);
        region |= QRegion(path.toFillPolygon(shape.toWindow).toPolygon(), Qt::WindingFill);
    }
    return region;
}

namespace {

bool shows(const QQuickItem *item)
{
    return item->isVisible() && item->opacity() > 0;
}

void collect(QQuickItem *item, QList<PanelShape> &shapes)
{
    if (!shows(item))
        return;
    // An overlay's children are open popups: each visible one with a size counts as a square
    // shape, and nothing inside it is searched.
    const bool overlay = item->inherits("QQuickOverlay");
    if (item->property("shapesWindow").toBool()) {
        bool ok = false;
        const qreal radius = item->property("radius").toReal(&ok);
        shapes.append({item->boundingRect(), ok ? radius : 0, item->itemTransform(nullptr, nullptr)});
        return;
    }
    for (QQuickItem *child : item->childItems()) {
        if (overlay && shows(child) && child->width() > 0 && child->height() > 0)
            shapes.append({child->boundingRect(), 0, child->itemTransform(nullptr, nullptr)});
        else if (!overlay)
            collect(child, shapes);
    }
}

} // namespace

QList<PanelShape> panelShapes(QQuickItem *root)
{
    QList<PanelShape> shapes;
    if (root)
        collect(root, shapes);
    return shapes;
}

} // namespace brisolt
