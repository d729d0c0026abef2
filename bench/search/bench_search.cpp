// Library search per keystroke at 10,000 and 100,000 screenshots, beside a
// plain LIKE scan over the same rows. Prints goal and figure; never fails.
//   bench_search [rows ...]      (default: 10000 100000)
//   bench_search --library FILE ...  libraries made before (make-library), measured as they are
#include "LibraryMaker.h"

#include "analysis/Embeddings.h"
#include "library/LibrarySearchService.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace brisolt;

namespace {

// Goals printed in the goal column: keystroke to delivered results for every search row, the
// calling thread's time inside one search() call, and resident growth for the idle index.
constexpr double goalMs = 50;
constexpr double guiGoalMs = 16;
constexpr double indexGoalMB = 50;

// What a user types, one keystroke at a time, by kind of keystroke.
struct Kind {
    const char *name;
    QStringList texts;
};
// Timings are stored by text, not by kind, so a text listed under two kinds would pool its figures
// into both; collect() reads them back kind by kind.
const QList<Kind> kinds{
    {"1-2 characters", {"r", "re", "we"}},
    {"3+ characters, one word", {"rec", "rece", "recei", "receip", "receipt", "wea", "zzqx"}},
    {"several words", {"weather forecast", "segmentation fault", "monthly revenue report", "invoice total due"}},
};

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qsizetype(std::min<double>(values.size() - 1, p * (values.size() - 1) + 0.5))];
}

// The second field of statm is resident pages; times the page size, in MB of 10^6 bytes. For
// example, 25000 pages of 4096 bytes give 102.4 MB. An unreadable file or a short line gives 0.
double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// One library's figures. main() streams every field through a pipe in a fixed order on both ends,
// so a new field has to be written and read at the same place.
struct Figures {
    double buildMs = 0;
    double heapMB = 0;
    double spilledMB = 0;
    double residentBeforeMB = 0;
    double residentBuiltMB = 0;
    double residentTypedMB = 0;
    QHash<QString, QList<double>> searchMs; // by text
    QHash<QString, QList<double>> likeMs;
    QHash<QString, qsizetype> found;
    double worstGuiMs = 0;

    // Every round's timings for each of the kind's texts, joined into one list.
    QList<double> searchOf(const Kind &kind) const { return collect(searchMs, kind); }
    QList<double> likeOf(const Kind &kind) const { return collect(likeMs, kind); }
    QList<double> all(const QHash<QString, QList<double>> &by) const
    {
        QList<double> values;
        for (const Kind &kind : kinds)
            values += collect(by, kind);
        return values;
    }
    static QList<double> collect(const QHash<QString, QList<double>> &by, const Kind &kind)
    {
        QList<double> values;
        for (const QString &text : kind.texts)
            values += by.value(text);
        return values;
    }
};

int rowsIn(const QString &databasePath)
{
    int rows = 0;
    {
        // The connection lives in an inner scope so that it and its query are gone before
        // removeDatabase() runs. A failed open or query leaves 0 rows.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(databasePath);
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral(R"(SELECT count(*) FROM "Screenshot")")) && q.next())
            rows = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return rows;
}

Figures measureFile(const QString &databasePath);

// The temporary directory holds the made library only until measureFile() returns. A failed make
// gives all-zero Figures with empty timings.
Figures measure(int rows)
{
    QTemporaryDir dir;
    bench::LibraryMaker maker;
    maker.databasePath = dir.filePath(QStringLiteral("library.sqlite"));
    maker.count = rows;
    std::fprintf(stderr, "making %d rows…\n", rows);
    if (!maker.make())
        return {};
    return measureFile(maker.databasePath);
}

