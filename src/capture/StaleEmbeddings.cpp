#include "capture/StaleEmbeddings.h"

#include "analysis/SentenceEmbedder.h"
#include "app/Log.h"
#include "app/Screenshot.h"
#include "platform/LibraryStore.h"
#include "platform/ModelContext.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtConcurrent>

namespace brisolt::StaleEmbeddings {

namespace {

// Small batches: each is written on the GUI thread in one save.
constexpr int batchSize = 100;

struct Batch {
    QList<EmbeddedRecord> read;
    QList<ReEmbedded> made;
    qint64 lastKey = 0;
    QString embedderId;
    bool failed = false;
};

QStringList tagsFrom(const QString &json)
{
    QStringList tags;
    for (const QJsonValue &v : QJsonDocument::fromJson(json.toUtf8()).array())
        tags.append(v.toString());
    return tags;
}

// Off the GUI thread, on a connection of its own.
Batch readAndEmbed(const QString &path, qint64 afterKey, const SentenceEmbedder &embedder)
{
    Batch batch;
    batch.lastKey = afterKey;
    batch.embedderId = embedder.id();
    const QString name = QStringLiteral("brisolt-reembed-%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        QSqlQuery q(db);
        if (!db.open()
            || !q.prepare(QStringLiteral(R"(SELECT pk, "id", "aiDescription", "ocrText", "autoTags", "embeddingData", "embedderId"
                FROM "Screenshot" WHERE pk > ? AND length("embeddingData") > 0 AND "embedderId" != ? ORDER BY pk LIMIT ?)"))) {
            batch.failed = true;
        } else {
            q.addBindValue(afterKey);
            q.addBindValue(embedder.id());
            q.addBindValue(batchSize);
            if (!q.exec()) {
                batch.failed = true;
            } else {
                while (q.next()) {
                    batch.lastKey = q.value(0).toLongLong();
                    batch.read.append({q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), tagsFrom(q.value(4).toString()),
                                       q.value(5).toByteArray(), q.value(6).toString()});
                }
            }
        }
        if (batch.failed)
            Log::error(Log::library(), QStringLiteral("re-embed read failed error=%1").arg(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    batch.made = reEmbedStale(batch.read, embedder);
    return batch;
}

QFuture<Batch> startBatch(QString path, qint64 afterKey, std::function<const SentenceEmbedder &()> embedder)
{
    return QtConcurrent::run(
        [path = std::move(path), afterKey, embedder = std::move(embedder)] { return readAndEmbed(path, afterKey, embedder()); });
}

} // namespace

QCoro::Task<int> refresh(LibraryStore &store, std::function<const SentenceEmbedder &()> embedder)
{
    const QString path = store.filePath();
    QString current;
    int updated = 0;
    qint64 afterKey = 0;
    while (true) {
        QFuture<Batch> future = startBatch(path, afterKey, embedder);
        const Batch batch = co_await future;
        current = batch.embedderId;
        if (batch.failed || batch.read.isEmpty())
            break;
        afterKey = batch.lastKey;

        ModelContext &context = store.mainContext();
        QHash<QString, QByteArray> readData;
        for (const EmbeddedRecord &r : batch.read)
            readData.insert(r.id, r.embeddingData);
        int changed = 0;
        for (const ReEmbedded &made : batch.made) {
            Screenshot *row = context.find<Screenshot>(QUuid::fromString(made.id));
            // Skip rows deleted or analysed again while this batch was made.
            if (!row || row->embedderId() == current || row->embeddingData() != readData.value(made.id))
                continue;
            row->setEmbeddingData(made.embeddingData);
            row->setEmbedderId(made.embedderId);
            ++changed;
        }
        if (changed > 0) {
            if (!context.save()) {
                Log::error(Log::library(), QStringLiteral("re-embed save failed error=%1").arg(context.lastError()));
                context.rollback();
                break;
            }
            updated += changed;
        }
    }
    if (updated > 0)
        Log::info(Log::library(), QStringLiteral("re-embedded %1 screenshots with %2").arg(updated).arg(current));
    co_return updated;
}

} // namespace brisolt::StaleEmbeddings
