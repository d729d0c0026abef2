/*
 * Measures how much of a drawn screen's text comes back in a recognised reading. Drawn and read
 * words both go through normalisedWord, and tokens splits a reading into those normalised words.
 * scoreWords matches drawn words against the reading as a multiset. scoreRows looks for
 * neighbouring table cells read in order on one line, through phraseOn. scoreFigures first lets
 * exact reads use up the reading's words, then matches each unread figure by editDistance against
 * a leftover word near where it was drawn. No function keeps state between calls.
 */
#include "RecognitionScore.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace brisolt::test {

namespace {

bool counts(const QString &normalised)
{
    // The length is taken after normalising: "A" and "|" fall out, "ok" and "42" count, and a word
    // made only of punctuation is empty and fails too.
    return normalised.size() >= 2;
}

QStringList tokens(const QString &text)
{
    // Splits on any run of whitespace. Words that normalise to nothing, such as "--", are dropped.
    // One-character words stay, so phraseOn can step over them; callers that want only counting
    // words filter with counts.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList out;
    for (const QString &t : text.split(space, Qt::SkipEmptyParts)) {
        const QString n = normalisedWord(t);
        if (!n.isEmpty())
            out << n;
    }
    return out;
}

bool phraseOn(const QStringList &line, const QStringList &phrase)
{
    // Every place where the phrase's first word appears is tried, so an early false start does not
    // hide a later match. Example: line ["total", "|", "42"] and phrase ["total", "42"] match from
    // start 0, with the "|" stepped over.
    for (qsizetype start = 0; start < line.size(); ++start) {
        if (line.at(start) != phrase.first())
            continue;
        qsizetype j = start + 1, k = 1;
        while (k < phrase.size() && j < line.size()) {
            // The match is tested before the skip, so a one-character phrase word still has to be
            // read in its place.
            if (line.at(j) == phrase.at(k)) {
                ++k;
                ++j;
            } else if (line.at(j).size() == 1) {
                // A one-character token between phrase words, such as a grid line read as "|" or
                // "l", is passed over. Any other mismatch abandons this start.
                ++j;
            } else {
                break;
            }
        }
        if (k == phrase.size())
            return true;
    }
    return false;
}

} // namespace

QString normalisedWord(const QString &word)
{
    // Only the ends are trimmed, so "(09:32)," becomes "09:32" while inner punctuation stays. Case
    // folding then makes "Invoice" and "INVOICE" equal. A word made only of punctuation comes back
    // empty.
    qsizetype first = 0, last = word.size();
    while (first < last && word.at(first).isPunct())
        ++first;
    while (last > first && word.at(last - 1).isPunct())
        --last;
    return word.mid(first, last - first).toCaseFolded();
}

WordScore scoreWords(const DrawnScreen &screen, const QString &recognised)
{
    // Counts each read word, so a word read once can stand for only one drawn copy. Example: drawn
    // "the the" and read "the" gives drawn 2, found 1, share 0.5, and the second "the" goes to
    // missed.
    QHash<QString, int> available;
    for (const QString &t : tokens(recognised))
        ++available[t];
    WordScore score;
    for (const DrawnLine &line : screen.lines) {
        for (const DrawnWord &word : line.words) {
            const QString n = normalisedWord(word.text);
            if (!counts(n))
                continue;
            ++score.drawn;
            // For a word that was never read, operator[] adds a zero entry, which sends the drawn
            // word to missed.
            int &left = available[n];
            if (left > 0) {
                --left;
                ++score.found;
            } else {
                score.missed << word;
            }
        }
    }
    // A screen with no counting words scores 1.0 rather than dividing by zero.
    score.share = score.drawn == 0 ? 1.0 : double(score.found) / score.drawn;
    return score;
}

double wordShare(const DrawnScreen &screen, const QString &recognised)
{
    return scoreWords(screen, recognised).share;
}

