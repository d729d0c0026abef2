#include "ModelContext.h"

#include "platform/FieldValue.h"
#include "platform/LibraryReader.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>
#include <QtConcurrent>
#include <algorithm>

Q_LOGGING_CATEGORY(lcStore, "org.brisolt.Brisolt.library")

namespace brisolt {

namespace {

QString quoted(const QString &name)
{
    return u'"' + name + u'"';
}

QString columnList(const EntitySchema &e)
{
    QStringList cols{QStringLiteral("pk")};
    for (const FieldSpec &f : e.fields)
        cols.append(quoted(f.name));
    return cols.join(QStringLiteral(", "));
}

QString queryError(const QSqlQuery &q)
{
    return q.lastError().text();
}

constexpr qsizetype kMaxExcludedInSql = 10000;

ModelContext::KeyedResult stoppedResult()
{
    return {false, 0, QStringLiteral("stopped: the program is quitting")};
}

QString placeholders(qsizetype n)
{
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(u',');
}

// Narrows a condition to rows other than `keys`.
void leaveOut(QString &where, QVariantList &binds, const QVariantList &keys)
{
    if (keys.isEmpty())
        return;
    where = QStringLiteral("(%1) AND pk NOT IN (%2)").arg(where, placeholders(keys.size()));
    binds.append(keys);
}

} // namespace

bool ModelContext::Changes::touches(const EntitySchema &entity) const
{
    auto has = [&](const QList<PersistentModel *> &rows) {
        return std::any_of(rows.begin(), rows.end(), [&](PersistentModel *r) { return &r->entity() == &entity; });
    };
    return has(inserted) || has(updated) || has(deleted) || (keyed.entity == &entity && !keyed.isEmpty());
}

ModelContext::ModelContext(QSqlDatabase database, QObject *parent)
    : QObject(parent)
    , m_db(std::move(database))
{
}

ModelContext::~ModelContext()
{
    // The threads use the entity schemas and this context's notices: they
    // end before either can go.
    stopThreads();
}

LibraryReader &ModelContext::reader()
{
    if (!m_reader) {
        m_reader = std::make_unique<LibraryReader>(m_db.databaseName());
        if (m_threadsStopped)
            m_reader->stop();
    }
    return *m_reader;
}

bool ModelContext::insert(PersistentModel *row)
{
    if (!row)
        return false;
    if (row->m_context == this)
        return true;
    if (row->m_context) {
        qCWarning(lcStore, "insert refused: the row belongs to another context");
        return false;
    }
    if (row->m_state == PersistentModel::State::Deleted) {
        // A row whose delete was saved comes back as a new row.
        row->m_pk = 0;
        row->m_saved.clear();
    }
    row->setParent(this);
    row->m_context = this;
    row->setState(PersistentModel::State::Inserted);
    m_inserted.append(row);
    // Related rows that were never inserted go in with it.
    for (int i = 0; i < row->entity().fields.size(); ++i) {
        if (row->entity().fields[i].type != FieldType::Relation)
            continue;
        if (auto *target = qobject_cast<PersistentModel *>(row->m_values[i].value<QObject *>()); target && !target->m_context)
            insert(target);
    }
    scheduleAutosave();
    return true;
}

void ModelContext::remove(PersistentModel *row)
{
    if (!row || row->m_context != this)
        return;
    switch (row->m_state) {
    case PersistentModel::State::Inserted:
        m_inserted.removeOne(row);
        row->m_context = nullptr;
        row->setState(PersistentModel::State::Detached);
        break;
    case PersistentModel::State::Saved:
        row->setState(PersistentModel::State::Deleting);
        m_deleted.append(row);
        scheduleAutosave();
        break;
    default: break;
    }
}

void ModelContext::rowChanged(PersistentModel *row)
{
    if (row->m_state == PersistentModel::State::Saved || row->m_state == PersistentModel::State::Deleting)
        m_changed.insert(row);
    scheduleAutosave();
}

bool ModelContext::hasChanges() const
{
    if (!m_inserted.isEmpty() || !m_deleted.isEmpty())
        return true;
    return std::any_of(m_changed.begin(), m_changed.end(), [](PersistentModel *r) { return r->hasChanges(); });
}

bool ModelContext::hasPendingFor(const EntitySchema &entity) const
{
    auto of = [&](PersistentModel *r) { return &r->entity() == &entity; };
    return std::any_of(m_inserted.begin(), m_inserted.end(), of) || std::any_of(m_deleted.begin(), m_deleted.end(), of)
        || std::any_of(m_changed.begin(), m_changed.end(), [&](PersistentModel *r) { return of(r) && r->hasChanges(); });
}

bool ModelContext::fail(const QString &error)
{
    m_lastError = error;
    m_lastErrorIsStorageFull = false;
    return false;
}

bool ModelContext::fail(const QSqlError &error)
{
    fail(error.text());
    // SQLITE_FULL: the disk (or the database's page limit) is full. A failed
    // commit comes without SQLite's code, only with its words for it.
    m_lastErrorIsStorageFull =
        error.nativeErrorCode() == QLatin1String("13") || error.databaseText() == QLatin1String("database or disk is full");
    return false;
}

bool ModelContext::writeInsert(PersistentModel *row)
{
    const EntitySchema &e = row->entity();
    // The main row first, for its key; then the apart row under that key.
    for (const bool apart : {false, true}) {
        if (apart && e.apartTable.isEmpty())
            break;
        QStringList cols;
        QVariantList binds;
        if (apart) {
            cols.append(QStringLiteral("pk"));
            binds.append(row->m_pk);
        }
        for (int i = 0; i < e.fields.size(); ++i) {
            if (e.fields[i].apart != apart)
                continue;
            cols.append(quoted(e.fields[i].name));
            binds.append(FieldValue::toStorage(e.fields[i], row->m_values[i]));
        }
        QSqlQuery q(m_db);
        const QString table = quoted(apart ? e.apartTable : e.name);
        if (!q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(u','), placeholders(cols.size()))))
            return fail(q.lastError());
        for (const QVariant &b : std::as_const(binds))
            q.addBindValue(b);
        if (!q.exec())
            return fail(q.lastError());
        if (!apart)
            row->m_pk = q.lastInsertId().toLongLong();
    }
    return true;
}

