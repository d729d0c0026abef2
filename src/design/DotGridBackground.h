#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QTimer>
#include <functional>
#include <limits>
#include <vector>

namespace brisolt {

// The breathing field of faint dots behind the brand header, with an empty
// clearing in the middle. Redrawn up to 30 times a second while it can be
// seen: never while it or its window is hidden or minimised, nor while it is
// scrolled or clipped out of sight.
class DotGridBackground : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY geometryParamsChanged)
    Q_PROPERTY(qreal clearRadius READ clearRadius WRITE setClearRadius NOTIFY geometryParamsChanged)
    Q_PROPERTY(qreal softRadius READ softRadius WRITE setSoftRadius NOTIFY geometryParamsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    struct Dot {
        QPointF centre;
        double opacity;
    };
    struct Params {
        double spacing = 14;
        double clearRadius = 70;
        double softRadius = 200;
    };

    // The dots of one frame with opacity above 0.001, for a canvas of
    // `width` × `height` at `t` seconds since 2001-01-01.
    static std::vector<Dot> dots(double width, double height, double t, const Params &params);
    static double opacityAt(double distance, double band, double outer, double clearRadius, double softRadius, double breath);

    explicit DotGridBackground(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_params.spacing; }
    void setSpacing(qreal v);
    qreal clearRadius() const { return m_params.clearRadius; }
    void setClearRadius(qreal v);
    qreal softRadius() const { return m_params.softRadius; }
    void setSoftRadius(qreal v);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);

    // Tests pin the time (then no frame is drawn until it moves); the
    // default is the wall clock.
    void setTimeSource(std::function<double()> secondsSinceReferenceDate);

    void paint(QPainter *painter) override;

    // Whether frames are being drawn now.
    bool isAnimating() const { return m_frameTimer.isActive() && onScreen(); }

Q_SIGNALS:
    void geometryParamsChanged();
    void colorChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void watchWindow(QQuickWindow *window);
    void updateAnimating();
    void frame();
    // Whether some of it lies inside its window and every clipping item
    // around it. Scrolling moves an ancestor and tells this item nothing, so
    // it is asked at each tick.
    bool onScreen() const;

    // One dot at full opacity, drawn at the scale it is painted at; every
    // dot of a frame is a copy of it.
    const QImage &dotImage(qreal scale);

    Params m_params;
    QColor m_color = Qt::white;
    QImage m_dot;
    QColor m_dotColor;
    QTimer m_frameTimer;
    std::function<double()> m_now;
    // The time of the frame drawn last.
    double m_paintedAt = std::numeric_limits<double>::quiet_NaN();
    QMetaObject::Connection m_windowVisibility;
};

} // namespace brisolt
