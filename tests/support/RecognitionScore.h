#pragma once

#include "DrawnScreens.h"

// How much of a drawn screen a reader's text gives back.
//
// Words are compared case-insensitively, with punctuation stripped from their
// ends only ("09:32", "-rw-r--r--" and "$1,234.50" keep what is inside), as a
// multiset: a word drawn five times must be read five times. Words shorter
// than two characters once stripped are left out on both sides: a lone "A",
// "|" or "-" says little either way.
namespace brisolt::test {

QString normalisedWord(const QString &word);

struct WordScore {
    // Of the drawn words that count, the share found; 1 when none counts.
    double share = 1;
    int drawn = 0;
    int found = 0;
    // Those not found, with where they were drawn.
    QList<DrawnWord> missed;
};
WordScore scoreWords(const DrawnScreen &screen, const QString &recognised);
double wordShare(const DrawnScreen &screen, const QString &recognised);

struct RowScore {
    // Of the neighbouring cell pairs of table rows, the share whose words come
    // back in order on one recognised line; 1 when there are none.
    double share = 1;
    int pairs = 0;
    int found = 0;
};
// Between the two cells' words the line may hold stray single characters
// (a grid line read as "|" or "l"), nothing else.
RowScore scoreRows(const DrawnScreen &screen, const QString &recognised);
double rowShare(const DrawnScreen &screen, const QString &recognised);

// Figures (words holding a digit that count) not read exactly, as read
// instead: "changed" when the reading has, near where the figure is, a word
// one character longer, shorter or as long that differs from it in one
// character (figures up to three characters long) or two, which no word of
// the truth accounts for; "missing" otherwise. Near is on a line of the
// reading that holds a neighbour of the figure found on its own line, or,
// when none of those was read, around the lines holding the nearest words
// found on the lines before and after. A changed figure is worse than a
// missing one: a reader of the text takes it for what was shown.
struct FigureScore {
    int figures = 0;
    int changed = 0;
    int missing = 0;
    // Each changed figure and what was read for it, in the order drawn.
    QList<std::pair<QString, QString>> changes;
};
FigureScore scoreFigures(const DrawnScreen &screen, const QString &recognised);

// Edits (a character put in, taken out or replaced) from one word to the
// other, or `most` + 1 when more than `most` are needed.
int editDistance(const QString &a, const QString &b, int most);

// The words of a reading that count (two characters or more once stripped):
// on a picture without text, each of them is invented.
int inventedWords(const QString &recognised);

} // namespace brisolt::test