bool ModelContext::writeUpdate(PersistentModel *row)
{
    const EntitySchema &e = row->entity();
    // Only the table whose fields changed is written.
    for (const bool apart : {false, true}) {
        QStringList sets;
        QVariantList binds;
        for (int i = 0; i < e.fields.size(); ++i) {
            if (e.fields[i].apart != apart || row->m_values[i] == row->m_saved[i])
                continue;
            sets.append(quoted(e.fields[i].name) + QStringLiteral(" = ?"));
            binds.append(FieldValue::toStorage(e.fields[i], row->m_values[i]));
        }
        if (sets.isEmpty())
            continue;
        QSqlQuery q(m_db);
        const QString table = quoted(apart ? e.apartTable : e.name);
        if (!q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?").arg(table, sets.join(QStringLiteral(", ")))))
            return fail(q.lastError());
        for (const QVariant &b : std::as_const(binds))
            q.addBindValue(b);
        q.addBindValue(row->m_pk);
        if (!q.exec())
            return fail(q.lastError());
    }
    return true;
}

bool ModelContext::writeDelete(PersistentModel *row)
{
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(quoted(row->entity().name))))
        return fail(q.lastError());
    q.addBindValue(row->m_pk);
    return q.exec() || fail(q.lastError());
}

bool ModelContext::beginSave()
{
    // A first try that does not wait tells whether the save would: only then
    // are the followers of aboutToWait() asked to let go of the user's input.
    QSqlQuery timeout(m_db);
    const int waitMs = timeout.exec(QStringLiteral("PRAGMA busy_timeout")) && timeout.next() ? timeout.value(0).toInt() : 0;
    timeout.finish();
    const auto setTimeout = [this](int ms) { QSqlQuery(m_db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms)); };
    if (waitMs > 0)
        setTimeout(0);
    QSqlQuery begin(m_db);
    const bool atOnce = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (waitMs > 0)
        setTimeout(waitMs);
    if (atOnce)
        return true;
    constexpr int sqliteBusy = 5;
    if ((begin.lastError().nativeErrorCode().toInt() & 0xff) != sqliteBusy)
        return fail(begin.lastError());
    Q_EMIT aboutToWait();
    QSqlQuery waiting(m_db);
    return waiting.exec(QStringLiteral("BEGIN IMMEDIATE")) || fail(waiting.lastError());
}

bool ModelContext::save()
{
    return save(std::function<void()>());
}

bool ModelContext::save(const std::function<void()> &beforeCommit)
{
    if (!hasChanges()) {
        m_changed.clear();
        if (beforeCommit)
            beforeCommit();
        return true;
    }
    if (!m_db.isOpen())
        return fail(QStringLiteral("the library store is not open"));
    if (m_closed)
        return fail(QStringLiteral("the library is closed: the program is quitting"));

    // Rows that others refer to go in first, so references can be written as keys.
    QList<PersistentModel *> inserts = m_inserted;
    std::stable_sort(inserts.begin(), inserts.end(),
                     [](PersistentModel *a, PersistentModel *b) { return !a->entity().hasRelations() && b->entity().hasRelations(); });
    QList<PersistentModel *> updates;
    for (PersistentModel *r : std::as_const(m_changed))
        if (r->m_state == PersistentModel::State::Saved && r->hasChanges())
            updates.append(r);

    // A write by key going on lets this save in between its chunks.
    const std::shared_ptr<std::atomic<int>> waiting = writesWaiting();
    if (waiting)
        ++*waiting;
    const auto letGo = qScopeGuard([&] {
        if (waiting)
            --*waiting;
    });
    if (!beginSave())
        return false;
    bool ok = true;
    for (PersistentModel *r : inserts)
        if (ok)
            ok = writeInsert(r);
    for (PersistentModel *r : updates)
        if (ok)
            ok = writeUpdate(r);
    for (PersistentModel *r : m_deleted)
        if (ok)
            ok = writeDelete(r);
    if (ok && beforeCommit)
        beforeCommit();
    if (ok && !m_db.commit())
        ok = fail(m_db.lastError());
    if (!ok) {
        m_db.rollback();
        for (PersistentModel *r : inserts)
            r->m_pk = 0;
        qCWarning(lcStore) << "save failed:" << m_lastError;
        return false;
    }

    Changes changes;
    for (PersistentModel *r : inserts) {
        r->m_saved = r->m_values;
        r->setState(PersistentModel::State::Saved);
        m_rows[&r->entity()].insert(r->m_pk, r);
        changes.inserted.append(r);
    }
    for (PersistentModel *r : updates) {
        changes.before.insert(r, r->m_saved);
        r->m_saved = r->m_values;
        changes.updated.append(r);
    }
    QHash<const EntitySchema *, QSet<qint64>> goneKeys;
    for (PersistentModel *r : m_deleted) {
        changes.before.insert(r, r->m_saved);
        m_rows[&r->entity()].remove(r->m_pk);
        goneKeys[&r->entity()].insert(r->m_pk);
        r->setState(PersistentModel::State::Deleted);
        changes.deleted.append(r);
    }
    m_inserted.clear();
    m_changed.clear();
    m_deleted.clear();

    // References to rows saved just now become keys; references to deleted
    // rows are nulled, as the database did with ON DELETE SET NULL.
    auto visitRelations = [](PersistentModel *row, auto &&f) {
        const EntitySchema &e = row->entity();
        for (int i = 0; i < e.fields.size(); ++i)
            if (e.fields[i].type == FieldType::Relation)
                f(i, e.fields[i]);
    };
    for (PersistentModel *row : changes.inserted + changes.updated) {
        visitRelations(row, [&](int i, const FieldSpec &) {
            if (auto *target = qobject_cast<PersistentModel *>(row->m_values[i].value<QObject *>()); target && target->m_pk > 0) {
                row->m_values[i] = QVariant(target->m_pk);
                row->m_saved[i] = row->m_values[i];
            }
        });
    }
    forgetReferencesTo(goneKeys);

    Q_EMIT didSave(changes);
    return true;
}

