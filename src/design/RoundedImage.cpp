/*
 * Paints a qrc picture into a rounded-rectangle clip with QPainter, with an optional outline drawn
 * inset. Each setter ignores an unchanged value; otherwise it emits its signal and calls update(),
 * so paint() runs again. paint() decodes the picture afresh at the item's size in device pixels
 * through render(), centres it in the frame, then strokes the outline.
 */
#include "RoundedImage.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace brisolt {

RoundedImage::RoundedImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    // Smooths the item's own edges as the scene graph draws it.
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    update();
}

void RoundedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void RoundedImage::setFill(Fill fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    Q_EMIT fillChanged();
    update();
}

void RoundedImage::setStrokeColor(const QColor &color)
{
    if (m_strokeColor == color)
        return;
    m_strokeColor = color;
    // Colour and width share strokeChanged, so both stroke properties refresh together.
    Q_EMIT strokeChanged();
    update();
}

void RoundedImage::setStrokeWidth(qreal width)
{
    if (qFuzzyCompare(m_strokeWidth, width))
        return;
    m_strokeWidth = width;
    Q_EMIT strokeChanged();
    update();
}

QImage RoundedImage::render(const QSize &pixels) const
{
    // Only our own bundled pictures are drawn here (qrc), never a path from data.
    if (m_source.scheme() != QLatin1String("qrc") || pixels.isEmpty())
        return {};
    // "qrc:/a/b.png" has path "/a/b.png", which becomes the resource path ":/a/b.png".
    QImageReader reader(QLatin1Char(':') + m_source.path());
    const QSize natural = reader.size();
    // For a 400×300 picture into 200×200 pixels, Crop yields 266×200 and Fit yields 200×150.
    // Stretch, or an unknown natural size, yields exactly 200×200.
    if (m_fill != Stretch && natural.isValid() && !natural.isEmpty())
        reader.setScaledSize(natural.scaled(pixels, m_fill == Crop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio));
    else
        reader.setScaledSize(pixels);
    return reader.read();
}

void RoundedImage::paint(QPainter *painter)
{
    const QRectF frame(0, 0, width(), height());
    // With no window yet, the picture is decoded at ratio 1.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QImage image = render((frame.size() * dpr).toSize());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(frame, m_radius, m_radius);
    painter->save();
    painter->setClipPath(clip);
    if (!image.isNull()) {
        // Crop and Fit: centre the picture on the frame.
        const QSizeF shown = QSizeF(image.size()) / dpr;
        const QRectF target(frame.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
        painter->drawImage(target, image);
    }
    // Restoring drops the clip, so the outline is not cut by it.
    painter->restore();
    if (m_strokeWidth > 0 && m_strokeColor.alpha() > 0) {
        // Drawn inside the shape, as the outline of a card is.
        const qreal half = m_strokeWidth / 2;
        painter->setPen(QPen(m_strokeColor, m_strokeWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(frame.adjusted(half, half, -half, -half), m_radius - half, m_radius - half);
    }
}

} // namespace brisolt