Figures measureFile(const QString &databasePath)
{
    Figures f;
    constexpr int rounds = 5;

    {
        // The sentence embedder's tables belong to the program, not to the index.
        sentenceEmbedding(QStringLiteral("screenshot"));
        f.residentBeforeMB = residentMB();
        LibrarySearchService service(databasePath, nullptr);
        QElapsedTimer t;
        t.start();
        // Build time runs from prepare() until the service is idle again, so work it hands off is
        // counted.
        service.prepare();
        service.waitForIdle();
        f.buildMs = t.nsecsElapsed() / 1e6;
        f.residentBuiltMB = residentMB();
        f.heapMB = service.indexBytes() / 1e6;
        f.spilledMB = service.indexSpilledBytes() / 1e6;

        // Each keystroke: from the call to the delivered ids, with the event loop running.
        for (int round = 0; round < rounds; ++round) {
            for (const Kind &kind : kinds) {
                for (const QString &text : kind.texts) {
                    QEventLoop loop;
                    qsizetype count = 0;
                    // The connection's context is this round's loop, so it ends with the loop.
                    // Otherwise earlier lambdas, still holding references to dead locals, would
                    // fire on later results.
                    QObject::connect(&service, &LibrarySearchService::finished, &loop, [&](quint64, const QList<QUuid> &ids) {
                        count = ids.size();
                        loop.quit();
                    });
                    QElapsedTimer k;
                    k.start();
                    service.search(text, SidebarSelection::all(), {});
                    // Read as soon as search() returns, before the loop runs: only the time the
                    // caller spent inside the call.
                    f.worstGuiMs = std::max(f.worstGuiMs, k.nsecsElapsed() / 1e6);
                    loop.exec();
                    // Runs until finished is delivered, so it covers the work after search()
                    // returned plus the delivery.
                    f.searchMs[text].append(k.nsecsElapsed() / 1e6);
                    // Each round overwrites the count, so the last round's count is the one
                    // printed.
                    f.found[text] = count;
                }
            }
        }
        service.waitForIdle();
        // Taken once the service is idle, so pending work has added its memory first.
        f.residentTypedMB = residentMB();
    }

    // The same keystrokes as a LIKE scan over the searched columns.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("like"));
        db.setDatabaseName(databasePath);
        db.open();
        QSqlQuery q(db);
        // The same columns as the index, with no index use: each keystroke becomes a substring
        // match. A phrase is matched as one whole substring, not word by word.
        q.prepare(QStringLiteral(R"(SELECT "id" FROM "Screenshot" JOIN "ScreenshotContent" USING (pk) WHERE "ocrText" LIKE ?
                                    OR "aiDescription" LIKE ? OR "autoTags" LIKE ? OR "manualTags" LIKE ? ORDER BY "capturedAt" DESC)"));
        for (int round = 0; round < rounds; ++round) {
            for (const Kind &kind : kinds) {
                for (const QString &text : kind.texts) {
                    QElapsedTimer k;
                    k.start();
                    for (int b = 0; b < 4; ++b)
                        q.bindValue(b, QLatin1Char('%') + text + QLatin1Char('%'));
                    q.exec();
                    // Stepping through every row puts fetching into the time, not just the exec()
                    // call.
                    int n = 0;
                    while (q.next())
                        ++n;
                    f.likeMs[text].append(k.nsecsElapsed() / 1e6);
                }
            }
        }
        q.finish();
    }
    // Called after the scope has closed, so no query or database handle on "like" is still alive.
    QSqlDatabase::removeDatabase(QStringLiteral("like"));
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each size is measured in a process of its own: memory one size freed
    // would otherwise hide what the next one takes.
    auto isolated = [](const std::function<Figures()> &measure) {
        // If no pipe can be made, this size is measured in this process.
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return measure();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeEnds[0]);
            QFile out;
            out.open(pipeEnds[1], QIODevice::WriteOnly);
            QDataStream stream(&out);
            // The child measures and writes; _exit() leaves without running the destructors or
            // exit handlers it inherited from the parent.
            const Figures f = measure();
            stream << f.buildMs << f.heapMB << f.spilledMB << f.residentBeforeMB << f.residentBuiltMB << f.residentTypedMB << f.searchMs
                   << f.likeMs << f.found << f.worstGuiMs;
            out.close();
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        Figures f;
        QFile in;
        in.open(pipeEnds[0], QIODevice::ReadOnly);
        QDataStream stream(&in);
        // Reads in the order the child writes. It reads before waitpid(), so the child never
        // blocks on a full pipe while the parent waits for it to end.
        stream >> f.buildMs >> f.heapMB >> f.spilledMB >> f.residentBeforeMB >> f.residentBuiltMB >> f.residentTypedMB >> f.searchMs
            >> f.likeMs >> f.found >> f.worstGuiMs;
        in.close();
        ::close(pipeEnds[0]);
        ::waitpid(child, nullptr, 0);
        return f;
    };
    QList<std::pair<int, Figures>> all;
    if (argc >= 3 && QByteArray(argv[1]) == "--library") {
        for (int i = 2; i < argc; ++i) {
            const QString file = QString::fromLocal8Bit(argv[i]);
            // Each file's column is headed by its own row count, since no sizes were asked for.
            all.append({rowsIn(file), isolated([&] { return measureFile(file); })});
        }
    } else {
        QList<int> sizes;
        for (int i = 1; i < argc; ++i)
            sizes.append(QByteArray(argv[i]).toInt());
        if (sizes.isEmpty())
            sizes = {10000, 100000};
        for (int rows : sizes)
            all.append({rows, isolated([&] { return measure(rows); })});
    }

    std::printf("\nlibrary search, 5 rounds of typing per size (\"receipt\" letter by letter, phrases, a nonsense word)\n");
    std::printf("%-46s %10s", "", "goal");
    for (const auto &[rows, f] : all)
        std::printf(" %14s", qPrintable(QStringLiteral("%1 rows").arg(rows)));
    std::printf("\n");
    // One row: label and goal, then one column per measured size, in the order the sizes were
    // given.
    auto line = [&](const QString &what, const QString &goal, auto figure) {
        std::printf("%-46s %10s", qPrintable(what), qPrintable(goal));
        for (const auto &[rows, f] : all)
            std::printf(" %14s", qPrintable(figure(f)));
        std::printf("\n");
    };
    auto ms = [](double v) { return QStringLiteral("%1 ms").arg(v, 0, 'f', 1); };
    auto mb = [](double v) { return QStringLiteral("%1 MB").arg(v, 0, 'f', 1); };
    line(QStringLiteral("index build (once, off the GUI thread)"), QStringLiteral("-"), [&](const Figures &f) { return ms(f.buildMs); });
    // Growth from before the build until after all typing, so it covers the index plus whatever
    // searching left resident.
    line(QStringLiteral("index resident when idle (RSS growth)"), mb(indexGoalMB),
         [&](const Figures &f) { return mb(f.residentTypedMB - f.residentBeforeMB); });
    line(QStringLiteral("  of it rows and tables (heap)"), QStringLiteral("-"), [&](const Figures &f) { return mb(f.heapMB); });
    line(QStringLiteral("  vectors in a file, read by each search"), QStringLiteral("-"),
         [&](const Figures &f) { return mb(f.spilledMB); });
    line(QStringLiteral("RSS growth right after the build"), QStringLiteral("-"),
         [&](const Figures &f) { return mb(f.residentBuiltMB - f.residentBeforeMB); });
    for (const Kind &kind : kinds) {
        line(QStringLiteral("%1: keystroke to results, p50").arg(QLatin1String(kind.name)), ms(goalMs),
             [&](const Figures &f) { return ms(percentile(f.searchOf(kind), 0.5)); });
        line(QStringLiteral("%1: keystroke to results, p95").arg(QLatin1String(kind.name)), ms(goalMs),
             [&](const Figures &f) { return ms(percentile(f.searchOf(kind), 0.95)); });
    }
    // p 1.0 takes the last sorted value, the slowest keystroke of any kind.
    line(QStringLiteral("any keystroke to results, worst"), ms(goalMs),
         [&](const Figures &f) { return ms(percentile(f.all(f.searchMs), 1.0)); });
    line(QStringLiteral("GUI thread per keystroke, worst"), ms(guiGoalMs), [&](const Figures &f) { return ms(f.worstGuiMs); });
    line(QStringLiteral("LIKE scan, p50"), QStringLiteral("-"), [&](const Figures &f) { return ms(percentile(f.all(f.likeMs), 0.5)); });
    line(QStringLiteral("LIKE scan, p95"), QStringLiteral("-"), [&](const Figures &f) { return ms(percentile(f.all(f.likeMs), 0.95)); });
    // Ratio of medians over every text. Where search timings are empty or zero, as after a failed
    // make, it prints "-" instead of dividing.
    line(QStringLiteral("LIKE p50 / search p50"), QStringLiteral("-"), [&](const Figures &f) {
        const double s = percentile(f.all(f.searchMs), 0.5);
        return s > 0 ? QStringLiteral("%1x").arg(percentile(f.all(f.likeMs), 0.5) / s, 0, 'f', 1) : QStringLiteral("-");
    });
    std::printf("\nper keystroke, median of 5: search / LIKE (rows found)\n");
    for (const Kind &kind : kinds) {
        for (const QString &text : kind.texts) {
            std::printf("  %-26s", qPrintable(QLatin1Char('"') + text + QLatin1Char('"')));
            for (const auto &[rows, f] : all)
                std::printf("  %7.1f / %7.1f ms (%6lld)", percentile(f.searchMs.value(text), 0.5), percentile(f.likeMs.value(text), 0.5),
                            (long long)f.found.value(text));
            std::printf("\n");
        }
    }
    return 0;
}