void ModelContext::forgetReferencesTo(const QHash<const EntitySchema *, QSet<qint64>> &goneKeys)
{
    // References to deleted rows are nulled, as the database did with ON DELETE SET NULL.
    if (goneKeys.isEmpty())
        return;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        QList<int> fields;
        for (int i = 0; i < it.key()->fields.size(); ++i)
            if (it.key()->fields[i].type == FieldType::Relation && goneKeys.contains(it.key()->fields[i].target))
                fields.append(i);
        if (fields.isEmpty())
            continue;
        for (PersistentModel *row : it.value()) {
            for (int i : std::as_const(fields)) {
                const QVariant &v = row->m_values[i];
                if (v.isNull() || v.value<QObject *>() || !goneKeys.value(it.key()->fields[i].target).contains(v.toLongLong()))
                    continue;
                row->m_values[i] = QVariant();
                row->m_saved[i] = QVariant();
                row->emitChanged(i);
            }
        }
    }
}

void ModelContext::rollback()
{
    const QList<PersistentModel *> inserted = std::exchange(m_inserted, {});
    const QSet<PersistentModel *> changed = std::exchange(m_changed, {});
    const QList<PersistentModel *> deleted = std::exchange(m_deleted, {});
    for (PersistentModel *r : inserted) {
        r->m_context = nullptr;
        r->setState(PersistentModel::State::Detached);
    }
    for (PersistentModel *r : changed) {
        for (int i = 0; i < r->m_values.size(); ++i) {
            if (r->m_values[i] == r->m_saved[i] && r->m_values[i].isNull() == r->m_saved[i].isNull())
                continue;
            r->m_values[i] = r->m_saved[i];
            r->emitChanged(i);
        }
    }
    for (PersistentModel *r : deleted)
        r->setState(PersistentModel::State::Saved);
    Q_EMIT didRollback();
}

PersistentModel *ModelContext::materialize(const EntitySchema &e, qint64 key, const QVariantList &stored)
{
    QHash<qint64, PersistentModel *> &map = m_rows[&e];
    if (PersistentModel *row = map.value(key))
        return row; // this process is the library's one writer: the object is current
    PersistentModel *row = e.create();
    row->setParent(this);
    row->m_context = this;
    row->m_pk = key;
    for (int i = 0; i < e.fields.size(); ++i)
        row->m_values[i] = FieldValue::fromStorage(e.fields[i], stored[i]);
    row->m_saved = row->m_values;
    row->m_state = PersistentModel::State::Saved;
    map.insert(key, row);
    return row;
}

bool ModelContext::loadRows(const EntitySchema &e, const QList<qint64> &keys)
{
    const QHash<qint64, PersistentModel *> &known = m_rows[&e];
    QList<qint64> missing;
    for (qint64 k : keys)
        if (!known.contains(k))
            missing.append(k);
    constexpr qsizetype chunk = 500;
    for (qsizetype from = 0; from < missing.size(); from += chunk) {
        const qsizetype n = qMin(chunk, missing.size() - from);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE pk IN (%3)").arg(columnList(e), e.readFrom(), placeholders(n))))
            return fail(queryError(q));
        for (qsizetype i = 0; i < n; ++i)
            q.addBindValue(missing[from + i]);
        if (!q.exec())
            return fail(queryError(q));
        QVariantList stored;
        while (q.next()) {
            stored.clear();
            for (int i = 0; i < e.fields.size(); ++i)
                stored.append(q.value(i + 1));
            materialize(e, q.value(0).toLongLong(), stored);
        }
    }
    return true;
}

PersistentModel *ModelContext::rowForKey(const EntitySchema &e, qint64 key)
{
    if (PersistentModel *row = m_rows.value(&e).value(key))
        return row;
    if (!m_db.isOpen())
        return nullptr;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?").arg(columnList(e), e.readFrom()));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return nullptr;
    QVariantList stored;
    for (int i = 0; i < e.fields.size(); ++i)
        stored.append(q.value(i + 1));
    return materialize(e, key, stored);
}

bool ModelContext::lessThan(const QList<SortDescriptor> &sort, const PersistentModel *a, const PersistentModel *b,
                            const QHash<const PersistentModel *, int> &insertOrder)
{
    const EntitySchema &e = a->entity();
    for (const SortDescriptor &s : sort) {
        const int i = e.indexOf(s.field);
        const int c =
            FieldValue::compareStored(FieldValue::toStorage(e.fields[i], a->value(i)), FieldValue::toStorage(e.fields[i], b->value(i)));
        if (c != 0)
            return s.ascending ? c < 0 : c > 0;
    }
    // Ties keep insertion order: saved rows by key, unsaved ones after them.
    const bool aNew = a->persistentId() == 0, bNew = b->persistentId() == 0;
    if (aNew != bNew)
        return bNew;
    if (aNew)
        return insertOrder.value(a) < insertOrder.value(b);
    return a->persistentId() < b->persistentId();
}

