#pragma once

#include <QSize>
#include <QString>

#include <optional>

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

// The primary picture's width and height as seen, from its properties: its
// spatial extent, turned by its rotation. Nothing when the boxes do not say,
// or say more than that (a crop), which only a decoder reads right.
std::optional<QSize> heifSeenSize(const QString &path);

} // namespace brisolt
