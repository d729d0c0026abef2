#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace brisolt {

// The one way the program reads image files: HEIC/HEIF through libheif, every
// other format through Qt's readers. Pictures come back upright (EXIF or HEIF
// rotation applied), so recognition, labels, uploads and thumbnails all see
// what the user sees. Safe on any thread.
class ImageLoader {
public:
    // The decoded picture, upright; with maxPixelSize > 0 scaled down (never
    // up) so that its longer side is at most that. Null when the file cannot
    // be read.
    static QImage load(const QString &path, int maxPixelSize = 0);

    // Width and height as stored, read without decoding the pixels; the
    // orientation is not applied.
    static std::optional<QSize> pixelSize(const QString &path);

    // By content, not by name: a HEIC saved as ".png" is still HEIC.
    static bool isHeif(const QString &path);
};

} // namespace brisolt
