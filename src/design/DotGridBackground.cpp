#include "DotGridBackground.h"

#include "platform/Date.h"

#include <QPainter>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

namespace brisolt {

namespace {
constexpr int kFrameMs = 1000 / 30;
// Out of sight, a slow tick only notices when it scrolls back into view.
constexpr int kWatchMs = 250;
} // namespace

double DotGridBackground::opacityAt(double d, double band, double outer, double clearRadius, double softRadius, double breath)
{
    double a = d - clearRadius;
    if (band > 1)
        a /= band;
    a = std::clamp(a, 0.0, 1.0);
    const double fadeIn = (3 - 2 * a) * a * a;
    double b = d - softRadius;
    if (outer > 1)
        b /= outer;
    b = std::max(b, 0.0);
    const double fadeOut = std::max(0.0, 1 - b * b);
    return fadeOut * fadeIn * 0.14 * breath;
}

std::vector<DotGridBackground::Dot> DotGridBackground::dots(double w, double h, double t, const Params &p)
{
    std::vector<Dot> result;
    if (p.spacing <= 0 || w <= 0 || h <= 0)
        return result;
    const double breath = 0.85 + 0.15 * std::sin(0.35 * t);
    const double sway = std::sin(0.18 * t);
    const double cx = w * 0.5 + 4 * sway;
    const double cy = h * 0.5;
    const int columns = int(w / p.spacing) + 2;
    const int rows = int(h / p.spacing) + 2;
    const double band = p.softRadius - p.clearRadius;
    const double outer = std::max(w, h) * 0.5 - p.softRadius;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const double x = i * p.spacing;
            const double y = j * p.spacing;
            const double d = std::hypot(x - cx, y - cy);
            const double opacity = opacityAt(d, band, outer, p.clearRadius, p.softRadius, breath);
            if (opacity > 0.001)
                result.push_back({QPointF(x, y), opacity});
        }
    }
    return result;
}

DotGridBackground::DotGridBackground(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_now([] { return Date::now().secondsSinceReferenceDate; })
{
    setAntialiasing(true);
    m_frameTimer.setInterval(kFrameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &DotGridBackground::frame);
    // Made with a parent already in a window, no scene change follows.
    watchWindow(window());
}

void DotGridBackground::watchWindow(QQuickWindow *window)
{
    disconnect(m_windowVisibility);
    if (window)
        m_windowVisibility = connect(window, &QWindow::visibilityChanged, this, [this] { updateAnimating(); });
    updateAnimating();
}

void DotGridBackground::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange)
        watchWindow(value.window);
    else if (change == ItemVisibleHasChanged)
        updateAnimating();
}

void DotGridBackground::updateAnimating()
{
    // A hidden or minimised window still runs its timers; the frames would
    // be drawn for nobody.
    const QQuickWindow *w = window();
    const bool seen = isVisible() && w && w->isVisible() && w->visibility() != QWindow::Minimized;
    if (seen && !m_frameTimer.isActive()) {
        m_frameTimer.start();
        update();
    } else if (!seen) {
        m_frameTimer.stop();
    }
}

void DotGridBackground::frame()
{
    if (!onScreen()) {
        m_frameTimer.setInterval(kWatchMs);
        return;
    }
    m_frameTimer.setInterval(kFrameMs);
    // A clock held still (as tests hold it) moves no dot: the frame drawn
    // last still stands, and the window can come to rest.
    if (m_now() == m_paintedAt)
        return;
    update();
}

bool DotGridBackground::onScreen() const
{
    const QQuickWindow *w = window();
    if (!w || width() <= 0 || height() <= 0)
        return false;
    QRectF seen = mapRectToScene(QRectF(0, 0, width(), height())) & QRectF(0, 0, w->width(), w->height());
    for (const QQuickItem *up = parentItem(); up && !seen.isEmpty(); up = up->parentItem()) {
        if (up->clip())
            seen &= up->mapRectToScene(up->clipRect());
    }
    return !seen.isEmpty();
}

void DotGridBackground::setSpacing(qreal v)
{
    if (v == m_params.spacing)
        return;
    m_params.spacing = v;
    update();
    Q_EMIT geometryParamsChanged();
}

void DotGridBackground::setClearRadius(qreal v)
{
    if (v == m_params.clearRadius)
        return;
    m_params.clearRadius = v;
    update();
    Q_EMIT geometryParamsChanged();
}

void DotGridBackground::setSoftRadius(qreal v)
{
    if (v == m_params.softRadius)
        return;
    m_params.softRadius = v;
    update();
    Q_EMIT geometryParamsChanged();
}

void DotGridBackground::setColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    update();
    Q_EMIT colorChanged();
}

void DotGridBackground::setTimeSource(std::function<double()> now)
{
    m_now = std::move(now);
    update();
}

const QImage &DotGridBackground::dotImage(qreal scale)
{
    if (m_dot.isNull() || m_dot.devicePixelRatio() != scale || m_dotColor != m_color) {
        const int side = std::max(1, int(std::ceil(2 * scale)));
        m_dot = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        m_dot.setDevicePixelRatio(scale);
        m_dot.fill(Qt::transparent);
        m_dotColor = m_color;
        QPainter p(&m_dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(0, 0, 2, 2));
    }
    return m_dot;
}

void DotGridBackground::paint(QPainter *painter)
{
    m_paintedAt = m_now();
    const std::vector<Dot> frame = dots(width(), height(), m_paintedAt, m_params);
    const qreal scale = painter->deviceTransform().m11();
    if (scale != std::round(scale)) {
        // At a fractional scale the dots fall between pixels, where only a
        // traced circle spreads over them as it should.
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        QColor c = m_color;
        const double baseAlpha = c.alphaF();
        for (const Dot &dot : frame) {
            c.setAlphaF(float(baseAlpha * dot.opacity));
            painter->setBrush(c);
            painter->drawEllipse(QRectF(dot.centre.x() - 1, dot.centre.y() - 1, 2, 2));
        }
        return;
    }
    // Several hundred dots thirty times a second, on the GUI thread: tracing
    // each as an antialiased circle took a few milliseconds a frame, so at a
    // whole scale each is one picture of a dot stamped at its opacity.
    const QImage &dot = dotImage(scale);
    const qreal opacity = painter->opacity();
    for (const Dot &d : frame) {
        painter->setOpacity(opacity * d.opacity);
        painter->drawImage(QPointF(d.centre.x() - 1, d.centre.y() - 1), dot);
    }
    painter->setOpacity(opacity);
}

} // namespace brisolt
