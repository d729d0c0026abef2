#pragma once

#include <QString>

namespace brisolt {

// Whether an image file holds all of its picture yet, judged by its content:
// a PNG up to its IEND chunk, a JPEG up to its end-of-image marker, a TIFF
// whose directories and every strip or tile they point to lie inside the file,
// a HEIC file that decodes in full. A file cut short by a writer that has not
// finished reads as incomplete; so does a file too short to tell. Content
// that is none of these formats can never become complete: it is taken as it is.
enum class ImageCompleteness {
    Complete,
    Incomplete,
    Unrecognised,
    // Only a decode can tell (HEIC): asked of the file's structure alone.
    Undecided,
};

// How far a judgement goes. The structure (headers, chunk and segment
// lengths, a TIFF's directories) is read in moments, whatever the picture's
// size; a decode takes as long as the picture's pixels.
enum class CompletenessCheck { structure, decode };

// Reads the file; with CompletenessCheck::decode a HEIC is decoded. Safe on
// any thread.
ImageCompleteness imageCompleteness(const QString &path, CompletenessCheck check = CompletenessCheck::decode);

} // namespace brisolt
