#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QSvgRenderer>
#include <memory>

namespace brisolt {

// A platform symbol drawn in one colour, the way a glyph of the symbol font
// would be: `size` is the point size of the font it stands in for, and the
// item is that many pixels square unless given another size.
//   SymbolIcon { name: "xmark"; size: 11; color: Theme.textTertiary }
class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
public:
    explicit SymbolIcon(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal size() const { return m_size; }
    void setSize(qreal size);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void nameChanged();
    void colorChanged();
    void sizeChanged();

private:
    void reload();

    QString m_name;
    QColor m_color = Qt::black;
    qreal m_size = 16;
    std::unique_ptr<QSvgRenderer> m_renderer;
};

} // namespace brisolt
