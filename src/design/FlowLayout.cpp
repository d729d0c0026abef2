/*
 * Flow's two functions are plain geometry that share one wrapping test: sizeThatFits measures and
 * place positions. FlowLayoutItem feeds them its visible children's implicit sizes in
 * updatePolish. From those it sets its implicit width (one row) and its implicit height (rows for
 * its width), then positions and sizes each child. Every change that can move a piece calls
 * polish() rather than laying out at once: spacing, own width, a child added or removed, a child's
 * implicit size or visibility. So a burst of changes costs one pass.
 */
#include "design/FlowLayout.h"

#include <limits>

namespace brisolt {

namespace Flow {

QSizeF sizeThatFits(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal spacing)
{
    // Infinity means the wrap test never passes, so everything stays on one row.
    const qreal available = width.value_or(std::numeric_limits<qreal>::infinity());
    qreal x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QSizeF &size : sizes) {
        // Only a strictly longer row wraps, and never before a row's first piece.
        if (x > 0 && x + size.width() > available) {
            // x still carries the trailing spacing. With widths 40, 50 and 30, spacing 6 and width
            // 100: x is 46, then 102; the 30 wraps, and widest becomes 96.
            widest = std::max(widest, x - spacing);
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    // Without this an empty list would measure −spacing wide.
    if (sizes.isEmpty())
        return {0, 0};
    // The last row is never folded into widest inside the loop, so it is compared here.
    return {std::max(widest, x - spacing), y + rowHeight};
}

QList<QPointF> place(const QRectF &bounds, const QList<QSizeF> &sizes, qreal spacing)
{
    QList<QPointF> positions;
    positions.reserve(sizes.size());
    qreal x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const QSizeF &size : sizes) {
        // This is the same test as sizeThatFits measured from the left edge, so the rows placed
        // match the height measured. Only the left, top and right of bounds are read.
        if (x + size.width() > bounds.right() && x > bounds.left()) {
            x = bounds.left();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        positions.append({x, y});
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return positions;
}

} // namespace Flow

FlowLayoutItem::FlowLayoutItem(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void FlowLayoutItem::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(spacing + 1, m_spacing + 1))
        return;
    m_spacing = spacing;
    polish();
    Q_EMIT spacingChanged();
}

QList<QQuickItem *> FlowLayoutItem::pieces() const
{
    QList<QQuickItem *> shown;
    // Hidden children take no room and keep their last position.
    for (QQuickItem *child : childItems()) {
        if (child->isVisible())
            shown.append(child);
    }
    return shown;
}

void FlowLayoutItem::watch(QQuickItem *child)
{
    // UniqueConnection keeps a child that is added again from doubling its connections.
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void FlowLayoutItem::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // This drops every connection from the child to this item, the three from watch()
        // included.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayoutItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height changes never move a piece, so only a width change relays out.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayoutItem::componentComplete()
{
    QQuickItem::componentComplete();
    polish();
}

void FlowLayoutItem::updatePolish()
{
    const QList<QQuickItem *> items = pieces();
    QList<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QQuickItem *item : items)
        sizes.append({item->implicitWidth(), item->implicitHeight()});

    // One row is the ideal width; the width we were given decides the rows.
    setImplicitWidth(Flow::sizeThatFits(sizes, std::nullopt, m_spacing).width());
    // widthValid() is false until a width is set or bound, and then the height is that of one row.
    const std::optional<qreal> given = widthValid() ? std::optional<qreal>(width()) : std::nullopt;
    setImplicitHeight(Flow::sizeThatFits(sizes, given, m_spacing).height());

    const QList<QPointF> positions =
        Flow::place(QRectF(0, 0, given.value_or(std::numeric_limits<qreal>::infinity()), height()), sizes, m_spacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setPosition(positions[i]);
        // The size is forced as well, so each child is laid out at its implicit size.
        items[i]->setSize(sizes[i]);
    }
}

} // namespace brisolt
