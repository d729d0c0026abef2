/*
 * Keeps m_rows in step with a fetch result from the context. The constructor connects didSave to
 * follow() and didRollback to refresh(), then fetches once. refresh() always fetches again.
 * follow() fetches again for keyed writes and for pages; for a whole list it rebuilds the order
 * from the saved rows alone. Both pass the new list to apply(), which turns the difference into
 * removals, moves, inserts and dataChanged. A failed fetch records lastError and leaves the rows
 * as they are.
 */
#include "LiveQueryModel.h"

namespace brisolt {

LiveQueryModel::LiveQueryModel(ModelContext *context, FetchDescriptor descriptor, QObject *parent)
    : QAbstractListModel(parent)
    , m_context(context)
    , m_descriptor(std::move(descriptor))
{
    Q_ASSERT(m_descriptor.entity);
    // With no context the model stays empty, since refresh() and follow() both return at once.
    if (m_context) {
        connect(m_context, &ModelContext::didSave, this, &LiveQueryModel::follow);
        connect(m_context, &ModelContext::didRollback, this, &LiveQueryModel::refresh);
    }
    refresh();
}

void LiveQueryModel::follow(const ModelContext::Changes &changes)
{
    if (!m_context || !m_descriptor.entity || !changes.touches(*m_descriptor.entity))
        return;
    // Rows written by key were not read in: the list is read again.
    if (changes.keyed.entity == m_descriptor.entity && !changes.keyed.isEmpty()) {
        refresh();
        return;
    }
    const EntitySchema *entity = m_descriptor.entity;
    QSet<PersistentModel *> updated;
    // Only rows of this entity count; apply() sends dataChanged for these, even where their place
    // did not change.
    for (PersistentModel *r : changes.updated)
        if (&r->entity() == entity)
            updated.insert(r);

    // A page needs the rows after it from the store when one of its rows goes.
    if (m_descriptor.limit > 0 || m_descriptor.offset > 0) {
        auto next = m_context->fetch(m_descriptor);
        // On a failed fetch the rows shown stay as they were, and only the error is kept.
        if (!next) {
            m_lastError = m_context->lastError();
            return;
        }
        apply(*next, updated);
        return;
    }

    // A whole list (the library grid's "every screenshot, newest first") is
    // updated from the saved rows alone, without reading the store again.
    QSet<PersistentModel *> touched(updated);
    for (PersistentModel *r : changes.inserted)
        if (&r->entity() == entity)
            touched.insert(r);
    for (PersistentModel *r : changes.deleted)
        if (&r->entity() == entity)
            touched.insert(r);
    // Every touched row is taken out first, so an updated row whose sort key changed is placed
    // again, and a deleted row stays out.
    QList<PersistentModel *> next = m_rows;
    next.removeIf([&](PersistentModel *r) { return touched.contains(r); });
    for (PersistentModel *r : std::as_const(touched)) {
        // A row goes back only if it is saved and still matches the predicate, so deleted rows and
        // rows that stopped matching drop out.
        if (r->state() != PersistentModel::State::Saved || !m_descriptor.predicate.matches(*r))
            continue;
        // The binary search needs next to be in sortsBefore order already, which holds while
        // m_rows came from this same sort. Example: if newer sorts first, rows at 30, 20 and 10
        // plus a touched row at 25 put it at index 1.
        const auto at = std::lower_bound(next.begin(), next.end(), r, [&](PersistentModel *a, PersistentModel *b) {
            return ModelContext::sortsBefore(m_descriptor.sortBy, a, b);
        });
        next.insert(at, r);
    }
    apply(next, updated);
}

void LiveQueryModel::refresh()
{
    if (!m_context || !m_descriptor.entity)
        return;
    auto next = m_context->fetch(m_descriptor);
    if (!next) {
        m_lastError = m_context->lastError();
        return;
    }
    apply(*next, {});
}

void LiveQueryModel::setDescriptor(FetchDescriptor descriptor)
{
    // A descriptor without an entity keeps the current one, so the entity the roles were built
    // from stays set.
    if (!descriptor.entity)
        descriptor.entity = m_descriptor.entity;
    // Compared before the move, which leaves descriptor empty.
    const bool limitChanged = descriptor.limit != m_descriptor.limit;
    m_descriptor = std::move(descriptor);
    refresh();
    if (limitChanged)
        Q_EMIT fetchLimitChanged();
}

void LiveQueryModel::setFetchLimit(int limit)
{
    // The same limit neither fetches nor signals.
    if (limit == m_descriptor.limit)
        return;
    m_descriptor.limit = limit;
    refresh();
    Q_EMIT fetchLimitChanged();
}

void LiveQueryModel::apply(const QList<PersistentModel *> &next, const QSet<PersistentModel *> &changed)
{
    const int before = int(m_rows.size());
    const QSet<PersistentModel *> wanted(next.begin(), next.end());

    // Removals, in runs from the bottom so indexes above stay valid.
    for (int i = int(m_rows.size()) - 1; i >= 0;) {
        if (wanted.contains(m_rows[i])) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(m_rows[first - 1]))
            --first;
        beginRemoveRows({}, first, i);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    // Then walk the new order: a row already present is moved up to its place,
    // a new one inserted there.
    for (int i = 0; i < next.size(); ++i) {
        PersistentModel *row = next[i];
        if (i < m_rows.size() && m_rows[i] == row)
            continue;
        // The search starts at i because every row before i is already in place.
        const int at = int(m_rows.indexOf(row, i));
        if (at >= 0) {
            beginMoveRows({}, at, at, {}, i);
            m_rows.move(at, i);
            endMoveRows();
        } else {
            beginInsertRows({}, i, i);
            m_rows.insert(i, row);
            endInsertRows();
        }
    }

    for (int i = 0; i < m_rows.size(); ++i)
        if (changed.contains(m_rows[i]))
            Q_EMIT dataChanged(index(i), index(i));

    if (before != m_rows.size())
        Q_EMIT countChanged();
}

int LiveQueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LiveQueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    PersistentModel *row = m_rows[index.row()];
    if (role == RowRole)
        return QVariant::fromValue(static_cast<QObject *>(row));
    // Field i has role RowRole + 1 + i, the same numbering roleNames() gives it; field 0 is
    // Qt::UserRole + 2.
    const int field = role - RowRole - 1;
    if (field < 0 || field >= row->entity().fields.size())
        return {};
    // The value is read through the Qt property named like the field.
    return row->property(row->entity().fields[field].name.toLatin1().constData());
}

QHash<int, QByteArray> LiveQueryModel::roleNames() const
{
    QHash<int, QByteArray> names{{RowRole, QByteArrayLiteral("row")}};
    if (m_descriptor.entity)
        for (int i = 0; i < m_descriptor.entity->fields.size(); ++i)
            names.insert(RowRole + 1 + i, m_descriptor.entity->fields[i].name.toLatin1());
    return names;
}

QObject *LiveQueryModel::rowAt(int index) const
{
    // An index out of range gives nullptr rather than failing.
    return index >= 0 && index < m_rows.size() ? m_rows[index] : nullptr;
}

} // namespace brisolt
