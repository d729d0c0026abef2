/*
 * Reads the library's Screenshot table in short keyset queries, ordered by key, and returns the
 * rows or keys a caller asks for. scanBatch reads one batch, closes the query, then tests each row
 * with `keep`, which may read the file. scan chains batches from key 0 until one comes back short,
 * and keys() does the same with keys only. The public functions run these through reader.read:
 * missingFiles, readableSizes and turnedSizes on the background lane, the key lists on the
 * interactive lane. turnedSizes covers one bounded batch per call, and pendingPass reads a stored
 * pass's range from "LibraryUpkeep".
 */
#include "capture/LibraryScan.h"

#include "platform/ImageLoader.h"
#include "platform/LibraryReader.h"
#include "platform/Uuid.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <functional>
#include <limits>
#include <optional>

namespace brisolt::LibraryScan {

namespace {

// Rows per scan query; a query that returns fewer than this is taken as the last.
constexpr int batchSize = 1000;
constexpr int keyBatchSize = 20000;

// One keyset batch: the rows after `after` (through `last`, when given)
// that `where` selects, each looked at by `keep`.
struct Batch {
    QList<Found> kept;
    qint64 lookedThrough = 0; // the last key read
    bool end = false;         // no row after the batch
    bool stopped = false;     // the reader is stopping, or the query failed: nothing kept
};

// `where` is pasted into the SQL as text and must hold no `?`, since only the two key bounds and
// the limit are bound, in that order.
Batch scanBatch(QSqlDatabase &db, const QString &where, qint64 after, std::optional<qint64> last,
                const std::function<std::optional<Found>(Found)> &keep)
{
    Batch batch;
    if (!db.isOpen()) {
        batch.stopped = true;
        return batch;
    }
    // Each query is short, so the writer is never held up.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(R"(SELECT pk, "fileURL", "pixelWidth", "pixelHeight" FROM "Screenshot" WHERE pk > ? AND pk <= ? AND (%1)
        ORDER BY pk LIMIT ?)")
                  .arg(where));
    q.addBindValue(after);
    // Without `last`, the upper bound is the largest key, so the range has no end.
    q.addBindValue(last.value_or(std::numeric_limits<qint64>::max()));
    q.addBindValue(batchSize);
    if (!q.exec()) {
        batch.stopped = true;
        return batch;
    }
    // Every row is read and the query finished before `keep` runs, so file checks never keep the
    // statement open.
    QList<Found> rows;
    while (q.next()) {
        Found row{q.value(0).toLongLong(), QUrl::fromEncoded(q.value(1).toString().toUtf8()).toLocalFile(), {}, {}};
        if (!q.isNull(2) && !q.isNull(3))
            row.stored = QSize(q.value(2).toInt(), q.value(3).toInt());
        rows.append(row);
    }
    q.finish();
    for (const Found &row : std::as_const(rows)) {
        // Checked before each row, so a stop gives up mid-batch: nothing is kept and
        // `lookedThrough` stays at `after`, so no row of this batch counts as looked at.
        if (LibraryReader::stopping())
            return {{}, after, false, true};
        if (auto kept = keep(row))
            batch.kept.append(*kept);
    }
    batch.end = rows.size() < batchSize;
    // A short batch with a bound covers the whole range through `last`. For example, with after 0,
    // last 5000 and 400 rows, this is 5000, not the 400th key. Otherwise it is the last key read,
    // or `after` when no row came back.
    batch.lookedThrough = batch.end && last ? *last : rows.isEmpty() ? after : rows.last().key;
    return batch;
}

// A pass over every row of a large library takes seconds: once the reader
// is stopped (the program is ending) it gives up between two rows, finding
// nothing, so the end does not wait for it.
QList<Found> scan(QSqlDatabase &db, const QString &where, const std::function<std::optional<Found>(Found)> &keep)
{
    QList<Found> found;
    for (qint64 after = 0;;) {
        Batch batch = scanBatch(db, where, after, std::nullopt, keep);
        // Only a stop of the reader throws away earlier batches. A closed database or a failed
        // query ends the pass with what the earlier batches kept.
        if (batch.stopped && LibraryReader::stopping())
            return {};
        found.append(std::move(batch.kept));
        if (batch.end || batch.stopped)
            return found;
        after = batch.lookedThrough;
    }
}

