/*
 * Paints one named symbol from a tinted SVG, centred in the largest square that fits the item. A
 * new name or colour rebuilds the renderer and repaints, while a new size changes only the
 * implicit size, so drawing follows the item's actual width and height.
 */
#include "SymbolIcon.h"

#include "design/Icons.h"

#include <QPainter>

namespace brisolt {

SymbolIcon::SymbolIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(m_size, m_size);
    setAntialiasing(true);
}

void SymbolIcon::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    reload();
    Q_EMIT nameChanged();
}

void SymbolIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    reload();
    Q_EMIT colorChanged();
}

void SymbolIcon::setSize(qreal size)
{
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    Q_EMIT sizeChanged();
}

void SymbolIcon::reload()
{
    m_renderer = m_name.isEmpty() ? nullptr : std::make_unique<QSvgRenderer>(Icons::tintedSvg(m_name, m_color));
    update();
}

void SymbolIcon::paint(QPainter *painter)
{
    // An empty name leaves no renderer, so nothing is drawn.
    if (!m_renderer || !m_renderer->isValid())
        return;
    const qreal side = qMin(width(), height());
    m_renderer->render(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side));
}

} // namespace brisolt
