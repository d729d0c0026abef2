// Library search per keystroke at 10,000 and 100,000 screenshots, beside a
// plain LIKE scan over the same rows. Prints goal and figure; never fails.
//   bench_search [rows ...]      (default: 10000 100000)
//   bench_search --library FILE  a library made before (make-library), measured as it is
#include "LibraryMaker.h"

#include "library/LibrarySearchService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace brisolt;

namespace {

constexpr double goalMs = 50;
constexpr double guiGoalMs = 16;

// What a user types, one keystroke at a time.
const QStringList typed{"r", "re", "rec", "rece", "recei", "receip", "receipt", "weather forecast", "segmentation fault",
                        "monthly revenue report", "zzqx"};

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qsizetype(std::min<double>(values.size() - 1, p * (values.size() - 1) + 0.5))];
}

struct Figures {
    double buildMs = 0;
    double indexMB = 0;
    QList<double> searchMs;
    double worstGuiMs = 0;
    QList<double> likeMs;
    qsizetype lastCount = 0;
};

int rowsIn(const QString &databasePath)
{
    int rows = 0;
    {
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

    {
        LibrarySearchService service(databasePath, nullptr);
        QElapsedTimer t;
        t.start();
        service.prepare();
        service.waitForIdle();
        f.buildMs = t.nsecsElapsed() / 1e6;
        f.indexMB = service.indexBytes() / 1e6;

        // Each keystroke: from the call to the delivered ids, with the event loop running.
        for (int round = 0; round < 3; ++round) {
            for (const QString &text : typed) {
                QEventLoop loop;
                qsizetype count = 0;
                QObject::connect(&service, &LibrarySearchService::finished, &loop, [&](quint64, const QList<QUuid> &ids) {
                    count = ids.size();
                    loop.quit();
                });
                QElapsedTimer k;
                k.start();
                service.search(text, SidebarSelection::all());
                f.worstGuiMs = std::max(f.worstGuiMs, k.nsecsElapsed() / 1e6);
                loop.exec();
                f.searchMs.append(k.nsecsElapsed() / 1e6);
                f.lastCount = count;
            }
        }
    }

    // The same keystrokes as a LIKE scan over the searched columns.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("like"));
        db.setDatabaseName(databasePath);
        db.open();
        QSqlQuery q(db);
        q.prepare(QStringLiteral(R"(SELECT "id" FROM "Screenshot" WHERE "ocrText" LIKE ? OR "aiDescription" LIKE ?
                                    OR "autoTags" LIKE ? OR "manualTags" LIKE ? ORDER BY "capturedAt" DESC)"));
        for (int round = 0; round < 3; ++round) {
            for (const QString &text : typed) {
                QElapsedTimer k;
                k.start();
                for (int b = 0; b < 4; ++b)
                    q.bindValue(b, QLatin1Char('%') + text + QLatin1Char('%'));
                q.exec();
                int n = 0;
                while (q.next())
                    ++n;
                f.likeMs.append(k.nsecsElapsed() / 1e6);
            }
        }
        q.finish();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("like"));
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<std::pair<int, Figures>> all;
    if (argc == 3 && QByteArray(argv[1]) == "--library") {
        const QString file = QString::fromLocal8Bit(argv[2]);
        all.append({rowsIn(file), measureFile(file)});
    } else {
        QList<int> sizes;
        for (int i = 1; i < argc; ++i)
            sizes.append(QByteArray(argv[i]).toInt());
        if (sizes.isEmpty())
            sizes = {10000, 100000};
        for (int rows : sizes)
            all.append({rows, measure(rows)});
    }

    std::printf("\nlibrary search, %lld keystrokes per size (typing \"receipt\", phrases, a nonsense word)\n",
                (long long)typed.size() * 3);
    std::printf("%-44s %12s", "", "goal");
    for (const auto &[rows, f] : all)
        std::printf(" %12s", qPrintable(QStringLiteral("%1 rows").arg(rows)));
    std::printf("\n");
    auto line = [&](const char *what, const QString &goal, auto figure) {
        std::printf("%-44s %12s", what, qPrintable(goal));
        for (const auto &[rows, f] : all)
            std::printf(" %12s", qPrintable(figure(f)));
        std::printf("\n");
    };
    auto ms = [](double v) { return QStringLiteral("%1 ms").arg(v, 0, 'f', 1); };
    line("index build (once, off the GUI thread)", QStringLiteral("-"), [&](const Figures &f) { return ms(f.buildMs); });
    line("index in memory", QStringLiteral("-"), [&](const Figures &f) { return QStringLiteral("%1 MB").arg(f.indexMB, 0, 'f', 1); });
    line("keystroke to results, p50", ms(goalMs), [&](const Figures &f) { return ms(percentile(f.searchMs, 0.5)); });
    line("keystroke to results, p95", ms(goalMs), [&](const Figures &f) { return ms(percentile(f.searchMs, 0.95)); });
    line("keystroke to results, worst", ms(goalMs), [&](const Figures &f) { return ms(percentile(f.searchMs, 1.0)); });
    line("GUI thread per keystroke, worst", ms(guiGoalMs), [&](const Figures &f) { return ms(f.worstGuiMs); });
    line("LIKE scan, p50", QStringLiteral("-"), [&](const Figures &f) { return ms(percentile(f.likeMs, 0.5)); });
    line("LIKE scan, p95", QStringLiteral("-"), [&](const Figures &f) { return ms(percentile(f.likeMs, 0.95)); });
    line("LIKE p50 / search p50", QStringLiteral("-"), [&](const Figures &f) {
        const double s = percentile(f.searchMs, 0.5);
        return s > 0 ? QStringLiteral("%1x").arg(percentile(f.likeMs, 0.5) / s, 0, 'f', 1) : QStringLiteral("-");
    });
    std::printf("\nper keystroke (best of 3)\n");
    for (qsizetype k = 0; k < typed.size(); ++k) {
        std::printf("  %-28s", qPrintable(QLatin1Char('"') + typed[k] + QLatin1Char('"')));
        for (const auto &[rows, f] : all) {
            double best = 1e9, like = 1e9;
            for (int round = 0; round < 3; ++round) {
                best = std::min(best, f.searchMs.value(round * typed.size() + k));
                like = std::min(like, f.likeMs.value(round * typed.size() + k));
            }
            std::printf("  %6d rows: search %7.1f ms, LIKE %7.1f ms", rows, best, like);
        }
        std::printf("\n");
    }
    return 0;
}
