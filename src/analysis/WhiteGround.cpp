#include "analysis/WhiteGround.h"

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

} // namespace brisolt
