#include "RecognitionScore.h"

#include <QHash>
#include <QRegularExpression>

namespace brisolt::test {

namespace {

bool counts(const QString &normalised)
{
    return normalised.size() >= 2;
}

QStringList tokens(const QString &text)
{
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
    for (qsizetype start = 0; start < line.size(); ++start) {
        if (line.at(start) != phrase.first())
            continue;
        qsizetype j = start + 1, k = 1;
        while (k < phrase.size() && j < line.size()) {
            if (line.at(j) == phrase.at(k)) {
                ++k;
                ++j;
            } else if (line.at(j).size() == 1) {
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
    qsizetype first = 0, last = word.size();
    while (first < last && word.at(first).isPunct())
        ++first;
    while (last > first && word.at(last - 1).isPunct())
        --last;
    return word.mid(first, last - first).toCaseFolded();
}

WordScore scoreWords(const DrawnScreen &screen, const QString &recognised)
{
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
            int &left = available[n];
            if (left > 0) {
                --left;
                ++score.found;
            } else {
                score.missed << word;
            }
        }
    }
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
            if (word.cell != current) {
                cells.append(QStringList());
                current = word.cell;
            }
            const QString n = normalisedWord(word.text);
            if (!n.isEmpty())
                cells.last() << n;
        }
        for (qsizetype i = 0; i + 1 < cells.size(); ++i) {
            const QStringList phrase = cells.at(i) + cells.at(i + 1);
            if (cells.at(i).isEmpty() || cells.at(i + 1).isEmpty())
                continue;
            ++score.pairs;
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

int inventedWords(const QString &recognised)
{
    const QStringList read = tokens(recognised);
    return int(std::count_if(read.cbegin(), read.cend(), counts));
}

} // namespace brisolt::test
