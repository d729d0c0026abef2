#include "capture/LibraryScan.h"

#include "analysis/Embeddings.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>
#include <functional>
#include <optional>

namespace brisolt::LibraryScan {

namespace {

constexpr int batchSize = 1000;

QThreadPool &pool()
{
    static QThreadPool *p = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *p;
}

QList<Found> scan(const QString &databasePath, const QString &where, const std::function<std::optional<Found>(Found)> &keep)
{
    static QAtomicInt serial;
    const QString name = QStringLiteral("library-scan-%1").arg(serial.fetchAndAddRelaxed(1));
    QList<Found> found;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            // Keyset batches: each query is short, so the writer is never held up.
            qint64 after = 0;
            for (;;) {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                q.prepare(QStringLiteral(R"(SELECT pk, "fileURL" FROM "Screenshot" WHERE pk > ? AND (%1) ORDER BY pk LIMIT ?)").arg(where));
                q.addBindValue(after);
                q.addBindValue(batchSize);
                if (!q.exec())
                    break;
                QList<Found> rows;
                while (q.next())
                    rows.append({q.value(0).toLongLong(), QUrl::fromEncoded(q.value(1).toString().toUtf8()).toLocalFile(), {}});
                q.finish();
                for (const Found &row : std::as_const(rows))
                    if (auto kept = keep(row))
                        found.append(*kept);
                if (rows.size() < batchSize)
                    break;
                after = rows.last().key;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

} // namespace

QFuture<QList<Found>> missingFiles(const QString &databasePath)
{
    return QtConcurrent::run(&pool(), [databasePath] {
        return scan(databasePath, QStringLiteral("1"), [](Found row) -> std::optional<Found> {
            if (row.path.isEmpty() || QFileInfo::exists(row.path))
                return std::nullopt;
            return row;
        });
    });
}

QFuture<QList<Found>> readableSizes(const QString &databasePath)
{
    return QtConcurrent::run(&pool(), [databasePath] {
        return scan(databasePath, QStringLiteral(R"("pixelWidth" IS NULL)"), [](Found row) -> std::optional<Found> {
            if (row.path.isEmpty() || !QFileInfo::exists(row.path))
                return std::nullopt;
            const auto size = imagePixelSize(row.path);
            if (!size)
                return std::nullopt;
            row.size = *size;
            return row;
        });
    });
}

} // namespace brisolt::LibraryScan
