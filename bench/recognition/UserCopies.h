#pragma once

#include "DrawnScreens.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// Screenshots as users' copies of them reach the program: re-saved as a chat
// program re-sends a picture (scaled down, then JPEG), or photographed off
// the screen with a phone. Each copy is made from the picture and a seed,
// the same every time, and comes with the picture's truth carried over.
namespace brisolt::bench {

struct Form {
    QString name;   // "captured", "jpeg75-0.9", "photo"
    QString family; // "captured", "resaved" or "photo"
    double scale = 1;
    int quality = 0;
};
// As captured, then each copy.
QList<Form> userForms();

// A word whose box is less tall than this in a copy is left out of the
// copy's truth: an 11 px label scaled to 0.75 keeps a 9 px box; below 8 px
// letters are 3 or 4 pixels high and a JPEG's blocks take them apart, for a
// person's eye as for a reader.
constexpr int kLegibleHeight = 8;

struct Copy {
    // The file and its suffix.
    QByteArray bytes;
    QString suffix;
    // The truth in the copy's pixels (no image), and words left out of it
    // for their size.
    test::DrawnScreen screen;
    int dropped = 0;
};
Copy copyOf(const test::DrawnScreen &source, const Form &form, std::uint64_t seed);

} // namespace brisolt::bench
