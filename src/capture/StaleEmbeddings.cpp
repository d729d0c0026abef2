#include "capture/StaleEmbeddings.h"

#include "analysis/SentenceEmbedder.h"
#include "app/Log.h"
#include "app/Screenshot.h"
#include "platform/LibraryReader.h"
#include "platform/LibraryStore.h"
#include "platform/ModelContext.h"
#include "platform/WorkerPool.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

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

// On the library reader's background lane.
Batch readBatch(QSqlDatabase &db, qint64 afterKey, const QString &embedderId)
{
    Batch batch;
    batch.lastKey = afterKey;
    batch.embedderId = embedderId;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!db.isOpen()
        || !q.prepare(QStringLiteral(R"(SELECT pk, "id", "aiDescription", "ocrText", "autoTags", "embeddingData", "embedderId"
            FROM %1 WHERE pk > ? AND length("embeddingData") > 0 AND "embedderId" != ? ORDER BY pk LIMIT ?)")
                          .arg(Screenshot::entitySchema().readFrom()))) {
        batch.failed = true;
    } else {
        q.addBindValue(afterKey);
        q.addBindValue(embedderId);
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
    // A reader that has stopped (the program is quitting) answers with no
    // connection: nothing failed.
    if (batch.failed && db.isValid())
        Log::error(Log::library(),
                   QStringLiteral("re-embed read failed error=%1").arg(db.isOpen() ? q.lastError().text() : db.lastError().text()));
    return batch;
}

// The embedding runs on a worker of its own: it takes far longer than the
// read, and the reader's lane is wanted by other upkeep meanwhile. The
// worker is handed the rows, never the reader, which goes with the store at
// quit while a worker may still be busy.
WorkerPool &embeddingPool()
{
    static WorkerPool pool("re-embedding");
    return pool;
}

QFuture<QString> embedderId(std::function<const SentenceEmbedder &()> embedder)
{
    return embeddingPool().run([embedder = std::move(embedder)] { return embedder().id(); });
}

// Once the program has ended its pools, a failed batch: nothing is written.
// A batch takes seconds to embed, so the end is looked at between two rows.
QFuture<Batch> embed(Batch batch, std::function<const SentenceEmbedder &()> embedder)
{
    Batch none;
    none.failed = true;
    return embeddingPool().run(
        [batch = std::move(batch), embedder = std::move(embedder), none]() mutable {
            for (const EmbeddedRecord &record : std::as_const(batch.read)) {
                if (embeddingPool().stopping())
                    return std::move(none);
                batch.made += reEmbedStale({record}, embedder());
            }
            return std::move(batch);
        },
        none);
}

} // namespace

QCoro::Task<int> refresh(LibraryStore &store, std::function<const SentenceEmbedder &()> embedder)
{
    LibraryReader &reader = store.mainContext().reader();
    QFuture<QString> loading = embedderId(embedder);
    const QString id = co_await loading;
    QString current = id;
    int updated = 0;
    qint64 afterKey = 0;
    while (true) {
        QFuture<Batch> reading =
            reader.read(LibraryReader::Lane::Background, [afterKey, id](QSqlDatabase &db) { return readBatch(db, afterKey, id); });
        Batch read = co_await reading;
        QFuture<Batch> embedding = embed(std::move(read), embedder);
        const Batch batch = co_await embedding;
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
