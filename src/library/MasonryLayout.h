#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

namespace brisolt {

// Packs tiles of different heights into equal-width columns: each tile, in
// order, goes to the currently shortest column (the lowest index among equally
// short ones). The real column width is the target or wider, so the columns
// and the gaps between them fill the width exactly.
class MasonryLayout {
public:
    // The height a tile takes at a given width.
    using Measure = std::function<double(qsizetype index, double width)>;

    struct Columns {
        int count = 1;
        double width = 0;
        double offset(int column) const;
        double spacing = 0;
    };

    MasonryLayout(double targetColumnWidth, double spacing)
        : m_target(targetColumnWidth)
        , m_spacing(spacing)
    {
    }

    double targetColumnWidth() const { return m_target; }
    double spacing() const { return m_spacing; }

    // Column geometry for an available width (finite, target + spacing > 0).
    Columns columns(double width) const;
    // The size the packing needs: zero without a positive width (nothing is
    // measured then), else the width itself and the tallest column.
    QSizeF sizeThatFits(std::optional<double> proposedWidth, qsizetype count, const Measure &measure) const;
    // Every tile's frame inside the bounds, in order.
    QList<QRectF> placeSubviews(const QRectF &bounds, qsizetype count, const Measure &measure) const;

private:
    double pack(double width, qsizetype count, const Measure &measure, const QRectF *bounds, QList<QRectF> *frames) const;

    double m_target;
    double m_spacing;
};

} // namespace brisolt
