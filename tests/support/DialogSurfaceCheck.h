#pragma once

#include "design/Theme.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace brisolt::test {

// Whether an open popup (a dialog, an alert, a sheet) stands on the theme's
// opaque surface as drawn: a pixel just inside its top edge, where no content
// reaches, shows the surface colour itself rather than the window behind it
// blended in. Poll it with QTRY_VERIFY, since the popup fades in.
inline bool showsOpaqueSurface(QQuickWindow *window, QObject *popup)
{
    auto *background = popup ? popup->property("background").value<QQuickItem *>() : nullptr;
    if (!window || !background || background->width() < 8)
        return false;
    const QImage shot = window->grabWindow();
    const QPointF inside = background->mapToScene(QPointF(background->width() / 2, 4)) * shot.devicePixelRatio();
    const QColor seen = shot.pixelColor(inside.toPoint());
    const QColor surface = Theme::shared().surface();
    return qAbs(seen.red() - surface.red()) <= 2 && qAbs(seen.green() - surface.green()) <= 2 && qAbs(seen.blue() - surface.blue()) <= 2;
}

} // namespace brisolt::test
