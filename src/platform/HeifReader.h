#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace brisolt::HeifReader {

// libheif decodes a picture whole, whatever size is wanted of it: the most
// pixels it is asked to. Every phone's full-resolution mode fits (8,064 x
// 6,048; 9,248 x 6,936 at 64 million).
constexpr qint64 maxPixels = qint64(1) << 26;
// What a decode holds at its most, a pixel: the picture in planes of 8-bit
// RGB (and alpha) and, for one not stored in tiles, the frame as decoded
// beside them; measured here, three bytes a pixel for a phone's photo in
// tiles, four and a half for one in a single frame. Besides whatever is
// made from it.
constexpr qint64 decodingBytes = 5;

// The primary picture, upright, scaled down (never up) so that its longer
// side is at most maxPixelSize (when above 0). Null when the file cannot be
// read, and when the picture has more than maxPixels.
QImage load(const QString &path, int maxPixelSize);

// The primary picture whole and upright in 8-bit grey, what is transparent
// in it on white: for text recognition. Null as for load().
QImage loadGrey(const QString &path);

// The primary picture's width and height as seen, the container's rotation
// applied; nothing when the file cannot be read.
std::optional<QSize> size(const QString &path);

} // namespace brisolt::HeifReader