RowScore scoreRows(const DrawnScreen &screen, const QString &recognised)
{
    QList<QStringList> lines;
    // Blank lines are dropped here because only whether some line holds the pair matters, not
    // which line it is.
    for (const QString &line : recognised.split(QLatin1Char('\n'))) {
        const QStringList t = tokens(line);
        if (!t.isEmpty())
            lines << t;
    }
    RowScore score;
    for (const DrawnLine &row : screen.lines) {
        if (!row.tableRow)
            continue;
        // The words of each cell, in the order the cells were drawn.
        QList<QStringList> cells;
        int current = -1;
        for (const DrawnWord &word : row.words) {
            // A new cell starts whenever the cell number changes between consecutive words. Words
            // of one cell that are drawn apart therefore form two groups.
            if (word.cell != current) {
                cells.append(QStringList());
                current = word.cell;
            }
            const QString n = normalisedWord(word.text);
            // Words that normalise to nothing are left out, so a cell of only punctuation is empty
            // and its pairs are skipped below.
            if (!n.isEmpty())
                cells.last() << n;
        }
        for (qsizetype i = 0; i + 1 < cells.size(); ++i) {
            const QStringList phrase = cells.at(i) + cells.at(i + 1);
            // phraseOn reads the phrase's first word, so pairs with an empty side must not reach
            // it; such pairs are not counted in pairs either.
            if (cells.at(i).isEmpty() || cells.at(i + 1).isEmpty())
                continue;
            ++score.pairs;
            // A pair is found once, however many recognised lines hold it.
            for (const QStringList &line : std::as_const(lines)) {
                if (phraseOn(line, phrase)) {
                    ++score.found;
                    break;
                }
            }
        }
    }
    score.share = score.pairs == 0 ? 1.0 : double(score.found) / score.pairs;
    return score;
}

double rowShare(const DrawnScreen &screen, const QString &recognised)
{
    return scoreRows(screen, recognised).share;
}

int editDistance(const QString &a, const QString &b, int most)
{
    // Each edit changes the length by at most one, so a length gap over `most` needs more than
    // `most` edits. Example: "1234" against "12" with most 1 returns 2 without building any row.
    if (std::abs(a.size() - b.size()) > most)
        return most + 1;
    // Two rolling rows of the edit table, each b.size() + 1 wide; row 0 is the cost of building
    // each prefix of b from nothing.
    QList<int> previous(b.size() + 1), current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        int best = current[0];
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // The three options are taking a character out, putting one in, or replacing it, where
            // replacing costs 0 when the characters match. Example: "42" against "47" ends at 1.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            best = std::min(best, current[j]);
        }
        // A row's smallest value never falls in later rows, so once every cell exceeds `most`, the
        // answer can only be `most` + 1.
        if (best > most)
            return most + 1;
        std::swap(previous, current);
    }
    // With the early exits, every result above `most` is reported as exactly `most` + 1.
    return std::min(previous[b.size()], most + 1);
}

namespace {

bool holdsDigit(const QString &word)
{
    return std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isDigit(); });
}

// The reading's lines, as the words that count.
struct ReadLines {
    QList<QStringList> lines;
    // Where each word is: the lines holding it.
    QHash<QString, QList<int>> where;

    explicit ReadLines(const QString &recognised)
    {
        // Blank reading lines are kept as empty lists, so a line index here is the line's number
        // in the reading, and r + 1 or r - 1 in scoreFigures names a real neighbour.
        for (const QString &line : recognised.split(QLatin1Char('\n'))) {
            QStringList words;
            for (const QString &t : tokens(line)) {
                if (counts(t))
                    words << t;
            }
            // A word read twice on one line lists that line twice, and both entries count toward
            // the limit of three in linesOf.
            for (const QString &w : std::as_const(words))
                where[w] << int(lines.size());
            lines << words;
        }
    }
};

// The lines a found word was read on; a word read on many lines (a "the")
// says little about where, so a rarer one near it is preferred.
QList<int> linesOf(const ReadLines &read, const QList<QString> &nearestFirst)
{
    // Example: with before = ["the", "invoice"], where "the" is on nine lines and "invoice" on
    // one, invoice's line is returned although "the" lies nearer.
    for (const QString &w : nearestFirst) {
        const QList<int> lines = read.where.value(w);
        if (!lines.isEmpty() && lines.size() <= 3)
            return lines;
    }
    // When every candidate is too common, the nearest word's lines are used anyway. An empty
    // neighbour list yields no lines.
    return nearestFirst.isEmpty() ? QList<int>() : read.where.value(nearestFirst.first());
}

} // namespace

