// The page's preparation for the engine alone (PageLayout::ink, then
// PageLayout::blocks of what it made): for each picture, the processor time
// it takes, user and system apart, and a digest of what it made (the
// picture, the lines sure to be text, the pieces taken out with frames,
// whether the page is one of shapes, the blocks and the usual text height).
// A change meant to keep the readings keeps every digest; the last line
// digests them all. Never fails.
//
// The pictures: seeds 1..N of every kind of drawn screenshot (as the
// recognition bench draws them), the same web pages on a 2x screen, and a
// 4,096 x 8,192 page of a log. Each is prepared --repeat times on each of
// --threads threads at once, as the strips of a burst are.
//
//   bench_ink [--per-kind N] [--repeat N] [--threads N] [--only <name part>]
//             [--save <dir>] [--no-long]
//   --save     writes each picture there as a PNG, to read it through the
//              program (bench_analysis) as well
#include "analysis/PageInk.h"
#include "analysis/PageLayout.h"

#include "DrawnScreens.h"
#include "SyntheticImages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace brisolt;
using namespace brisolt::test;

namespace {

struct Picture {
    QString name;
    QImage grey;
};

struct Times {
    double user = 0, system = 0;
};

Times processTimes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6,
            double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6};
}

QByteArray digestOf(const PageLayout::Ink &ink, const PageLayout::Blocks &blocks)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < ink.image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(ink.image.constScanLine(y)), ink.image.width()));
    const auto rects = [&](const QList<QRect> &list) {
        for (const QRect &r : list) {
            const int v[] = {r.x(), r.y(), r.width(), r.height()};
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(v), sizeof v));
        }
        hash.addData("|");
    };
    rects(ink.certain);
    rects(ink.erased);
    hash.addData(ink.shapes ? "s" : "-");
    for (const PageLayout::Block &b : blocks.blocks) {
        const int v[] = {b.rect.x(), b.rect.y(), b.rect.width(), b.rect.height(), b.row};
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(v), sizeof v));
    }
    hash.addData(QByteArray::number(blocks.textHeight));
    return hash.result().toHex().left(16);
}

int number(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int perKind = number(args, QStringLiteral("--per-kind"), 2);
    const int repeat = number(args, QStringLiteral("--repeat"), 3);
    const int threads = number(args, QStringLiteral("--threads"), 1);
    const qsizetype onlyAt = args.indexOf(QStringLiteral("--only"));
    const QString only = onlyAt >= 0 && onlyAt + 1 < args.size() ? args[onlyAt + 1] : QString();
    const qsizetype saveAt = args.indexOf(QStringLiteral("--save"));
    const QString save = saveAt >= 0 && saveAt + 1 < args.size() ? args[saveAt + 1] : QString();

    std::vector<Picture> pictures;
    const auto add = [&](const QString &name, const QImage &image) {
        if (only.isEmpty() || name.contains(only, Qt::CaseInsensitive))
            pictures.push_back({name, image.convertToFormat(QImage::Format_Grayscale8)});
    };
    for (const ScreenKind kind : allScreenKinds()) {
        for (int seed = 1; seed <= perKind; ++seed) {
            const QString name = QStringLiteral("%1-%2").arg(screenKindName(kind)).arg(seed);
            if (only.isEmpty() || name.contains(only, Qt::CaseInsensitive))
                add(name, drawScreen(kind, quint32(seed)).image);
        }
    }
    for (int seed = 1; seed <= perKind; ++seed) {
        const QString name = QStringLiteral("WebPage2x-%1").arg(seed);
        if (!only.isEmpty() && !name.contains(only, Qt::CaseInsensitive))
            continue;
        ScreenOptions twice;
        twice.screen = QSize(2560, 1440);
        twice.scale = 2;
        add(name, drawScreen(ScreenKind::WebPage, quint32(seed), twice).image);
    }
    if (!args.contains(QStringLiteral("--no-long")))
        add(QStringLiteral("LongPage-4096x8192"), test::denseLogPage({4096, 8192}, QStringLiteral("zanzibar"), {.pitch = 32}));
    if (!save.isEmpty()) {
        QDir().mkpath(save);
        for (const Picture &p : pictures)
            p.grey.save(QDir(save).filePath(p.name + QStringLiteral(".png")));
    }

    std::printf("%d thread(s) at once, %d time(s) each\n", threads, repeat);
    std::printf("%-26s %-11s %9s %9s %9s  %s\n", "picture", "size", "wall ms", "user ms", "sys ms", "digest");
    QCryptographicHash all(QCryptographicHash::Sha1);
    Times total;
    for (const Picture &p : pictures) {
        std::vector<QByteArray> digests(static_cast<size_t>(threads));
        const Times before = processTimes();
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&, t] {
                for (int r = 0; r < repeat; ++r) {
                    const PageLayout::Ink ink = PageLayout::ink(p.grey);
                    digests[size_t(t)] = digestOf(ink, PageLayout::blocks(ink.image));
                }
            });
        }
        for (std::thread &t : running)
            t.join();
        const qint64 ms = wall.elapsed();
        const Times after = processTimes();
        const Times spent{after.user - before.user, after.system - before.system};
        total.user += spent.user;
        total.system += spent.system;
        bool same = true;
        for (const QByteArray &d : digests)
            same = same && d == digests.front();
        all.addData(digests.front());
        const QString size = QStringLiteral("%1x%2").arg(p.grey.width()).arg(p.grey.height());
        std::printf("%-26s %-11s %9lld %9.0f %9.0f  %s%s\n", qPrintable(p.name), qPrintable(size), (long long)ms, spent.user * 1000,
                    spent.system * 1000, digests.front().constData(), same ? "" : " (threads differ)");
        std::fflush(stdout);
    }
    std::printf("%-26s %-11s %9s %9.0f %9.0f  %s\n", "all", "", "", total.user * 1000, total.system * 1000,
                all.result().toHex().left(16).constData());
    return 0;
}
