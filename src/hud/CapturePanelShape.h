#pragma once

#include <QList>
#include <QRectF>
#include <QRegion>
#include <QTransform>

class QQuickItem;

namespace brisolt {

// The part of the capture panel's window that shows something: the cards and
// whatever menu or popover is open. Clicks outside it go to the window below.
struct PanelShape {
    QRectF rect;
    qreal radius = 0;
    QTransform toWindow;
};

// Union of the shapes, rounded corners and rotations included.
QRegion panelRegion(const QList<PanelShape> &shapes);

// The shapes under `root`: every visible item that declares
// `shapesWindow: true` (with its own `radius`, if it has one), and every open
// popup of the window's overlay.
QList<PanelShape> panelShapes(QQuickItem *root);

} // namespace brisolt
