#pragma once

#include <QString>

namespace brisolt {

// Whether an image file holds all of its picture yet, judged by its content:
// a PNG up to its IEND chunk, a JPEG up to its end-of-image marker, a TIFF
// whose directories and every strip or tile they point to lie inside the file,
// a HEIC whose boxes and every item's data they place lie inside the file.
// No picture is decoded: every format is judged from its structure, in
// moments whatever the picture's size. A file cut short by a writer that has not
// finished reads as incomplete; so does a file too short to tell. Content
// that is none of these formats can never become complete: it is taken as it is.
enum class ImageCompleteness {
    Complete,
    Incomplete,
    Unrecognised,
};

// Reads the file. Safe on any thread.
ImageCompleteness imageCompleteness(const QString &path);

} // namespace brisolt