std::optional<QList<PersistentModel *>> ModelContext::fetch(const FetchDescriptor &d)
{
    if (!d.entity) {
        fail(QStringLiteral("fetch without a model type"));
        return std::nullopt;
    }
    const EntitySchema &e = *d.entity;
    if (!m_db.isOpen()) {
        fail(QStringLiteral("the library store is not open"));
        return std::nullopt;
    }
    QString where;
    QVariantList binds;
    QString error;
    if (!d.predicate.toSql(e, where, binds, &error)) {
        qCWarning(lcStore) << "fetch refused:" << error;
        fail(error);
        return std::nullopt;
    }
    QStringList order;
    for (const SortDescriptor &s : d.sortBy) {
        if (e.indexOf(s.field) < 0) {
            fail(QStringLiteral("%1 has no field %2").arg(e.name, s.field));
            qCWarning(lcStore) << "fetch refused:" << m_lastError;
            return std::nullopt;
        }
        order.append(quoted(s.field) + (s.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
    }
    // Ordered by key alone and unbounded, SQLite walks the whole table in key
    // order rather than use an index that picks a few rows (a partial index
    // on a rare state, say); "+pk" sorts the keys it found instead, which
    // gives the same order.
    const bool keyOrderOnly = d.sortBy.isEmpty() && d.limit <= 0 && d.offset <= 0;
    order.append(keyOrderOnly ? QStringLiteral("+pk ASC") : QStringLiteral("pk ASC"));

    // With unsaved changes of this type, the rows changed or deleted in memory
    // are left out of the query and the pending rows merged in afterwards; the
    // query still needs no more than offset + limit rows for that.
    const bool pending = hasPendingFor(e);
    const QVariantList excluded = pending ? excludedKeys(e) : QVariantList();
    // SQLite takes a bounded number of bound values; past that the rows are
    // left out in memory instead.
    const bool excludeInSql = excluded.size() <= kMaxExcludedInSql;
    if (pending && excludeInSql) {
        leaveOut(where, binds, excluded);
    }
    // Keys first, so sorting handles small records and rows already in memory
    // are not read again.
    QString sql = QStringLiteral("SELECT pk FROM %1 WHERE %2 ORDER BY %3").arg(e.readFrom(), where, order.join(u','));
    if (pending && excludeInSql && d.limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        binds.append(qint64(d.limit) + qint64(qMax(0, d.offset)));
    } else if (!pending && (d.limit > 0 || d.offset > 0)) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds.append(d.limit > 0 ? qint64(d.limit) : qint64(-1));
        binds.append(qint64(qMax(0, d.offset)));
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        fail(queryError(q));
        return std::nullopt;
    }
    for (const QVariant &b : std::as_const(binds))
        q.addBindValue(b);
    if (!q.exec()) {
        fail(queryError(q));
        return std::nullopt;
    }
    QList<qint64> keys;
    while (q.next())
        keys.append(q.value(0).toLongLong());
    q.finish();
    if (!loadRows(e, keys))
        return std::nullopt;
    QList<PersistentModel *> rows;
    rows.reserve(keys.size());
    const QHash<qint64, PersistentModel *> &known = m_rows[&e];
    for (qint64 k : std::as_const(keys))
        if (PersistentModel *r = known.value(k)) // a row deleted by another process in between is skipped
            rows.append(r);
    if (!pending)
        return rows;

    rows.removeIf([&](PersistentModel *r) { return r->m_state != PersistentModel::State::Saved || m_changed.contains(r); });
    for (PersistentModel *r : std::as_const(m_changed))
        if (&r->entity() == &e && r->m_state == PersistentModel::State::Saved && d.predicate.matches(*r))
            rows.append(r);
    QHash<const PersistentModel *, int> insertOrder;
    for (PersistentModel *r : std::as_const(m_inserted)) {
        if (&r->entity() == &e && d.predicate.matches(*r)) {
            insertOrder.insert(r, insertOrder.size());
            rows.append(r);
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [&](PersistentModel *a, PersistentModel *b) { return lessThan(d.sortBy, a, b, insertOrder); });
    const int from = qMin(qMax(0, d.offset), int(rows.size()));
    const int count = d.limit > 0 ? qMin(d.limit, int(rows.size()) - from) : int(rows.size()) - from;
    return rows.mid(from, count);
}

std::optional<int> ModelContext::fetchCount(const FetchDescriptor &d)
{
    if (!d.entity || !m_db.isOpen()) {
        auto rows = fetch(d); // fails with the reason
        return rows ? std::optional<int>(int(rows->size())) : std::nullopt;
    }
    const EntitySchema &e = *d.entity;
    QString where;
    QVariantList binds;
    QString error;
    if (!d.predicate.toSql(e, where, binds, &error)) {
        fail(error);
        return std::nullopt;
    }
    // Stored rows without the ones changed or deleted in memory, plus the
    // pending rows that match now.
    int inMemory = 0;
    if (hasPendingFor(e)) {
        const QVariantList excluded = excludedKeys(e);
        if (excluded.size() > kMaxExcludedInSql) {
            auto rows = fetch(d);
            return rows ? std::optional<int>(int(rows->size())) : std::nullopt;
        }
        leaveOut(where, binds, excluded);
        for (PersistentModel *r : std::as_const(m_changed))
            if (&r->entity() == &e && r->m_state == PersistentModel::State::Saved && d.predicate.matches(*r))
                ++inMemory;
        for (PersistentModel *r : std::as_const(m_inserted))
            if (&r->entity() == &e && d.predicate.matches(*r))
                ++inMemory;
    }
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(e.readFrom(), where))) {
        fail(queryError(q));
        return std::nullopt;
    }
    for (const QVariant &b : std::as_const(binds))
        q.addBindValue(b);
    if (!q.exec() || !q.next()) {
        fail(queryError(q));
        return std::nullopt;
    }
    int count = q.value(0).toInt() + inMemory;
    count = qMax(0, count - qMax(0, d.offset));
    return d.limit > 0 ? qMin(count, d.limit) : count;
}

