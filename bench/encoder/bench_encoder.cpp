// Prints how long the sentence encoder takes (run by bench/scale/run.sh). Never fails.
//   bench_encoder   loading the model, then one encode of a 10-piece query and
//                   of a 150-piece page (the model reads its first 128),
//                   best and median of 30 runs each; then the embedder made
//                   ready as the program's start makes it
#include "analysis/SentenceEmbedder.h"
#include "analysis/SentenceEncoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace brisolt;

namespace {

// Grows a text of screenshot words until it has at least `pieces` pieces.
QString textOf(const SentenceEncoder &encoder, int pieces)
{
    static const QStringList words = {"invoice", "total",    "due",  "payment", "terminal", "build", "error",
                                      "weather", "forecast", "rain", "receipt", "coffee",   "latte", "commit",
                                      "crash",   "settings", "page", "monthly", "revenue",  "report"};
    QString text;
    for (int i = 0; int(encoder.tokenize(text).size()) < pieces; ++i)
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + words[i % words.size()];
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    const SentenceEncoder encoder(SentenceEncoder::defaultModelFile());
    if (!encoder.isLoaded()) {
        std::printf("no sentence encoder at %s\n", qPrintable(SentenceEncoder::defaultModelFile()));
        return 0;
    }
    std::printf("load: %.1f ms\n", double(timer.nsecsElapsed()) / 1e6);

    for (int pieces : {10, 150}) {
        const QString text = textOf(encoder, pieces);
        std::vector<double> ms;
        for (int run = 0; run < 30; ++run) {
            timer.restart();
            const std::vector<float> v = encoder.encode(text);
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("encode, %zu pieces: best %.2f ms, median %.2f ms\n", encoder.tokenize(text).size(), ms.front(), ms[ms.size() / 2]);
    }

    timer.restart();
    const std::clock_t processor = std::clock();
    const SentenceEmbedder embedder(SentenceEncoder::defaultModelFile());
    std::printf("embedder ready (model and reference mean): %.1f ms, %.1f ms of processor time\n", double(timer.nsecsElapsed()) / 1e6,
                double(std::clock() - processor) * 1000.0 / CLOCKS_PER_SEC);
    return 0;
}
