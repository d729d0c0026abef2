/*
 * Flattens an image onto an opaque white canvas so that transparent areas read as white, and makes
 * a greyscale copy from that result.
 */
#include "platform/WhiteGround.h"

#include <QPainter>

namespace brisolt {

QImage onWhiteGround(const QImage &image)
{
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return {};
    flat.fill(Qt::white);
    QPainter painter(&flat);
    // Pixel for pixel, whatever device pixel ratio the source was given.
    painter.drawImage(QRectF(flat.rect()), image, QRectF(image.rect()));
    painter.end();
    return flat;
}

QImage greyOnWhiteGround(const QImage &image)
{
    // Without alpha there is nothing to composite, so the image converts to greyscale directly.
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    const QImage flat = onWhiteGround(image);
    return flat.isNull() ? QImage() : flat.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace brisolt