QVariantList ModelContext::excludedKeys(const EntitySchema &e) const
{
    QVariantList keys;
    for (PersistentModel *r : m_changed)
        if (&r->entity() == &e && r->m_pk > 0)
            keys.append(r->m_pk);
    for (PersistentModel *r : m_deleted)
        if (&r->entity() == &e && r->m_pk > 0 && !m_changed.contains(r))
            keys.append(r->m_pk);
    return keys;
}

void ModelContext::setAutosaveEnabled(bool on)
{
    m_autosave = on && !m_closed;
    if (on && hasChanges())
        scheduleAutosave();
}

void ModelContext::scheduleAutosave()
{
    if (!m_autosave || m_autosavePending)
        return;
    m_autosavePending = true;
    QTimer::singleShot(0, this, [this] {
        m_autosavePending = false;
        if (m_autosave && hasChanges() && !save())
            qCWarning(lcStore) << "autosave failed:" << m_lastError;
    });
}

// MARK: writes by key

bool ModelContext::Changes::Keyed::contains(qint64 key) const
{
    return std::binary_search(updated.cbegin(), updated.cend(), key) || std::binary_search(deleted.cbegin(), deleted.cend(), key);
}

void ModelContext::Changes::Keyed::merge(const Keyed &later)
{
    auto join = [](QList<qint64> &into, const QList<qint64> &more) {
        const bool inOrder = into.isEmpty() || more.isEmpty() || into.last() < more.first();
        into.append(more);
        if (!inOrder)
            std::sort(into.begin(), into.end());
    };
    join(updated, later.updated);
    join(deleted, later.deleted);
    for (const auto &[values, count] : later.tally) {
        const auto same = std::find_if(tally.begin(), tally.end(), [&](const auto &t) { return t.first == values; });
        if (same != tally.end())
            same->second += count;
        else
            tally.append({values, count});
    }
}

// Tells the writer's thread to leave after the chunk under way, also out of
// a rest between chunks.
struct ModelContext::Halt {
    std::atomic<bool> asked{false};
    QMutex lock;
    QWaitCondition wake;
    void ask()
    {
        QMutexLocker locked(&lock);
        asked = true;
        wake.wakeAll();
    }
    // Waits `ms` unless asked to leave; whether it was.
    bool rest(int ms)
    {
        QMutexLocker locked(&lock);
        if (!asked)
            wake.wait(&lock, QDeadlineTimer(ms));
        return asked;
    }
};

// One thread, so writes by key run one after the other in the order asked.
class ModelContext::KeyedWriter {
public:
    KeyedWriter()
    {
        pool.setObjectName(QStringLiteral("library writer"));
        pool.setMaxThreadCount(1);
    }
    ~KeyedWriter() { stop(); }
    void stop()
    {
        halt->ask();
        pool.waitForDone();
    }
    QThreadPool pool;
    std::shared_ptr<Halt> halt = std::make_shared<Halt>();
    // Saves of the context that wait for the write lock; the writer lets
    // them in between its chunks, so a new screenshot is never kept waiting
    // for a whole bulk action.
    std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0);
    // Writes by key asked for and not started yet, which upkeep in rounds
    // makes way for.
    std::shared_ptr<std::atomic<int>> queued = std::make_shared<std::atomic<int>>(0);
};

// The notices of a write's commits on their way to the GUI thread. Commits
// that come faster than the GUI thread takes them are told as one, so the
// views follow a bulk action a few times, not once per chunk.
struct ModelContext::KeyedMailbox {
    QMutex lock;
    const EntitySchema *entity = nullptr;
    QHash<int, QVariant> values;
    Changes::Keyed pending;
    bool posted = false;
};

std::shared_ptr<std::atomic<int>> ModelContext::writesWaiting() const
{
    return m_writer ? m_writer->waiting : nullptr;
}

struct ModelContext::KeyedJob {
    QString path;
    const EntitySchema *entity = nullptr;
    QList<qint64> keys;
    QHash<int, QVariant> values;
    QHash<int, QVariant> onlyWhere;
    QList<int> tallied;
    QList<int> reported;
    bool remove = false;
    ChunkHook beforeCommit;
    std::function<void()> afterEachChunk;
    ModelContext *context = nullptr; // outlives the job: its writer waits for it
    std::shared_ptr<std::atomic<int>> waiting;
    std::shared_ptr<std::atomic<int>> queued;
    std::shared_ptr<Halt> halt;
    Upkeep rounds;               // upkeep in rounds instead of a write by key
    QList<Statement> statements; // or statements of their own
    std::shared_ptr<KeyedMailbox> mailbox = std::make_shared<KeyedMailbox>();
};