FigureScore scoreFigures(const DrawnScreen &screen, const QString &recognised)
{
    const ReadLines read(recognised);
    // Each word read as often as the truth needs it accounts for a truth
    // word; what is left over may stand for a changed figure.
    QHash<QString, int> spare;
    // Every counting word of the reading, as a multiset.
    for (const QStringList &line : read.lines) {
        for (const QString &w : line)
            ++spare[w];
    }
    struct Word {
        QString text;
        bool figure = false;
        bool found = false;
    };
    QList<QList<Word>> truth;
    for (const DrawnLine &line : screen.lines) {
        QList<Word> words;
        for (const DrawnWord &word : line.words) {
            const QString n = normalisedWord(word.text);
            if (!counts(n))
                continue;
            // All exact matches on the whole screen take their share of spare before any changed
            // figure is matched. A leftover is therefore a read word that no truth word used
            // anywhere.
            int &left = spare[n];
            words.append({n, holdsDigit(n), left > 0});
            if (left > 0)
                --left;
        }
        truth << words;
    }

    FigureScore score;
    for (qsizetype l = 0; l < truth.size(); ++l) {
        const QList<Word> &line = truth.at(l);
        for (qsizetype k = 0; k < line.size(); ++k) {
            if (!line.at(k).figure)
                continue;
            // Figures read exactly count toward figures only. An unread figure ends up either
            // changed or missing.
            ++score.figures;
            if (line.at(k).found)
                continue;
            // Where on the reading to look: beside a neighbour read on its own
            // line, else between the lines read before and after it.
            QSet<int> near;
            QList<QString> before, after;
            // Neighbours are gathered nearest first on each side, which is the order linesOf
            // expects.
            for (qsizetype j = k - 1; j >= 0; --j) {
                if (line.at(j).found)
                    before << line.at(j).text;
            }
            for (qsizetype j = k + 1; j < line.size(); ++j) {
                if (line.at(j).found)
                    after << line.at(j).text;
            }
            for (const int r : linesOf(read, before) + linesOf(read, after))
                near << r;
            if (near.isEmpty()) {
                before.clear();
                after.clear();
                // The search steps back over drawn lines until one has a found word. That line's
                // words are taken from last to first, so its word nearest to the figure comes
                // first.
                for (qsizetype m = l - 1; m >= 0 && before.isEmpty(); --m) {
                    for (qsizetype j = truth.at(m).size() - 1; j >= 0; --j) {
                        if (truth.at(m).at(j).found)
                            before << truth.at(m).at(j).text;
                    }
                }
                for (qsizetype m = l + 1; m < truth.size() && after.isEmpty(); ++m) {
                    for (const Word &w : truth.at(m)) {
                        if (w.found)
                            after << w.text;
                    }
                }
                // A figure after the previous line's words may have been read on that line or the
                // next one, and one before the next line's words on that line or the one above.
                for (const int r : linesOf(read, before))
                    near << r << r + 1;
                for (const int r : linesOf(read, after))
                    near << r - 1 << r;
            }
            // A candidate may not be a word drawn on the figure's own line, so a misread figure is
            // not matched to a neighbour that merely differs from it by little.
            QSet<QString> ownLine;
            for (const Word &w : line)
                ownLine << w.text;
            const QString &figure = line.at(k).text;
            // Figures of up to three characters allow one edit and longer ones two. Example: drawn
            // "Total 1234" and read "Total 1284" gives near = {0}, "1284" at distance 1, so the
            // change ("1234", "1284") is recorded.
            const int most = figure.size() <= 3 ? 1 : 2;
            QString best;
            int bestDistance = most + 1;
            // Lines are sorted because QSet order is unspecified. Since only a strictly smaller
            // distance replaces `best`, ties go to the earliest line and then its first word, so
            // the result is repeatable.
            QList<int> lines(near.cbegin(), near.cend());
            std::sort(lines.begin(), lines.end());
            for (const int r : std::as_const(lines)) {
                // r + 1 and r - 1 can step past either end of the reading.
                if (r < 0 || r >= read.lines.size())
                    continue;
                for (const QString &w : read.lines.at(r)) {
                    if (spare.value(w) <= 0 || ownLine.contains(w))
                        continue;
                    const int d = editDistance(figure, w, most);
                    // A distance of 0 would be the figure itself, and exact reads were already
                    // used up above.
                    if (d >= 1 && d < bestDistance) {
                        best = w;
                        bestDistance = d;
                    }
                }
            }
            if (bestDistance <= most) {
                // The chosen word is used up, so one read word accounts for at most one changed
                // figure.
                --spare[best];
                ++score.changed;
                score.changes.append({figure, best});
            } else {
                ++score.missing;
            }
        }
    }
    return score;
}

int inventedWords(const QString &recognised)
{
    const QStringList read = tokens(recognised);
    // Single-character tokens are excluded by counts, matching what scoreWords leaves out.
    return int(std::count_if(read.cbegin(), read.cend(), counts));
}

} // namespace brisolt::test
