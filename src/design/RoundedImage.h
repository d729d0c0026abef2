#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>

namespace brisolt {

// A picture clipped to a rounded rectangle, optionally outlined, drawn without
// shader effects so it looks the same on every scene-graph backend.
//   RoundedImage { source: Theme.image("ExampleTemp"); width: 140; height: 105; radius: 14 }
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // Stretch fills the frame exactly; Crop keeps the aspect and cuts the
    // overflow; Fit keeps the aspect and shows the whole picture, centred.
    Q_PROPERTY(Fill fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY strokeChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeChanged)

public:
    enum Fill { Stretch, Crop, Fit };
    Q_ENUM(Fill)

    explicit RoundedImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    Fill fill() const { return m_fill; }
    void setFill(Fill fill);
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor &color);
    qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void radiusChanged();
    void fillChanged();
    void strokeChanged();

private:
    QImage render(const QSize &pixels) const;

    QUrl m_source;
    qreal m_radius = 0;
    Fill m_fill = Stretch;
    QColor m_strokeColor = Qt::transparent;
    qreal m_strokeWidth = 0;
};

} // namespace brisolt
