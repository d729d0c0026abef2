#include "analysis/OriginalReread.h"

#include "analysis/GreyHistogram.h"
#include "analysis/PageLayout.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace brisolt::recognition {

namespace {

// Whether the ink of `crop` is lighter than its ground, from the crop alone:
// its commonest grey is the ground, what stands well off it the ink.
bool lightInk(const QImage &crop)
{
    const GreyHistogram histogram = greyHistogram(crop);
    const int ground = commonestGrey(histogram, 0).first;
    qint64 lighter = 0, darker = 0;
    for (int v = 0; v < 256; ++v) {
        if (v >= ground + 24)
            lighter += histogram[size_t(v)];
        else if (v <= ground - 24)
            darker += histogram[size_t(v)];
    }
    return lighter > darker;
}

// `span` less the sides of a field or a cell at its ends, found within
// `reach` of them: columns that stand off the ground unbroken for most of
// `tall` rows, as no letter of a line shorter than that does. The engine reads
// them as letters ("|", "l", "[") or lets them spoil the letter beside them.
QRect withoutFrameSides(const QImage &source, QRect span, int tall, int reach)
{
    const QImage crop = source.copy(span).convertToFormat(QImage::Format_Grayscale8);
    const int ground = commonestGrey(greyHistogram(crop), 0).first;
    // A run unbroken down the column: a letter inside a field stands clear
    // of its top and bottom edges.
    const auto side = [&](int x) {
        int run = 0, longest = 0;
        for (int y = 0; y < crop.height(); ++y) {
            run = std::abs(crop.constScanLine(y)[x] - ground) >= 24 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest * 10 >= tall * 8;
    };
    int left = 0, right = crop.width() - 1;
    for (int x = std::min(reach, crop.width() / 3); x >= 0; --x) {
        if (side(x)) {
            left = x + 1;
            break;
        }
    }
    for (int x = std::max(crop.width() - 1 - reach, 2 * crop.width() / 3); x < crop.width(); ++x) {
        if (side(x)) {
            right = x - 1;
            break;
        }
    }
    return right - left >= 3 ? QRect(span.left() + left, span.top(), right - left + 1, span.height()) : span;
}

// `crop` with the top and bottom of a frame around its letters (a table
// heading's bevel, which a letter reaching down touches) made its ground:
// rows that stand off the ground across nearly all of it, as no row of
// letters does. Read with them, "Qty" comes back "QO".
void withoutFrameRows(QImage &crop)
{
    const int ground = commonestGrey(greyHistogram(crop), 0).first;
    for (int y = 0; y < crop.height(); ++y) {
        uchar *row = crop.scanLine(y);
        const int off = int(std::count_if(row, row + crop.width(), [&](uchar v) { return std::abs(v - ground) >= 24; }));
        if (off * 10 >= crop.width() * 9)
            std::fill(row, row + crop.width(), uchar(ground));
    }
}

} // namespace

Reread readOriginal(tesseract::TessBaseAPI &api, StripMonitor &monitor, const QImage &source, const QImage &flat, QRect span, double scale,
                    bool sure, int sides)
{
    span &= source.rect();
    if (span.width() < 4 || span.height() < 4)
        return {};
    if (sides > 0)
        span = withoutFrameSides(source, span, sides, 2 * kBlockMargin + 2);
    QImage crop = source.copy(span).convertToFormat(QImage::Format_Grayscale8);
    if (sides > 0)
        withoutFrameRows(crop);
    // Ink is what the preparation kept dark; the rest is ground.
    qint64 inkSum = 0, groundSum = 0, inkCount = 0, groundCount = 0;
    for (int y = 0; y < span.height(); ++y) {
        const uchar *s = crop.constScanLine(y);
        const uchar *f = flat.constScanLine(span.top() + y) + span.left();
        for (int x = 0; x < span.width(); ++x) {
            if (f[x] < PageLayout::inkBelow) {
                inkSum += s[x];
                ++inkCount;
            } else {
                groundSum += s[x];
                ++groundCount;
            }
        }
    }
    // Where the preparation kept nothing (it took the letters with a
    // frame), the crop tells which is which.
    if (inkCount == 0 || groundCount == 0 ? lightInk(crop) : inkSum * groundCount > groundSum * inkCount)
        crop.invertPixels();
    if (scale != 1)
        crop = crop.scaled((QSizeF(crop.size()) * scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    api.SetImage(crop.constBits(), crop.width(), crop.height(), 1, static_cast<int>(crop.bytesPerLine()));
    api.SetSourceResolution(96);
    if (api.Recognize(&monitor) != 0 || monitor.deadline_exceeded())
        return {};
    Reread kept;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return {};
    do {
        std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
        const QString text = word ? QString::fromUtf8(word.get()).trimmed() : QString();
        const float confidence = it->Confidence(tesseract::RIL_WORD);
        if (!text.isEmpty() && confidence >= leastConfidence(text, sure)) {
            kept.words << text;
            kept.letters += sureLetters(text, confidence);
        }
    } while (it->Next(tesseract::RIL_WORD));
    return kept;
}

QString keptWords(const QList<ReadWord> &words, const std::function<Reread(QRect)> &original)
{
    QStringList kept;
    for (qsizetype i = 0; i < words.size();) {
        if (!words[i].doubted) {
            if (words[i].kept)
                kept << words[i].text;
            ++i;
            continue;
        }
        QRect span = words[i].box;
        while (++i < words.size() && words[i].doubted)
            span |= words[i].box;
        kept += original(span).words;
    }
    return kept.join(QLatin1Char(' '));
}

bool onLine(const QRect &piece, const QRect &line)
{
    const int overlap = std::min(piece.bottom(), line.bottom()) - std::max(piece.top(), line.top()) + 1;
    // A piece fused to a value's first letter touches the rest of the
    // value; the label before the field stands further off.
    const int gap = std::max(3, line.height() / 2);
    return overlap * 10 >= std::min(piece.height(), line.height()) * 6 && piece.height() * 2 <= line.height() * 5
        && piece.left() <= line.right() + gap && piece.right() >= line.left() - gap;
}

QList<QRect> piecesInLines(QList<QRect> pieces)
{
    std::sort(pieces.begin(), pieces.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    QList<QRect> lines;
    for (const QRect &piece : pieces) {
        const auto joined = std::find_if(lines.begin(), lines.end(), [&](const QRect &line) {
            const int overlap = std::min(piece.bottom(), line.bottom()) - std::max(piece.top(), line.top()) + 1;
            return overlap * 10 >= std::min(piece.height(), line.height()) * 6 && piece.left() - line.right() <= 2 * piece.height();
        });
        if (joined != lines.end())
            *joined |= piece;
        else
            lines.append(piece);
    }
    return lines;
}

} // namespace brisolt::recognition
