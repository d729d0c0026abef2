/*
 * Tests whether a point in the item's coordinates lies inside a rounded rectangle covering the
 * whole item.
 */
#include "RoundedRectMask.h"

#include <algorithm>

namespace brisolt {

bool RoundedRectMask::contains(const QPointF &p) const
{
    if (!m_item)
        return false;
    const qreal w = m_item->width();
    const qreal h = m_item->height();
    if (p.x() < 0 || p.y() < 0 || p.x() > w || p.y() > h)
        return false;
    const qreal r = std::clamp(m_radius, 0.0, std::min(w, h) / 2);
    // Clamping into the rectangle inset by r finds the nearest corner-circle centre; points along
    // the straight edges get distance zero.
    const qreal cx = std::clamp(p.x(), r, w - r);
    const qreal cy = std::clamp(p.y(), r, h - r);
    const qreal dx = p.x() - cx;
    const qreal dy = p.y() - cy;
    return dx * dx + dy * dy <= r * r;
}

} // namespace brisolt
