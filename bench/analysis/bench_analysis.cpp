// Prints how long text recognition and library search take. Never fails.
//   bench_analysis            OCR of a dense and a sparse 1920x1080 screenshot,
//                             search over 10k and 100k synthetic rows
#include "analysis/Embeddings.h"
#include "analysis/LibrarySearch.h"
#include "analysis/OCRService.h"
#include "analysis/SentenceEmbedder.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

using namespace brisolt;

namespace {

const QStringList vocabulary = {
    "invoice", "payment", "due", "settings", "account", "dashboard", "revenue", "meeting", "calendar", "friday",
    "error", "failed", "login", "password", "search", "results", "project", "design", "review", "deploy",
    "server", "database", "customer", "order", "shipping", "total", "monthly", "report", "chart", "growth",
    "message", "reply", "team", "welcome", "profile", "upload", "download", "file", "folder", "share"};

QString words(QRandomGenerator &rng, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << vocabulary[int(rng.bounded(vocabulary.size()))];
    return out.join(QLatin1Char(' '));
}

QImage screen(bool dense)
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(dense ? 14 : 28);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    QRandomGenerator rng(7);
    const int lines = dense ? 50 : 6;
    for (int i = 0; i < lines; ++i)
        p.drawText(40, 40 + i * (dense ? 20 : 90), words(rng, dense ? 22 : 6));
    return img;
}

void benchOcr(const QTemporaryDir &dir, bool dense)
{
    const QString path = dir.filePath(dense ? "dense.png" : "sparse.png");
    screen(dense).save(path);
    OCRService ocr;
    QElapsedTimer t;
    t.start();
    const QString text = QCoro::waitFor(ocr.extractText(path));
    std::printf("ocr %-6s 1920x1080: %7lld ms, %lld characters\n", dense ? "dense" : "sparse",
                (long long)t.elapsed(), (long long)text.size());
}

void benchSearch(int rows)
{
    QRandomGenerator rng(11);
    const int dims = SentenceEmbedder::shared().dimensions();
    QList<LibrarySearch::Candidate> candidates;
    candidates.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        LibrarySearch::Candidate c;
        c.id = QString::number(i);
        c.ocrText = words(rng, 60);
        c.aiDescription = words(rng, 12);
        c.autoTags = words(rng, 3).split(QLatin1Char(' '));
        EmbeddingVector v(dims);
        for (float &x : v)
            x = float(rng.generateDouble() - 0.5);
        c.embeddingData = embeddingData(v);
        candidates.append(c);
    }
    LibrarySearch search;
    for (const char *query : {"invoice", "monthly revenue report", "zzz"}) {
        QElapsedTimer t;
        t.start();
        const auto first = search.search(candidates, QString::fromLatin1(query));
        const qint64 cold = t.elapsed();
        t.restart();
        search.search(candidates, QString::fromLatin1(query));
        std::printf("search %6d rows \"%s\": %5lld ms first, %5lld ms again, %lld kept\n", rows, query,
                    (long long)cold, (long long)t.elapsed(), (long long)first.size());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    const auto &embedder = SentenceEmbedder::shared();
    std::printf("embedder %s loaded in %lld ms\n", qPrintable(embedder.id()), (long long)t.elapsed());
    benchOcr(dir, false);
    benchOcr(dir, true);
    benchSearch(10000);
    benchSearch(100000);
    return 0;
}
