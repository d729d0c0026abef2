#pragma once

#include <QString>

namespace brisolt {

// Counts and cuts of text go by what the user sees as one character
// (an extended grapheme cluster), never by code units.
qsizetype characterCount(const QString &text);

// The first n characters of text; the whole text when it is shorter.
QString characterPrefix(const QString &text, qsizetype n);

} // namespace brisolt
