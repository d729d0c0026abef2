#pragma once

#include "platform/FetchDescriptor.h"
#include "platform/ModelContext.h"

#include <QAbstractListModel>
#include <QPointer>

namespace brisolt {

// A live list of rows for a view: the result of one fetch, kept current as the
// context saves or rolls back. Rows that stay keep their place and identity;
// changes arrive as row inserts, removals, moves and dataChanged, never as a
// reset, so a grid keeps its scroll position and delegates.
//
// Roles: "row" (the row object itself; bind to its properties for live values)
// and one role per stored field, named like the field.
class LiveQueryModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int fetchLimit READ fetchLimit WRITE setFetchLimit NOTIFY fetchLimitChanged)

public:
    static constexpr int RowRole = Qt::UserRole + 1;

    // `descriptor.entity` must be set.
    LiveQueryModel(ModelContext *context, FetchDescriptor descriptor, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    Q_INVOKABLE QObject *rowAt(int index) const;
    const QList<PersistentModel *> &rows() const { return m_rows; }

    const FetchDescriptor &descriptor() const { return m_descriptor; }
    // A new filter or sort (the sidebar selection changed); the list moves to
    // the new result row by row.
    void setDescriptor(FetchDescriptor descriptor);
    int fetchLimit() const { return m_descriptor.limit; }
    // Paging: raising the limit appends the next rows.
    void setFetchLimit(int limit);

    // Re-runs the fetch and applies the difference.
    void refresh();
    QString lastError() const { return m_lastError; }

Q_SIGNALS:
    void countChanged();
    void fetchLimitChanged();

private:
    void follow(const ModelContext::Changes &changes);
    void apply(const QList<PersistentModel *> &next, const QSet<PersistentModel *> &changed);

    QPointer<ModelContext> m_context;
    FetchDescriptor m_descriptor;
    QList<PersistentModel *> m_rows;
    QString m_lastError;
};

} // namespace brisolt
