#pragma once

// Reading a line again from the picture as it was before its preparation,
// where the preparation may have changed or taken out its letters.

#include "analysis/LineWords.h"
#include "analysis/RecognitionRuns.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QStringList>

#include <functional>

#include <tesseract/baseapi.h>

namespace brisolt::recognition {

// Ground kept around a block: the engine finds the lines at its edges better.
inline constexpr int kBlockMargin = 4;

// The words read again from the original picture, and how much sure text
// they hold.
struct Reread {
    QStringList words;
    double letters = 0;
};

// Reads `span` of the strip as it was before its preparation (made dark on
// light where its ink is lighter than its ground), as one line: the words
// the engine is sure of there, as on a line of sure text or, where `sure`
// is false, as anywhere else; less the sides of a frame at least `sides`
// rows tall at its ends. Leaves the engine on that small picture.
Reread readOriginal(tesseract::TessBaseAPI &api, StripMonitor &monitor, const QImage &source, const QImage &flat, QRect span, double scale,
                    bool sure = true, int sides = 0);

// A line's words as kept, each run of doubted words given the reading of
// the original picture under it instead, where that is sure: what the
// preparation changed of a word is then not lost.
QString keptWords(const QList<ReadWord> &words, const std::function<Reread(QRect)> &original);

// Whether a letter-sized piece the preparation took out with a frame stands
// on the line in `line`: level with it, and touching or inside it.
bool onLine(const QRect &piece, const QRect &line);

// The pieces taken out with frames that stand on no line read, in lines of
// their own (a row of headings each touching its cell's bevel): each level
// with the others and no further from its neighbour than it is tall.
QList<QRect> piecesInLines(QList<QRect> pieces);

} // namespace brisolt::recognition
