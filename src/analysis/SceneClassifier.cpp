#include "analysis/SceneClassifier.h"

#include "analysis/AnalysisPool.h"
#include "analysis/StopCheck.h"
#include "platform/ImageLoader.h"
#include "platform/WhiteGround.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFutureInterface>
#include <QtConcurrent>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <mutex>

namespace brisolt {

namespace {

float clamp01(double v)
{
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

struct Statistics {
    double lightShare = 0;         // near-white pixels
    double darkShare = 0;          // near-black pixels
    double colourfulShare = 0;     // clearly saturated pixels
    double colourfulFlatShare = 0; // saturated pixels inside uniform areas (bars, fills)
    double flatShare = 0;          // pixels equal to their right and lower neighbours
    double edgeShare = 0;          // pixels with a strong step in brightness
    int colourBins = 0;            // distinct colours (4 bits a channel) covering a visible share
    double textness = 0;           // how much the rows look like lines of text
};

int luma(QRgb c)
{
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

double saturation(QRgb c)
{
    const int mx = std::max({qRed(c), qGreen(c), qBlue(c)});
    const int mn = std::min({qRed(c), qGreen(c), qBlue(c)});
    return mx == 0 ? 0.0 : double(mx - mn) / mx;
}

// Text shows up as bands of rows full of small strokes, a few to a few dozen
// pixels high, separated by quieter rows. Bars and boxes give either one tall
// band or rows with only a handful of steps. A dense page (a log in a small
// monospace font) can leave no quiet row between its lines: a tall band is
// still text when nearly every row of it is crowded with strokes, which no
// drawing's outlines are. Read at full resolution, where lines stay apart.
double textLikeness(const QImage &gray)
{
    const int w = gray.width();
    const int h = gray.height();
    if (w < 2 || h < 2)
        return 0;
    const int minSteps = std::max(6, w / 60);
    const int crowdedSteps = std::max(24, w / 12);
    std::vector<int> steps(size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        const uchar *line = gray.constScanLine(y);
        int n = 0;
        for (int x = 1; x < w; ++x) {
            if (std::abs(int(line[x]) - int(line[x - 1])) > 60)
                ++n;
        }
        steps[size_t(y)] = n;
    }
    const int tallest = std::max(40, h / 12);
    double bands = 0;
    int bandRows = 0;
    int y = 0;
    while (y < h) {
        if (steps[size_t(y)] < minSteps) {
            ++y;
            continue;
        }
        const int start = y;
        qint64 total = 0;
        while (y < h && steps[size_t(y)] >= minSteps)
            total += steps[size_t(y++)];
        const int height = y - start;
        if (height >= 2 && height <= tallest) {
            bands += 1;
            bandRows += height;
        } else if (height > tallest && total / height >= crowdedSteps) {
            // Lines run together: count them by a small line's height.
            bands += height / 16.0;
            bandRows += height;
        }
    }
    if (bands == 0)
        return 0;
    const double bandScore = std::min(1.0, bands / 5.0);
    const double coverage = std::min(1.0, double(bandRows) / h / 0.15);
    return bandScore * coverage;
}

// What is transparent is measured on white, as the user sees it: dropping the
// alpha would leave a dark page, and dark text on it gone.
QImage opaque(const QImage &image)
{
    return image.hasAlphaChannel() ? onWhiteGround(image) : image;
}

// The turns of the pictures measured through classify(). A burst of pages
// labelled side by side had one measured on every analysis thread beside
// the strips being read: up to eight of 75 MB at once. A measure waits for
// its turn where it was asked for, so that no analysis thread waits and the
// strips keep every thread; at most measuredAtOnce are out at once.
class MeasureTurns {
public:
    // Finished once this measure may run.
    static QFuture<void> take()
    {
        MeasureTurns &turns = shared();
        QFutureInterface<void> turn;
        turn.reportStarted();
        std::lock_guard lock(turns.m_mutex);
        if (turns.m_running < SceneClassifier::measuredAtOnce) {
            ++turns.m_running;
            turn.reportFinished();
        } else {
            turns.m_waiting.push_back(turn);
        }
        return turn.future();
    }

    // The measure that waited longest takes this one's turn. A measure
    // dropped from the pool at quit gives its turn back to no one.
    static void giveBack()
    {
        MeasureTurns &turns = shared();
        QFutureInterface<void> next;
        {
            std::lock_guard lock(turns.m_mutex);
            if (turns.m_waiting.empty()) {
                --turns.m_running;
                return;
            }
            next = turns.m_waiting.front();
            turns.m_waiting.pop_front();
        }
        next.reportFinished();
    }

private:
    static MeasureTurns &shared()
    {
        // Never destroyed: a measure may end on a pool thread as the program ends.
        static MeasureTurns *turns = new MeasureTurns;
        return *turns;
    }

    std::mutex m_mutex;
    int m_running = 0;
    std::deque<QFutureInterface<void>> m_waiting;
};

Statistics measure(const QImage &source)
{
    // Nearest-neighbour downscaling keeps the hard edges of text and controls.
    QImage img = opaque(source.width() > 640 ? source.scaledToWidth(640, Qt::FastTransformation) : source);
    img = img.convertToFormat(QImage::Format_RGB32);
    Statistics s;
    const int w = img.width();
    const int h = img.height();
    if (w < 2 || h < 2)
        return s;
    std::vector<int> bins(4096, 0);
    long light = 0, dark = 0, colourful = 0, colourfulFlat = 0, flat = 0, edges = 0;
    const long total = long(w) * h;
    for (int y = 0; y < h; ++y) {
        StopCheck::here();
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        const auto *below = reinterpret_cast<const QRgb *>(img.constScanLine(std::min(y + 1, h - 1)));
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            const int l = luma(c);
            if (l > 200)
                ++light;
            else if (l < 70)
                ++dark;
            const bool saturated = saturation(c) > 0.35 && std::max({qRed(c), qGreen(c), qBlue(c)}) > 60;
            if (saturated)
                ++colourful;
            ++bins[((qRed(c) >> 4) << 8) | ((qGreen(c) >> 4) << 4) | (qBlue(c) >> 4)];
            const QRgb right = line[std::min(x + 1, w - 1)];
            const QRgb down = below[x];
            if (right == c && down == c) {
                ++flat;
                if (saturated)
                    ++colourfulFlat;
            }
            if (std::abs(luma(right) - l) > 48 || std::abs(luma(down) - l) > 48)
                ++edges;
        }
    }
    s.lightShare = double(light) / total;
    s.darkShare = double(dark) / total;
    s.colourfulShare = double(colourful) / total;
    s.colourfulFlatShare = double(colourfulFlat) / total;
    s.flatShare = double(flat) / total;
    s.edgeShare = double(edges) / total;
    const long visible = std::max(1L, total / 2000);
    s.colourBins = int(std::count_if(bins.begin(), bins.end(), [&](int n) { return n >= visible; }));
    // Small text needs its own pixels; a page larger than 4K is read at 4K width.
    const QImage gray = opaque(source.width() > 3840 ? source.scaledToWidth(3840, Qt::SmoothTransformation) : source)
                            .convertToFormat(QImage::Format_Grayscale8);
    s.textness = textLikeness(gray);
    return s;
}

} // namespace

QList<SceneClassifier::Classification> SceneClassifier::scoreImage(const QImage &image)
{
    if (image.isNull())
        return {};
    const Statistics s = measure(image);
    const double manyColours = clamp01((s.colourBins - 120) / 500.0);
    const double grainy = clamp01((0.6 - s.flatShare) / 0.4);
    const double photo = manyColours * grainy;
    const double synthetic = 1.0 - photo;
    const double lightBackground = clamp01((s.lightShare - 0.3) / 0.4);
    const double darkBackground = clamp01((s.darkShare - 0.3) / 0.4);
    const double text = s.textness * synthetic;
    const double fills = clamp01(s.colourfulFlatShare / 0.12);

    QList<Classification> labels = {
        {QStringLiteral("document"), clamp01(text * lightBackground * (1.0 - fills) * 0.95)},
        {QStringLiteral("text"), clamp01(text * 0.8)},
        {QStringLiteral("code"), clamp01(text * darkBackground * (0.75 + 0.2 * clamp01(s.colourfulShare / 0.02)))},
        {QStringLiteral("terminal"), clamp01(text * darkBackground * (0.85 - 0.4 * clamp01(s.colourfulShare / 0.02)))},
        {QStringLiteral("chart"), clamp01(fills * synthetic * (0.5 + 0.45 * lightBackground) * (1.0 - 0.5 * s.textness))},
        {QStringLiteral("diagram"),
         clamp01(lightBackground * clamp01(s.edgeShare / 0.01) * (1.0 - s.textness) * (1.0 - fills) * synthetic * 0.7)},
        {QStringLiteral("photo"), clamp01(photo * 0.95)},
        {QStringLiteral("illustration"),
         clamp01(clamp01((s.colourBins - 12) / 80.0) * clamp01(s.flatShare / 0.6) * (1.0 - s.textness) * synthetic * 0.6)},
        {QStringLiteral("screenshot"), clamp01(s.flatShare * synthetic * 0.3)},
    };
    std::stable_sort(labels.begin(), labels.end(),
                     [](const Classification &a, const Classification &b) { return a.confidence > b.confidence; });
    return labels;
}

QList<SceneClassifier::Classification> SceneClassifier::selectLabels(const QList<Classification> &observations)
{
    QList<Classification> kept;
    for (const Classification &c : observations) {
        if (kept.size() == maxLabels)
            break;
        if (c.confidence > minimumConfidence)
            kept.append(c);
    }
    return kept;
}

QList<SceneClassifier::Classification> SceneClassifier::classifyFile(const QString &imagePath)
{
    const QFileInfo info(imagePath);
    if (info.exists() && info.size() > maxFileSize)
        return {};
    // A picture larger than a 4K screen (a full-page capture, a photo) is
    // measured scaled down to that: its shares and lines of text stay what
    // they are. Measured whole, each of the pictures of a burst labelled side
    // by side would hold up to Qt's whole-decode limit, 128 MB, and its
    // copies as large again.
    const QImage image = ImageLoader::loadWithin(imagePath, measuredPixels);
    if (image.isNull())
        return {};
    return selectLabels(scoreImage(image));
}

QCoro::Task<QList<SceneClassifier::Classification>> SceneClassifier::classify(QString imagePath)
{
    // A turn that is free at once is taken at once: the measure is queued
    // on the pool beside the text's reading, as it was asked for.
    QFuture<void> turn = MeasureTurns::take();
    if (!turn.isFinished())
        co_await turn;
    // The size cap is checked by classifyFile before anything is decoded.
    QFuture<QList<Classification>> future = QtConcurrent::run(analysisPool(), [imagePath] {
        QList<Classification> labels;
        // At the program's end the measure is left, and gives no labels:
        // the library that would keep them is closing.
        try {
            const StopCheck stop([] { return AnalysisPool::stopping(); });
            labels = classifyFile(imagePath);
        } catch (const StopCheck::Stopped &) {
        }
        MeasureTurns::giveBack();
        return labels;
    });
    QList<Classification> labels = co_await future;
    co_return labels;
}

} // namespace brisolt
