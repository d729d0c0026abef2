#pragma once

// The words of a line as the engine read them, mended where its reading of a
// screen's marks is known to slip, and which of them are kept.

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <tesseract/ltrresultiterator.h>

namespace brisolt::recognition {

// A word of a line as the engine read it, where it lies on the prepared
// page, and whether it is kept as it stands.
struct ReadWord {
    QString text;
    QRect box;
    float confidence = 0;
    bool kept = false;
    // Left out though it lies on a line of sure text: the preparation may
    // have changed its letters (a field's edge fused to its first letter, a
    // focus ring around it).
    bool doubted = false;
    // Letters or digits on a line of sure text, read as surely as a word
    // anywhere is kept.
    bool sureWord = false;
    // Where the middles of its first and last letters lie across the
    // engine's picture.
    double firstMiddle = 0;
    double lastMiddle = 0;
    // How sure the engine is of the least sure of its letters.
    float letterConfidence = 100;
};

// The least confidence a word is kept at: a word inside the lines that are
// text beyond doubt, or a path or piece of code, needs less.
float leastConfidence(const QString &text, bool sure);

// The words of the line under `line`, as the engine read them; those it is
// unsure of in doubtful places not kept.
QList<ReadWord> wordsOfLine(const tesseract::LTRResultIterator &line, const QList<QRect> &certain, const QImage &flat, double scale);

// How much surely read text some words hold: their letters and digits,
// each as sure as the engine is of its word. A reading that lost a letter
// to the preparation, or took a field's edge for one, holds less.
double sureLetters(const QString &text, float confidence);

// A reading of nothing but marks and short scraps ("2 i . ' . > one") on a
// picture with no line of sure text is what the engine makes of shapes: a
// photograph's leaves, a wallpaper's streaks. Some word of four letters or
// digits, or words of three that are not lost among the marks and scraps
// ("Go to bed now"), is what text there is gives at the least. Among a dozen
// scraps of leaves, two of three letters ("< ( es y abe < Faw wt 2 ~") are
// more of the same.
bool onlyScraps(const QString &text);

} // namespace brisolt::recognition
