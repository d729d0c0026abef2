/*
 * Keeps rows that are each a QVariantList whose first value is the row's key, and exposes value n
 * under role Qt::UserRole plus n. setRows compares the new list with the held one in three passes:
 * it drops rows whose key is gone, walks the new order moving, inserting or updating rows in
 * place, and finally trims surplus rows. countChanged fires at most once, after all passes.
 */
#include "KeyedListModel.h"

#include <QSet>

namespace brisolt {

KeyedListModel::KeyedListModel(QByteArrayList roleNames, QObject *parent)
    : QAbstractListModel(parent)
    , m_roleNames(std::move(roleNames))
{
}

QString KeyedListModel::keyAt(int row) const
{
    // An out-of-range row gives an empty key rather than failing.
    return row >= 0 && row < m_rows.size() ? m_rows[row].value(0).toString() : QString();
}

int KeyedListModel::find(const QString &key, int from) const
{
    for (int i = from; i < m_rows.size(); ++i) {
        if (keyAt(i) == key)
            return i;
    }
    return -1;
}

void KeyedListModel::setRows(const QList<QVariantList> &rows)
{
    const int before = count();
    QSet<QString> wanted;
    for (const QVariantList &row : rows)
        wanted.insert(row.value(0).toString());

    // Walks backwards so that removing row i leaves the rows still to be checked at the same
    // indices.
    for (int i = count() - 1; i >= 0; --i) {
        if (!wanted.contains(keyAt(i))) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        const QString key = rows[i].value(0).toString();
        if (keyAt(i) != key) {
            // Only rows past i are searched, since rows before i already match the new list. For
            // old [a,b,c] and new [c,a,b], at i=0 c is found at 2 and moved to 0, after which a
            // and b already sit at 1 and 2.
            if (const int at = find(key, i + 1); at >= 0) {
                beginMoveRows({}, at, at, {}, i);
                m_rows.move(at, i);
                endMoveRows();
            } else {
                beginInsertRows({}, i, i);
                m_rows.insert(i, rows[i]);
                endInsertRows();
                continue;
            }
        }
        // A row that was moved or already in place is still compared value by value, so a changed
        // name under the same key is reported as dataChanged, not as a reinsert.
        if (m_rows[i] != rows[i]) {
            m_rows[i] = rows[i];
            Q_EMIT dataChanged(index(i), index(i));
        }
    }
    // Keys repeated in the new list leave their extra rows at the end.
    if (count() > rows.size()) {
        beginRemoveRows({}, int(rows.size()), count() - 1);
        m_rows.resize(rows.size());
        endRemoveRows();
    }
    if (before != count())
        Q_EMIT countChanged();
}

int KeyedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant KeyedListModel::data(const QModelIndex &index, int role) const
{
    // Role Qt::UserRole+n reads the row's n-th value. Roles below UserRole or past the last role
    // name give an empty QVariant.
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= m_roleNames.size())
        return {};
    return m_rows[index.row()].value(column);
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roleNames.size(); ++i)
        names.insert(Qt::UserRole + i, m_roleNames[i]);
    return names;
}

} // namespace brisolt
