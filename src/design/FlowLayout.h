#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace brisolt {

// Rows of chips, left to right, wrapping when the next one would pass the
// width. Every piece keeps its ideal size: a piece wider than the width sits
// alone at the start of its row, unshrunk. Rows are top-aligned and as tall as
// their tallest piece; `spacing` lies between neighbours and between rows, never
// at the edges.
namespace Flow {

// The size the rows need for pieces of these ideal sizes; no width means one row.
QSizeF sizeThatFits(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal spacing);
// The top-left corner of each piece inside `bounds`, wrapping at its width.
QList<QPointF> place(const QRectF &bounds, const QList<QSizeF> &sizes, qreal spacing);

} // namespace Flow

// The same in QML: places its visible children at their implicit sizes.
// Without a width of its own it is one row; given one (anchors, a binding),
// its implicit height is what the wrapped rows need.
//   FlowLayout { width: parent.width; spacing: 6; Repeater { model: tags; TagChip {} } }
class FlowLayoutItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(FlowLayout)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    explicit FlowLayoutItem(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;
    void updatePolish() override;

private:
    QList<QQuickItem *> pieces() const;
    void watch(QQuickItem *child);

    qreal m_spacing = 6;
};

} // namespace brisolt
