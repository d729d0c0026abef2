#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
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
// The most pixels a picture is shown at anywhere (the detail sheet's bound):
// one decode of a file makes its picture at this size, or whole when it is
// smaller, and the card, the tiles, the sheet and the scenes' measures all
// take theirs from that one.
constexpr qint64 shownPixels = qint64(1) << 24;

// Every decode runs in a process of its own (brisolt-heif-decoder, beside
// the program), which the program's end (ImageLimits::stopAll) ends at once:
// libheif cannot be asked to cut one short, and a phone's photo takes seconds
// of it. A file asked for again while its decode is under way waits for that
// decode rather than starting another, and the decode makes what each of
// them asked for by the time the picture was decoded. The pictures made at
// shownPixels are kept for the next view, the most recent few.

// The primary picture, upright, scaled down (never up) so that its longer
// side is at most maxPixelSize (when above 0). Null when the file cannot be
// read, when the picture has more than maxPixels, and once the program is
// ending.
QImage load(const QString &path, int maxPixelSize);

// The primary picture whole and upright in 8-bit grey, what is transparent
// in it on white: for text recognition. Null as for load(). The one made
// by prepareGrey() is handed out once.
QImage loadGrey(const QString &path);

// Decodes the grey picture ahead of the reading that will ask for it, so
// that the reading's time goes to reading: it is kept until loadGrey() takes
// it (or more recent pictures push it out).
void prepareGrey(const QString &path);

// The primary picture's width and height as seen, the container's rotation
// applied; nothing when the file cannot be read.
std::optional<QSize> size(const QString &path);

// For tests: how many decodes have started since the program did, and a
// call made on each decode's thread just before it starts (none: go at once).
int decodesStarted();
void setDecodeGate(std::function<void()> gate);

} // namespace brisolt::HeifReader
