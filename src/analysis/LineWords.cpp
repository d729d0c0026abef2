#include "analysis/LineWords.h"

#include "analysis/PageInk.h"
#include "analysis/PageLayout.h"
#include "analysis/StopCheck.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace brisolt::recognition {

namespace {

// A word outside the lines that are text beyond doubt (an icon, a shape
// that looks like a letter) is kept only when the engine is this sure of it;
// one inside them, unless the engine is as unsure as it is of noise.
constexpr float kLeastDoubtfulConfidence = 65;
constexpr float kLeastConfidence = 40;
// The engine is unsure of a path or a line of code for its punctuation, not
// for its letters: such a word is kept as a word of sure text is, and on a
// line of sure text whatever the engine's doubt.
constexpr float kLeastCodeConfidence = 10;
// A word of sure text the engine doubts for where it put a space, not for
// its letters: each of them read at least this surely.
constexpr float kLeastLetterConfidence = 85;

// A path, an address or a piece of code (`/dev/nvme0n1p2`,
// `csv.DictReader(handle)`): letters and digits joined by the marks of names,
// most of it letters and digits.
bool looksLikeCode(QString word)
{
    static const QString joints = QStringLiteral("/._-()[]{}<>=:;@$~#%+*&,\"'");
    // A word with a stop or a comma after it is a word of a sentence.
    while (word.size() > 1 && QStringLiteral(".,;:").contains(word.back()))
        word.chop(1);
    int letters = 0, marks = 0;
    for (const QChar c : word) {
        if (c.isLetterOrNumber())
            ++letters;
        else if (joints.contains(c))
            ++marks;
        else
            return false;
    }
    return letters >= 3 && marks >= 1 && letters * 2 >= int(word.size());
}

// Whether the ink under `box` of the prepared page is a lone mark as wide as
// it is tall and the same on its left as on its right: a stop, as a bitmap
// terminal font draws it (a small cross reaching below the line), which the
// engine reads as a comma. A comma's tail turns to one side.
bool evenStop(const QImage &flat, const QRect &box)
{
    const QRect around = box.adjusted(-2, -2, 2, 2) & flat.rect();
    const int w = around.width(), h = around.height();
    if (w < 3 || h < 3 || w > 64 || h > 64 || w > 4 * h || h > 4 * w)
        return false;
    std::vector<uchar> ink(size_t(w * h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *s = flat.constScanLine(around.top() + y) + around.left();
        for (int x = 0; x < w; ++x)
            ink[size_t(y * w + x)] = s[x] < PageLayout::inkBelow;
    }
    // A few dozen pixels of a line already read: finished whatever the run's limit.
    const StopCheck never([] { return false; });
    const PageLayout::Parts parts = PageLayout::connectedParts(ink, w, h);
    if (parts.sizes.empty())
        return false;
    // The largest piece of ink there.
    const auto largest = int32_t(std::max_element(parts.sizes.cbegin(), parts.sizes.cend()) - parts.sizes.cbegin());
    const PageLayout::Box &mark = parts.boxes[size_t(largest)];
    // Cut off by the crop: part of something larger than a stop.
    if (mark.left == 0 || mark.top == 0 || mark.right == w - 1 || mark.bottom == h - 1)
        return false;
    if (mark.width() < 3 || mark.height() > mark.width() + 1)
        return false;
    for (int y = mark.top; y <= mark.bottom; ++y) {
        for (int x = mark.left; x <= mark.right; ++x) {
            if ((parts.label[size_t(y * w + x)] == largest) != (parts.label[size_t(y * w + mark.left + mark.right - x)] == largest))
                return false;
        }
    }
    return true;
}

// Whether the ink in `cell` of the prepared page, a monospaced line's
// cell, is an underscore: a stroke across most of it, in the lower part of
// the line and ending within a little of the cell (an underline runs on
// under the letters beside it), with nothing above.
bool underscoreIn(const QImage &flat, const QRect &cell)
{
    const QRect inside = cell & flat.rect();
    if (inside.width() < 3 || inside.height() < 6 || inside != cell)
        return false;
    const int reach = std::max(1, inside.width() / 4);
    bool stroke = false;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uchar *row = flat.constScanLine(y);
        int run = 0, longest = 0, ink = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const bool dark = row[x] < PageLayout::inkBelow;
            ink += dark;
            run = dark ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (ink == 0)
            continue;
        if ((y - inside.top()) * 5 < inside.height() * 3)
            return false;
        if (longest * 5 < inside.width() * 3)
            continue;
        // How far the stroke runs on past the cell either side.
        int left = inside.left(), right = inside.right();
        while (left > 0 && left > inside.left() - reach - 1 && row[left - 1] < PageLayout::inkBelow)
            --left;
        while (right + 1 < flat.width() && right < inside.right() + reach + 1 && row[right + 1] < PageLayout::inkBelow)
            ++right;
        if (inside.left() - left > reach || right - inside.right() > reach)
            return false;
        stroke = true;
    }
    return stroke;
}

// On a line of a monospaced font (a terminal's, a page's code) every
// letter stands in a cell of the same width, and a space is a cell left
// empty. The engine puts a space beside a narrow mark alone in its cell
// ("tar .gz", "onboarding. json", "DictReader(handle) )"): two words that
// stand in neighbouring cells there are one. `steps` are the distances
// between the middles of neighbouring letters within the line's words,
// most of them the same in such a font; fewer than eight tell nothing.
void joinNeighbouringCells(QList<ReadWord> &read, std::vector<double> steps, const QImage &flat, double scale)
{
    constexpr size_t kFewestSteps = 8;
    if (steps.size() < kFewestSteps)
        return;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    const double cell = steps[steps.size() / 2];
    const auto even = std::count_if(steps.cbegin(), steps.cend(), [&](double step) { return std::abs(step - cell) <= cell * 0.15; });
    if (cell <= 0 || size_t(even) * 5 < steps.size() * 4)
        return;
    // How many cells apart the letters either side of the space after
    // `i` stand, and whether they are letters or digits both. Only a space
    // beside a mark is joined: the middles the engine gives its letters are
    // too evenly spread to tell a proportional font's narrow space between
    // two words ("Forgot your", 1.27 cells apart) from none.
    const auto apart = [&](qsizetype i) { return (read[i + 1].firstMiddle - read[i].lastMiddle) / cell; };
    const auto betweenLetters = [&](qsizetype i) {
        return !read[i].text.isEmpty() && read[i].text.back().isLetterOrNumber() && !read[i + 1].text.isEmpty()
            && read[i + 1].text.front().isLetterOrNumber();
    };
    // A word of sure text the engine doubts only for where it put a space
    // ("rows" and "_report.py" at 0, each letter at 96 or more) is as sure
    // as its letters once the space goes.
    const auto firm = [](const ReadWord &w) { return w.kept || (w.doubted && w.letterConfidence >= kLeastLetterConfidence); };
    for (qsizetype i = 0; i + 1 < read.size();) {
        ReadWord &word = read[i];
        const ReadWord &next = read[i + 1];
        const bool sure = firm(word) && firm(next);
        // The one cell between them holds a stroke along its foot, which
        // the engine took for a space ("config item").
        const bool underscore = sure && std::abs(apart(i) - 2) <= 0.25
            && underscoreIn(flat,
                            QRect(QPoint(int((word.lastMiddle + cell / 2) / scale), std::min(word.box.top(), next.box.top())),
                                  QPoint(int((next.firstMiddle - cell / 2) / scale), std::max(word.box.bottom(), next.box.bottom()))));
        if (underscore)
            word.text += QLatin1Char('_');
        if (underscore || (sure && !betweenLetters(i) && apart(i) <= 1.3)) {
            word.text += next.text;
            word.kept = true;
            word.doubted = false;
            word.box |= next.box;
            word.confidence = std::min(word.confidence, next.confidence);
            word.sureWord = word.sureWord && next.sureWord;
            word.lastMiddle = next.lastMiddle;
            read.removeAt(i + 1);
        } else {
            ++i;
        }
    }
}

} // namespace

