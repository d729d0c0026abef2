#include "capture/LibraryScan.h"

#include "analysis/Embeddings.h"
#include "platform/LibraryReader.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <functional>
#include <optional>

namespace brisolt::LibraryScan {

namespace {

constexpr int batchSize = 1000;

QList<Found> scan(QSqlDatabase &db, const QString &where, const std::function<std::optional<Found>(Found)> &keep)
{
    QList<Found> found;
    if (!db.isOpen())
        return found;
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
    return found;
}

} // namespace

QFuture<QList<Found>> missingFiles(LibraryReader &reader)
{
    return reader.read(LibraryReader::Lane::Background, [](QSqlDatabase &db) {
        return scan(db, QStringLiteral("1"), [](Found row) -> std::optional<Found> {
            if (row.path.isEmpty() || QFileInfo::exists(row.path))
                return std::nullopt;
            return row;
        });
    });
}

QFuture<QList<Found>> readableSizes(LibraryReader &reader)
{
    return reader.read(LibraryReader::Lane::Background, [](QSqlDatabase &db) {
        return scan(db, QStringLiteral(R"("pixelWidth" IS NULL)"), [](Found row) -> std::optional<Found> {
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
