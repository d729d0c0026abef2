#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUrl>

namespace brisolt::test {

// `count` screenshots stored at once in a library of the current schema,
// keys 1 to `count`: each one's file is <key>.png in `folder`, its text
// "receipt", and it holds no vector.
inline bool storeShots(const QSqlDatabase &db, int count, const QString &folder)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
        INSERT INTO "Screenshot" (pk, "id", "fileURL", "capturedAt", "intentRaw", "pixelWidth", "pixelHeight")
        SELECT i, printf('%08X-0000-4000-8000-000000000000', i), ? || i || '.png', i, 'keep', 1, 1 FROM n)")
                  .arg(count));
    q.addBindValue(QUrl::fromLocalFile(folder).toString() + u'/');
    return q.exec() && q.exec(QStringLiteral(R"(INSERT INTO "ScreenshotContent" (pk, "ocrText", "aiDescription", "embeddingData")
        SELECT pk, 'receipt', 'A receipt.', X'' FROM "Screenshot")"));
}

} // namespace brisolt::test