float leastConfidence(const QString &text, bool sure)
{
    const bool code = looksLikeCode(text);
    return sure ? (code ? kLeastCodeConfidence : kLeastConfidence) : (code ? kLeastConfidence : kLeastDoubtfulConfidence);
}

QList<ReadWord> wordsOfLine(const tesseract::LTRResultIterator &line, const QList<QRect> &certain, const QImage &flat, double scale)
{
    QList<ReadWord> read;
    std::vector<double> steps;
    tesseract::LTRResultIterator words = line;
    do {
        std::unique_ptr<char[]> word(words.GetUTF8Text(tesseract::RIL_WORD));
        if (!word)
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        words.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
        const QRect box(QPoint(qRound(left / scale), qRound(top / scale)), QPoint(qRound(right / scale), qRound(bottom / scale)));
        const bool sure = std::any_of(certain.cbegin(), certain.cend(), [&](const QRect &r) { return r.contains(box.center()); });
        ReadWord w{QString::fromUtf8(word.get()).trimmed(), box, words.Confidence(tesseract::RIL_WORD)};
        if (w.text.isEmpty())
            continue;
        tesseract::LTRResultIterator symbol = words;
        bool first = true, lastWasLetter = false;
        qsizetype commasFrom = 0;
        do {
            // A comma whose ink is a stop is made one; which comma of the
            // word's text this is, counted as they come.
            std::unique_ptr<char[]> glyph(symbol.GetUTF8Text(tesseract::RIL_SYMBOL));
            const qsizetype comma = glyph && qstrcmp(glyph.get(), ",") == 0 ? w.text.indexOf(QLatin1Char(','), commasFrom) : -1;
            commasFrom = comma >= 0 ? comma + 1 : commasFrom;
            int sl = 0, st = 0, sr = 0, sb = 0;
            if (!symbol.BoundingBox(tesseract::RIL_SYMBOL, &sl, &st, &sr, &sb))
                continue;
            if (comma >= 0
                && evenStop(flat, QRect(QPoint(int(sl / scale), int(st / scale)), QPoint(int((sr - 1) / scale), int((sb - 1) / scale)))))
                w.text[comma] = QLatin1Char('.');
            const bool letter = glyph && std::isalpha(static_cast<unsigned char>(glyph[0])) && glyph[1] == 0;
            const double middle = (sl + sr) / 2.0;
            w.letterConfidence = std::min(w.letterConfidence, symbol.Confidence(tesseract::RIL_SYMBOL));
            if (first)
                w.firstMiddle = middle;
            else if (letter && lastWasLetter)
                steps.push_back(middle - w.lastMiddle);
            w.lastMiddle = middle;
            lastWasLetter = letter;
            first = false;
        } while (!symbol.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) && symbol.Next(tesseract::RIL_SYMBOL));
        w.kept = words.Confidence(tesseract::RIL_WORD) >= leastConfidence(w.text, sure);
        w.doubted = !w.kept && sure;
        w.sureWord = sure && words.Confidence(tesseract::RIL_WORD) >= kLeastDoubtfulConfidence
            && std::count_if(w.text.cbegin(), w.text.cend(), [](QChar c) { return c.isLetterOrNumber(); }) >= 2;
        read.append(std::move(w));
    } while (!words.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && words.Next(tesseract::RIL_WORD));
    joinNeighbouringCells(read, std::move(steps), flat, scale);
    return read;
}

double sureLetters(const QString &text, float confidence)
{
    return double(std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); })) * confidence / 100;
}

bool onlyScraps(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    int threes = 0, tokens = 0;
    for (const QString &token : text.split(space, Qt::SkipEmptyParts)) {
        const auto letters = std::count_if(token.cbegin(), token.cend(), [](QChar c) { return c.isLetterOrNumber(); });
        if (letters >= 4)
            return false;
        threes += letters == 3;
        ++tokens;
    }
    return threes < 2 || threes * 2 < tokens;
}

} // namespace brisolt::recognition
