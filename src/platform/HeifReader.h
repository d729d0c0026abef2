#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace brisolt::HeifReader {

// The primary picture, upright, scaled down (never up) so that its longer
// side is at most maxPixelSize (when above 0). Null when the file cannot be
// read, and when the picture is more than Qt lets its readers decode whole:
// libheif decodes it whole.
QImage load(const QString &path, int maxPixelSize);

// The primary picture's width and height as seen, the container's rotation
// applied; nothing when the file cannot be read.
std::optional<QSize> size(const QString &path);

} // namespace brisolt::HeifReader
