#pragma once

#include <QString>

namespace brisolt {

// What the boxes of a HEIF file say of how much of it is there, read from the
// boxes alone: no picture is decoded, so a phone's photo of any size is judged
// in moments.
enum class HeifFill {
    // Every top-level box is whole, and every item's data the file's item
    // locations name (each tile of a grid too) lies inside the file.
    whole,
    // A box or an item's data runs past the file's end, or the item
    // locations have not been written yet: a writer may still add them.
    partial,
    // Boxes that no writer finishing its file makes right: a box shorter
    // than its own header, or item locations that cannot be read.
    broken,
};

// `path` is taken to start with a file-type box; it is not checked here.
HeifFill heifFill(const QString &path);

} // namespace brisolt