ModelContext::KeyedResult ModelContext::runKeyed(const KeyedJob &job)
{
    static QAtomicInt serial;
    const QString name = QStringLiteral("brisolt-keyed-write-%1").arg(serial.fetchAndAddRelaxed(1));
    KeyedResult result;
    --*job.queued;
    if (job.halt->asked) {
        result = stoppedResult();
        return result;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(job.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            if (!job.statements.isEmpty())
                writeStatements(job, db, result);
            else if (job.rounds.statements.isEmpty())
                writeKeyed(job, db, result);
            else
                runRounds(job, db, result);
        } else {
            result.ok = false;
            result.error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

namespace {

// Pages of log (4 KB each) after which a write by key copies it back.
constexpr int checkpointPages = 4000;
// How often at most the views hear of a write by key while it goes on: each
// notice has them read their page and counts again.
constexpr qint64 noticeIntervalMs = 250;

bool execute(QSqlQuery &q, const QString &sql, const QVariantList &binds, const QList<qint64> &keys)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (const QVariant &b : binds)
        q.addBindValue(b);
    for (qint64 k : keys)
        q.addBindValue(k);
    return q.exec();
}

} // namespace

void ModelContext::writeKeyed(const KeyedJob &job, QSqlDatabase &db, KeyedResult &result)
{
    const EntitySchema &e = *job.entity;
    QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // A commit waits for no flush to the disk: cut short by a power loss, a
    // write loses its last chunks whole, as when the program is killed. The
    // log is copied back a few times per action rather than every few
    // chunks, and once at its end, so the next save of the GUI thread finds
    // little to copy.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(checkpointPages));
    // Each chunk reads its rows for the tally, then writes them: with the
    // default cache a chunk's pages no longer fit, and the write reads them
    // from the file again. The connection ends with the job.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -32768"));
    // Not when quitting: the next open copies it back.
    const auto copyBack = qScopeGuard([&db, &job] {
        if (!job.halt->asked)
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    });
    auto failed = [&](const QString &error) {
        result.ok = false;
        result.error = error;
        return false;
    };
    auto run = [&](const char *sql) {
        QSqlQuery q(db);
        return q.exec(QString::fromLatin1(sql)) || failed(queryError(q));
    };

    auto columns = [&](const QList<int> &fields) {
        QStringList names;
        for (int f : fields)
            names.append(quoted(e.fields[f].name));
        return names.join(u',');
    };
    // The writes of a chunk: a delete of the main rows (the apart rows go
    // with them), or an update of each table whose fields are set.
    struct Write {
        QString sql;
        QVariantList binds;
    };
    QList<Write> writes;
    if (job.remove) {
        writes.append({QStringLiteral("DELETE FROM %1 WHERE pk IN (%2)").arg(quoted(e.name)), {}});
    } else {
        for (const bool apart : {false, true}) {
            QStringList sets, same;
            QVariantList binds;
            for (auto it = job.values.cbegin(); it != job.values.cend(); ++it) {
                if (e.fields[it.key()].apart != apart)
                    continue;
                sets.append(quoted(e.fields[it.key()].name) + QStringLiteral(" = ?"));
                same.append(quoted(e.fields[it.key()].name) + QStringLiteral(" IS ?"));
                binds.append(FieldValue::toStorage(e.fields[it.key()], it.value()));
            }
            if (sets.isEmpty())
                continue;
            // A row that holds the values already is left as it is: rewriting
            // it would cost as much as changing it.
            writes.append({QStringLiteral("UPDATE %1 SET %2 WHERE NOT (%3) AND pk IN (%4)")
                               .arg(quoted(apart ? e.apartTable : e.name), sets.join(u','), same.join(QStringLiteral(" AND "))),
                           binds + binds});
        }
    }
    const QString table = e.readFrom();
    const QString tallySql = job.tallied.isEmpty()
        ? QStringLiteral("SELECT COUNT(*) FROM %1 WHERE pk IN (%2)").arg(table)
        : QStringLiteral("SELECT COUNT(*), %1 FROM %2 WHERE pk IN (%3) GROUP BY %1").arg(columns(job.tallied), table);
    const QString reportSql = job.reported.isEmpty()
        ? QStringLiteral("SELECT pk FROM %1 WHERE pk IN (%2)").arg(table)
        : QStringLiteral("SELECT pk, %1 FROM %2 WHERE pk IN (%3)").arg(columns(job.reported), table);
    // The rows of a chunk that still stand where the caller read them.
    QStringList still;
    QVariantList stillBinds;
    for (auto it = job.onlyWhere.cbegin(); it != job.onlyWhere.cend(); ++it) {
        still.append(quoted(e.fields[it.key()].name) + QStringLiteral(" IS ?"));
        stillBinds.append(FieldValue::toStorage(e.fields[it.key()], it.value()));
    }
    const QString stillSql = QStringLiteral("SELECT pk FROM %1 WHERE %2 AND pk IN (%3)").arg(table, still.join(QStringLiteral(" AND ")));

    // One chunk in its own transaction: where its rows stood (the notice's
    // tally), for a delete each row's reported values, then the write.
    auto writeChunk = [&](QList<qint64> chunk, Changes::Keyed &notice) {
        if (!still.isEmpty()) {
            // Read inside the chunk's transaction, so nothing moves a row
            // between this look and the write.
            QSqlQuery standing(db);
            if (!execute(standing, stillSql.arg(placeholders(chunk.size())), stillBinds, chunk))
                return failed(queryError(standing));
            chunk.clear();
            while (standing.next())
                chunk.append(standing.value(0).toLongLong());
            standing.finish();
            if (chunk.isEmpty())
                return true;
            std::sort(chunk.begin(), chunk.end());
        }
        const QString marks = placeholders(chunk.size());
        QSqlQuery tally(db);
        if (!execute(tally, tallySql.arg(marks), {}, chunk))
            return failed(queryError(tally));
        qsizetype found = 0;
        while (tally.next()) {
            QVariantList values(e.fields.size());
            for (int i = 0; i < job.tallied.size(); ++i)
                values[job.tallied[i]] = FieldValue::fromStorage(e.fields[job.tallied[i]], tally.value(i + 1));
            const qsizetype count = tally.value(0).toLongLong();
            found += count;
            if (count > 0)
                notice.tally.append({values, count});
        }
        tally.finish();
        QList<QVariantList> before;
        if (job.remove) {
            QSqlQuery read(db);
            if (!execute(read, reportSql.arg(marks), {}, chunk))
                return failed(queryError(read));
            while (read.next()) {
                QVariantList values(e.fields.size());
                for (int i = 0; i < job.reported.size(); ++i)
                    values[job.reported[i]] = FieldValue::fromStorage(e.fields[job.reported[i]], read.value(i + 1));
                notice.deleted.append(read.value(0).toLongLong());
                before.append(values);
            }
            read.finish();
            std::sort(notice.deleted.begin(), notice.deleted.end());
        } else if (found > 0) {
            notice.updated = chunk; // the keys of rows that are gone change nothing
        }
        if (found == 0)
            return true;
        for (const Write &w : std::as_const(writes)) {
            QSqlQuery write(db);
            if (!execute(write, w.sql.arg(marks), w.binds, chunk))
                return failed(queryError(write));
        }
        if (job.beforeCommit)
            job.beforeCommit(before);
        return true;
    };
    QElapsedTimer sincePost;
    auto post = [&](const Changes::Keyed &notice, bool last) {
        const std::shared_ptr<KeyedMailbox> box = job.mailbox;
        QMutexLocker locked(&box->lock);
        box->pending.merge(notice);
        if (box->pending.isEmpty() || (!last && sincePost.isValid() && sincePost.elapsed() < noticeIntervalMs))
            return;
        sincePost.start();
        if (std::exchange(box->posted, true))
            return;
        ModelContext *context = job.context;
        QMetaObject::invokeMethod(
            context,
            [context, box] {
                Changes::Keyed taken;
                {
                    QMutexLocker locked(&box->lock);
                    taken = std::exchange(box->pending, {});
                    taken.entity = box->entity;
                    taken.values = box->values;
                    box->posted = false;
                }
                context->applyKeyed(taken);
            },
            Qt::QueuedConnection);
    };
    {
        QMutexLocker locked(&job.mailbox->lock);
        job.mailbox->entity = job.entity;
        if (!job.remove)
            job.mailbox->values = job.values;
    }

    // Keys in order read and write the table in order.
    QList<qint64> keys = job.keys;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Each chunk is committed on its own, so the write lock is held briefly
    // and others' saves get in between: a write cut short leaves whole
    // chunks written and the rest as they were.
    for (qsizetype from = 0; from < keys.size(); from += keyChunk) {
        if (job.halt->asked) {
            const int written = result.written;
            result = stoppedResult();
            result.written = written;
            break;
        }
        const QList<qint64> chunk = keys.mid(from, keyChunk);
        // The write lock is taken at the start, waiting for it if need be: a
        // transaction that read first could not write once another
        // connection had committed meanwhile.
        if (!run("BEGIN IMMEDIATE"))
            break;
        Changes::Keyed notice;
        if (!writeChunk(chunk, notice)) {
            const KeyedResult why = result;
            run("ROLLBACK");
            result = why;
            break;
        }
        restBeforeCommit(job);
        if (!run("COMMIT")) {
            const KeyedResult why = result;
            run("ROLLBACK");
            result = why;
            break;
        }
        for (const auto &t : std::as_const(notice.tally))
            result.written += int(t.second);
        post(notice, false);
        if (job.afterEachChunk)
            job.afterEachChunk();
        // The saves that asked for the lock meanwhile go first.
        for (int spins = 0; job.waiting->load() > 0 && spins < 5000 && !job.halt->asked; ++spins)
            QThread::usleep(200);
    }
    // What the last commits wrote, and those before a failure, are told now.
    post({}, true);
}

void ModelContext::runRounds(const KeyedJob &job, QSqlDatabase &db, KeyedResult &result)
{
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // Not when quitting: the next open copies it back.
    const auto copyBack = qScopeGuard([&db, &job] {
        if (!job.halt->asked)
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    });
    auto failed = [&](const QSqlQuery &q) {
        result.ok = false;
        result.error = queryError(q);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    };
    while (job.queued->load() == 0) {
        if (job.halt->asked) {
            const int written = result.written;
            result = stoppedResult();
            result.written = written;
            return;
        }
        QSqlQuery pending(db);
        if (!pending.exec(job.rounds.pending))
            return failed(pending);
        if (!pending.next())
            return;
        pending.finish();
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return failed(begin);
        int changed = 0;
        for (const QString &sql : job.rounds.statements) {
            QSqlQuery q(db);
            if (!q.exec(sql))
                return failed(q);
            changed = q.numRowsAffected();
        }
        restBeforeCommit(job);
        QSqlQuery commit(db);
        if (!commit.exec(QStringLiteral("COMMIT")))
            return failed(commit);
        result.written += changed;
        if (changed <= 0)
            return;
        for (int spins = 0; job.waiting->load() > 0 && spins < 5000 && !job.halt->asked; ++spins)
            QThread::usleep(200);
    }
}

void ModelContext::writeStatements(const KeyedJob &job, QSqlDatabase &db, KeyedResult &result)
{
    auto failed = [&](const QSqlQuery &q) {
        result.ok = false;
        result.error = queryError(q);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    };
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failed(begin);
    for (const Statement &statement : job.statements) {
        QSqlQuery q(db);
        if (!execute(q, statement.sql, statement.binds, {}))
            return failed(q);
        result.written = q.numRowsAffected();
    }
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT")))
        return failed(commit);
}

void ModelContext::restBeforeCommit(const KeyedJob &job)
{
#ifdef BRISOLT_DEVELOPER_SWITCHES
    // BRISOLT_DEVELOPER_CHUNK_PAUSE_MS=n: each chunk, once written, is said
    // and held n ms before its commit (less when asked to stop), so a quit
    // can be placed while a chunk is under way.
    static const int pauseMs = qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_CHUNK_PAUSE_MS");
    if (pauseMs <= 0)
        return;
    qCInfo(lcStore, "chunk written kind=%s", job.rounds.statements.isEmpty() ? (job.remove ? "remove" : "update") : "upkeep");
    job.halt->rest(pauseMs);
#else
    Q_UNUSED(job);
#endif
}

void ModelContext::stopThreads()
{
    m_threadsStopped = true;
    if (m_writer)
        m_writer->stop();
    if (m_reader)
        m_reader->stop();
}

void ModelContext::close()
{
    stopThreads();
    m_closed = true;
    m_autosave = false;
}

QCoro::Task<ModelContext::KeyedResult> ModelContext::repeatInRounds(Upkeep upkeep)
{
    auto job = std::make_shared<KeyedJob>();
    job->rounds = std::move(upkeep);
    return startKeyed(std::move(job));
}

QCoro::Task<ModelContext::KeyedResult> ModelContext::writeInOrder(QList<Statement> statements)
{
    auto job = std::make_shared<KeyedJob>();
    job->statements = std::move(statements);
    return startKeyed(std::move(job));
}

QCoro::Task<ModelContext::KeyedResult> ModelContext::startKeyed(std::shared_ptr<KeyedJob> job)
{
    if (!m_db.isOpen()) {
        const KeyedResult closed{false, 0, QStringLiteral("the library store is not open")};
        co_return closed;
    }
    if (job->keys.isEmpty() && job->rounds.statements.isEmpty() && job->statements.isEmpty()) {
        const KeyedResult nothing;
        co_return nothing;
    }
    if (m_threadsStopped) {
        const KeyedResult stopped = stoppedResult();
        co_return stopped;
    }
    job->path = m_db.databaseName();
    job->context = this;
    if (!m_writer)
        m_writer = std::make_unique<KeyedWriter>();
    job->waiting = m_writer->waiting;
    job->queued = m_writer->queued;
    job->afterEachChunk = m_afterEachChunk;
    job->halt = m_writer->halt;
    ++*job->queued;
    QFuture<KeyedResult> running = QtConcurrent::run(&m_writer->pool, &ModelContext::runKeyed, *job);
    const KeyedResult result = co_await running;
    co_return result;
}

QCoro::Task<ModelContext::KeyedResult> ModelContext::updateKeys(const EntitySchema &entity, QList<qint64> keys, QHash<int, QVariant> values,
                                                                QList<int> tallied, QHash<int, QVariant> onlyWhere)
{
    auto job = std::make_shared<KeyedJob>();
    job->entity = &entity;
    job->keys = std::move(keys);
    job->values = std::move(values);
    job->tallied = std::move(tallied);
    job->onlyWhere = std::move(onlyWhere);
    return startKeyed(std::move(job));
}

QCoro::Task<ModelContext::KeyedResult> ModelContext::removeKeys(const EntitySchema &entity, QList<qint64> keys, QList<int> tallied,
                                                                QList<int> reported, ChunkHook beforeCommit)
{
    auto job = std::make_shared<KeyedJob>();
    job->entity = &entity;
    job->keys = std::move(keys);
    job->tallied = std::move(tallied);
    job->reported = std::move(reported);
    job->remove = true;
    job->beforeCommit = std::move(beforeCommit);
    return startKeyed(std::move(job));
}

void ModelContext::applyKeyed(const Changes::Keyed &keyed)
{
    // Rows held here follow what was written, so nothing shows a stale value
    // and a later save writes nothing back over it. The context holds few
    // rows and a write many keys: the held rows are looked up in the keys.
    QHash<qint64, PersistentModel *> &known = m_rows[keyed.entity];
    QList<PersistentModel *> updated, deleted;
    for (PersistentModel *row : std::as_const(known)) {
        if (std::binary_search(keyed.updated.cbegin(), keyed.updated.cend(), row->m_pk))
            updated.append(row);
        else if (std::binary_search(keyed.deleted.cbegin(), keyed.deleted.cend(), row->m_pk))
            deleted.append(row);
    }
    for (PersistentModel *row : std::as_const(updated)) {
        for (auto it = keyed.values.cbegin(); it != keyed.values.cend(); ++it) {
            const bool same = row->m_values[it.key()] == it.value() && row->m_values[it.key()].isNull() == it.value().isNull();
            row->m_values[it.key()] = it.value();
            row->m_saved[it.key()] = it.value();
            if (!same)
                row->emitChanged(it.key());
        }
    }
    for (PersistentModel *row : std::as_const(deleted)) {
        known.remove(row->m_pk);
        m_changed.remove(row);
        m_deleted.removeOne(row);
        row->setState(PersistentModel::State::Deleted);
    }
    // Only rows that may refer to the deleted ones are looked at.
    bool referred = false;
    for (auto it = m_rows.cbegin(); it != m_rows.cend() && !referred; ++it)
        for (const FieldSpec &f : it.key()->fields)
            referred |= !it.value().isEmpty() && f.type == FieldType::Relation && f.target == keyed.entity;
    if (referred && !keyed.deleted.isEmpty()) {
        QHash<const EntitySchema *, QSet<qint64>> goneKeys;
        goneKeys[keyed.entity] = QSet<qint64>(keyed.deleted.cbegin(), keyed.deleted.cend());
        forgetReferencesTo(goneKeys);
    }
    Changes changes;
    changes.keyed = keyed;
    Q_EMIT didSave(changes);
}

} // namespace brisolt
