#include "analysis/StripReading.h"

#include "analysis/LineWords.h"
#include "analysis/OriginalReread.h"
#include "analysis/PageInk.h"
#include "analysis/PageLayout.h"
#include "analysis/RecognitionEngines.h"

#include <QRectF>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace brisolt::recognition {

namespace {

// A page whose lines of text are at most this tall is read at twice its size.
constexpr int kSmallText = 14;
// A screen whose lines are at most this tall (a 1.25x screen's) is read at one
// and a half times: at its own size the engine drops the point of "7.5%" and
// runs "Bill to" together. That costs half as much again, which a page read
// in strips (an article captured whole) cannot spare within its limit.
constexpr int kMiddlingText = 19;
// The size, against the page's own, that a doubted line is read at a second
// time when the first reading of the original was no surer.
constexpr double kOtherSize = 0.75;

} // namespace

BandOutcome readBand(const std::shared_ptr<OCRState> &state, const PageStrip &strip, int index, bool wholePage, bool readAgain,
                     std::chrono::milliseconds limit, QStringList &lines, bool &sureText, QString &failure)
{
    if (runIsOver(state, limit))
        return BandOutcome::timedOut;
    switch (loadEngine(state, limit, failure)) {
    case EngineState::ready: break;
    case EngineState::notNeeded:
    case EngineState::timedOut: return BandOutcome::timedOut;
    case EngineState::failed: return BandOutcome::failed;
    }
    tesseract::TessBaseAPI &api = *threadEngine();
    // Whatever the last run left behind goes, however it ended.
    struct ClearAfter {
        tesseract::TessBaseAPI &api;
        ~ClearAfter() { api.Clear(); }
    } clearAfter{api};
    const PageBand &band = strip.band;
    // The engine reads best what is dark on white with nothing but text in
    // each block it is given; a screenshot is light and dark panels side by
    // side, in tables and columns. Each part of the page is made dark on
    // white, and the page cut into its blocks, here.
    const PageLayout::Ink ink = PageLayout::ink(strip.rows);
    const QImage &flat = ink.image;
    // Shapes in a row (icons, leaves) can stand on one line as letters do:
    // on a picture of many shapes no line is text beyond doubt, and
    // elsewhere only one the engine reads surely.
    sureText = false;
    const PageLayout::Blocks layout = PageLayout::blocks(flat);
    // Nothing laid out as text (a photo's strip, noise): nothing to scale or
    // hand to the engine.
    if (layout.blocks.isEmpty())
        return BandOutcome::read;
    // The engine misreads small text (the dashes of "-rw-r--r--", the cells
    // of a dense table) far less at a larger size.
    const double scale = layout.textHeight <= kSmallText ? 2 : wholePage && layout.textHeight <= kMiddlingText ? 1.5 : 1;
    Pix *pixels = engineImage(flat, scale);
    if (!pixels) {
        failure = QStringLiteral("out of memory");
        return BandOutcome::failed;
    }
    const QRect pixelsRect(0, 0, int(pixGetWidth(pixels)), int(pixGetHeight(pixels)));
    // Doubted words, and lines whose letters the preparation took out with a
    // frame, are read again from the original; then the prepared page goes
    // back, so it is kept until the strip is read. Not on a page larger than
    // a screen: its limit is spent on the page's own text (a long article
    // captured whole), and a second reading would cut it short; the engine
    // reads its own copy of such a strip, held once.
    struct PixAfter {
        Pix *pix;
        ~PixAfter() { pixDestroy(&pix); }
    } kept{pixels};
    const auto setPage = [&] {
        api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        api.SetImage(kept.pix);
        api.SetSourceResolution(96);
    };
    setPage();
    if (!readAgain)
        pixDestroy(&kept.pix);
    // The pieces the preparation took out with frames, once a line read
    // stands over them, or once read on their own.
    std::vector<bool> erasedSeen(size_t(ink.erased.size()), false);

    StripMonitor monitor(*state, index);
    // The lines of the columns of one table, put back together once its last
    // column is read.
    QList<PageLayout::Line> table;
    int tableRow = -1;
    const auto endTable = [&] {
        lines += PageLayout::acrossRows(std::move(table));
        table.clear();
    };
    // The limit has come (the engine's deadline, or the time-out thread's
    // word): what was read by then is handed in, and nothing is read again.
    const auto cutShort = [&] { return monitor.deadline_exceeded() || state->expired(); };
    const auto handIn = [&] {
        endTable();
        return BandOutcome::timedOut;
    };
    for (const PageLayout::Block &block : layout.blocks) {
        if (block.row != tableRow)
            endTable();
        tableRow = block.row;
        const QRect padded = block.rect.adjusted(-kBlockMargin, -kBlockMargin, kBlockMargin, kBlockMargin).intersected(flat.rect());
        const QRect at = QRectF(QPointF(padded.topLeft()) * scale, QSizeF(padded.size()) * scale).toAlignedRect() & pixelsRect;
        api.SetRectangle(at.x(), at.y(), at.width(), at.height());
        const qint64 remaining = limit.count() - state->elapsedMs();
        if (state->over())
            return BandOutcome::timedOut;
        if (remaining <= 0 || state->expired())
            return handIn();
        monitor.set_deadline_msecs(static_cast<int32_t>(std::min<qint64>(remaining, INT32_MAX)));
        const int status = api.Recognize(&monitor);
        // Delivered by someone else, or cancelled at quit: nothing is kept.
        if (state->over())
            return BandOutcome::timedOut;
        // The engine stops at the limit after the word under way, the words
        // after it left empty: the lines it read by then are kept.
        const bool stopped = cutShort();
        if (status != 0 && !stopped) {
            failure = QStringLiteral("recognition failed");
            return BandOutcome::failed;
        }

        // The lines are walked left to right in the order they are stored, which
        // for English is the reading order. The iterator's reading-order calls
        // walk every line's text from the top of the strip again, a cost that
        // grows with the square of the lines in a strip.
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (!it)
            continue;
        QList<std::pair<QRect, QList<ReadWord>>> read;
        bool doubts = false, resetPage = false, lineFound = false;
        // Takes the line under `line` into `read`, unless its strip is
        // another's; false where the engine found no line there.
        const auto takeLine = [&](const tesseract::ResultIterator &line) {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!line.BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                return false;
            const QRect box(QPoint(qRound(left / scale), qRound(top / scale)), QPoint(qRound(right / scale), qRound(bottom / scale)));
            // A line on an overlapping cut is read by both strips; the one
            // that owns its centre keeps it.
            if (!band.owns(band.top + box.top(), band.top + box.bottom()))
                return true;
            read.append({box, wordsOfLine(line, ink.certain, flat, scale)});
            const QList<ReadWord> &words = read.last().second;
            sureText = sureText || (!ink.shapes && std::any_of(words.cbegin(), words.cend(), [](const ReadWord &w) { return w.sureWord; }));
            doubts = doubts || std::any_of(words.cbegin(), words.cend(), [](const ReadWord &w) { return w.doubted; });
            return true;
        };
        do
            lineFound = takeLine(*it) || lineFound;
        while (it->PageIterator::Next(tesseract::RIL_TEXTLINE));
        it.reset();
        // A block of one line the preparation holds as sure text (a bold
        // heading alone in its cell) can come back empty from the engine's
        // own line finding, which then takes it for a picture: it is read
        // again as the single line it is. Lines found but owned by the strip
        // beside are not a block come back empty.
        if (!lineFound && readAgain && !stopped
            && std::any_of(ink.certain.cbegin(), ink.certain.cend(), [&](const QRect &c) { return c.contains(block.rect.center()); })) {
            api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
            api.SetRectangle(at.x(), at.y(), at.width(), at.height());
            const int again = api.Recognize(&monitor);
            api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
            if (state->over())
                return BandOutcome::timedOut;
            std::unique_ptr<tesseract::ResultIterator> line(again == 0 && !cutShort() ? api.GetIterator() : nullptr);
            if (line)
                takeLine(*line);
        }
        for (const auto &[box, words] : read) {
            QString line = keptWords(words, [&, &box = box](QRect span) -> Reread {
                if (!readAgain || cutShort())
                    return {};
                // The whole height of the line, and a little ground around.
                span.setTop(box.top());
                span.setBottom(box.bottom());
                const QRect around = span.adjusted(-kBlockMargin, -kBlockMargin, kBlockMargin, kBlockMargin);
                const Reread again = readOriginal(api, monitor, strip.rows, flat, around, scale);
                // How sure the engine is of a word swings with the size it
                // is read at ("444 KB" in a table's cell: 25 at twice its
                // size, near 90 a little smaller or larger). Where neither
                // reading was sure, a line of the usual height is read once
                // more a size smaller.
                if (!again.words.isEmpty() || span.height() > 2 * layout.textHeight || monitor.deadline_exceeded() || state->over())
                    return again;
                return readOriginal(api, monitor, strip.rows, flat, around, scale * kOtherSize);
            });
            // Letters the preparation took out with a frame (a first letter
            // fused to a field's edge) leave the line short of them: the
            // line is read again from the original, with them, and the
            // reading that holds the more sure text kept.
            QRect span = box;
            for (qsizetype e = 0; e < ink.erased.size(); ++e) {
                const QRect &piece = ink.erased[e];
                if (onLine(piece, box)) {
                    span |= piece;
                    erasedSeen[size_t(e)] = true;
                }
            }
            if (readAgain && !cutShort() && span != box) {
                const Reread again =
                    readOriginal(api, monitor, strip.rows, flat, span.adjusted(-kBlockMargin, -kBlockMargin, kBlockMargin, kBlockMargin),
                                 scale, true, span.height());
                double prepared = 0;
                for (const ReadWord &w : words)
                    prepared += w.kept ? sureLetters(w.text, w.confidence) : 0;
                if (again.letters > prepared)
                    line = again.words.join(QLatin1Char(' '));
                resetPage = true;
            }
            if (state->over())
                return BandOutcome::timedOut;
            if (line.isEmpty())
                continue;
            if (block.row < 0)
                lines.append(line);
            else
                table.append({line, box});
        }
        if (stopped || cutShort())
            return handIn();
        if ((doubts || resetPage) && readAgain)
            setPage();
    }
    endTable();
    // Pieces taken out with frames on no line read: a whole row of headings
    // touching their cells' bevels. Read where they stand near sure text of
    // their size, as words outside sure text are.
    if (readAgain && !ink.shapes) {
        QList<QRect> alone;
        for (qsizetype e = 0; e < ink.erased.size(); ++e) {
            const QRect &piece = ink.erased[e];
            if (!erasedSeen[size_t(e)] && band.owns(band.top + piece.top(), band.top + piece.bottom()))
                alone.append(piece);
        }
        QList<PageLayout::Line> found;
        constexpr qsizetype kMostAlone = 32;
        for (const QRect &piece : piecesInLines(alone).mid(0, kMostAlone)) {
            const QRect near = piece.adjusted(-4 * piece.height(), -4 * piece.height(), 4 * piece.height(), 4 * piece.height());
            if (std::none_of(ink.certain.cbegin(), ink.certain.cend(), [&](const QRect &c) {
                    return c.intersects(near) && c.height() * 3 >= piece.height() && piece.height() <= c.height() * 3;
                }))
                continue;
            const Reread again =
                readOriginal(api, monitor, strip.rows, flat, piece.adjusted(-kBlockMargin, -kBlockMargin, kBlockMargin, kBlockMargin),
                             scale, false, piece.height());
            // At the limit, the lines read are handed in without these.
            if (cutShort() || state->over())
                return BandOutcome::timedOut;
            if (!again.words.isEmpty())
                found.append({again.words.join(QLatin1Char(' ')), piece});
        }
        lines += PageLayout::acrossRows(std::move(found));
    }
    return BandOutcome::read;
}

} // namespace brisolt::recognition