// Keys only, in keyset batches like scan(), so no read holds the writer up.
std::optional<QList<qint64>> keys(QSqlDatabase &db, const QString &where, const QVariant &bound)
{
    if (!db.isOpen())
        return std::nullopt;
    QList<qint64> found;
    qint64 after = 0;
    for (;;) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // `where` may hold one `?`, filled by `bound` between the key and the limit, in the order
        // the marks appear.
        q.prepare(QStringLiteral(R"(SELECT pk FROM "Screenshot" WHERE pk > ? AND (%1) ORDER BY pk LIMIT ?)").arg(where));
        q.addBindValue(after);
        if (bound.isValid())
            q.addBindValue(bound);
        q.addBindValue(keyBatchSize);
        if (!q.exec())
            return std::nullopt;
        qsizetype read = 0;
        while (q.next()) {
            found.append(q.value(0).toLongLong());
            ++read;
        }
        // A full batch may have more rows after it, so the next round starts after the last key
        // read. An exact multiple of the batch size costs one extra, empty query.
        if (read < keyBatchSize)
            return found;
        after = found.last();
    }
}

} // namespace

QFuture<std::optional<QList<qint64>>> keysFiledIn(LibraryReader &reader, QString column, QUuid id)
{
    // Only the two placement columns: a name never comes from outside.
    Q_ASSERT(column == QStringLiteral("capsuleID") || column == QStringLiteral("folderID"));
    return reader.read(LibraryReader::Lane::Interactive,
                       [column, id](QSqlDatabase &db) { return keys(db, QStringLiteral(R"("%1" = ?)").arg(column), uuidString(id)); });
}

QFuture<std::optional<QList<qint64>>> everyKey(LibraryReader &reader)
{
    return reader.read(LibraryReader::Lane::Interactive, [](QSqlDatabase &db) { return keys(db, QStringLiteral("1"), QVariant()); });
}

QFuture<QList<Found>> missingFiles(LibraryReader &reader)
{
    return reader.read(LibraryReader::Lane::Background, [](QSqlDatabase &db) {
        return scan(db, QStringLiteral("1"), [](Found row) -> std::optional<Found> {
            // An empty path, as toLocalFile gives for a URL that is not a local file, is never
            // reported as missing.
            if (row.path.isEmpty() || QFileInfo::exists(row.path))
                return std::nullopt;
            return row;
        });
    });
}

QFuture<std::optional<PendingPass>> pendingPass(LibraryReader &reader, QString pass)
{
    return reader.read(LibraryReader::Lane::Background, [pass](QSqlDatabase &db) -> std::optional<PendingPass> {
        if (!db.isOpen())
            return std::nullopt;
        QSqlQuery q(db);
        q.prepare(QStringLiteral(R"(SELECT "doneThrough", "lastKey" FROM "LibraryUpkeep" WHERE "pass" = ?)"));
        q.addBindValue(pass);
        if (!q.exec() || !q.next())
            return std::nullopt;
        return PendingPass{q.value(0).toLongLong(), q.value(1).toLongLong()};
    });
}

QFuture<TurnedBatch> turnedSizes(LibraryReader &reader, qint64 after, qint64 lastKey)
{
    return reader.read(LibraryReader::Lane::Background, [after, lastKey](QSqlDatabase &db) {
        // Only these formats say how to turn their picture.
        QStringList endings;
        for (const char *extension : {"jpg", "jpeg", "tif", "tiff", "heic", "heif"})
            endings.append(QStringLiteral(R"(lower("fileURL") LIKE '%.%1')").arg(QLatin1String(extension)));
        // A square size is the same when turned, so only non-square rows can show the fault. The
        // endings limit the scan to formats that carry an orientation.
        const QString where = QStringLiteral(R"("pixelWidth" IS NOT NULL AND "pixelHeight" IS NOT NULL AND "pixelWidth" <> "pixelHeight")")
            + QStringLiteral(" AND (%1)").arg(endings.join(QStringLiteral(" OR ")));
        const Batch batch = scanBatch(db, where, after, lastKey, [](Found row) -> std::optional<Found> {
            const auto size = ImageLoader::pixelSize(row.path);
            // Kept only when the file's size is the stored one with width and height swapped. For
            // example, stored 4000x3000 and read 3000x4000 gives a `size` of 3000x4000.
            if (!size || *size != row.stored.transposed())
                return std::nullopt;
            row.size = *size;
            return row;
        });
        return TurnedBatch{batch.kept, batch.lookedThrough, batch.end, !batch.stopped};
    });
}

QFuture<QList<Found>> readableSizes(LibraryReader &reader)
{
    return reader.read(LibraryReader::Lane::Background, [](QSqlDatabase &db) {
        return scan(db, QStringLiteral(R"("pixelWidth" IS NULL)"), [](Found row) -> std::optional<Found> {
            // Rows whose file is gone, or whose header gives no size, are left without one.
            if (row.path.isEmpty() || !QFileInfo::exists(row.path))
                return std::nullopt;
            const auto size = ImageLoader::pixelSize(row.path);
            if (!size)
                return std::nullopt;
            row.size = *size;
            return row;
        });
    });
}

} // namespace brisolt::LibraryScan
