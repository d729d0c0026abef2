#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QVariantList>

namespace brisolt {

// A list for a view whose rows are known by a key (a capsule's or a group's
// id): each new list is applied as removals, moves, inserts and in-place
// changes, never as a reset, so a delegate keeps its state (focus, open
// editors) while its row lives. Every row holds one value per role, the key first.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit KeyedListModel(QByteArrayList roleNames, QObject *parent = nullptr);

    void setRows(const QList<QVariantList> &rows);
    int count() const { return int(m_rows.size()); }
    QString keyAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    int find(const QString &key, int from) const;

    QByteArrayList m_roleNames;
    QList<QVariantList> m_rows;
};

} // namespace brisolt
