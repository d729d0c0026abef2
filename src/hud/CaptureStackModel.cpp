/*
 * Keeps the cards' list model in step with a list of screenshots through single-row removes, moves
 * and inserts, so a card's delegate lives on while its screenshot moves forward. Removals come
 * first, then the wanted order is built row by row, then every row's depth is refreshed.
 */
#include "hud/CaptureStackModel.h"

#include "app/Screenshot.h"
#include "platform/Uuid.h"

namespace brisolt {

CaptureStackModel::CaptureStackModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void CaptureStackModel::setShots(const QList<Screenshot *> &shots)
{
    QList<Screenshot *> wanted;
    for (Screenshot *shot : shots) {
        // Nulls and repeats are skipped and at most maxCards kept: [a, b, a, c, d] gives [a, b,
        // c].
        if (shot && !wanted.contains(shot) && wanted.size() < maxCards)
            wanted.append(shot);
    }
    const int before = int(m_shots.size());

    // Rows whose screenshot left the stack go (the old front card fades out).
    for (int row = int(m_shots.size()) - 1; row >= 0; --row) {
        // Walked backwards so a removal shifts no row still to check; a screenshot already deleted
        // leaves a null pointer, and its row goes too.
        if (!m_shots[row] || !wanted.contains(m_shots[row].data())) {
            beginRemoveRows({}, row, row);
            m_shots.removeAt(row);
            endRemoveRows();
        }
    }
    // What stays keeps its order; new screenshots join at their place.
    for (int row = 0; row < wanted.size(); ++row) {
        if (row < m_shots.size() && m_shots[row] == wanted[row])
            continue;
        const int existing = [&] {
            for (int i = row; i < m_shots.size(); ++i) {
                if (m_shots[i] == wanted[row])
                    return i;
            }
            return -1;
        }();
        if (existing >= 0) {
            // After the removals every remaining row is wanted, so a match found further down is
            // moved up to its place rather than inserted again.
            beginMoveRows({}, existing, existing, {}, row);
            m_shots.move(existing, row);
            endMoveRows();
        } else {
            beginInsertRows({}, row, row);
            m_shots.insert(row, wanted[row]);
            endInsertRows();
        }
    }
    // Depth is the row itself, so after any move or insert every row's depth may have changed.
    if (!m_shots.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_shots.size()) - 1), {DepthRole});
    if (before != m_shots.size())
        Q_EMIT countChanged();
}

Screenshot *CaptureStackModel::shotAt(int row) const
{
    return row >= 0 && row < m_shots.size() ? m_shots[row].data() : nullptr;
}

int CaptureStackModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shots.size());
}

QVariant CaptureStackModel::data(const QModelIndex &index, int role) const
{
    Screenshot *shot = shotAt(index.row());
    if (!index.isValid() || !shot)
        return {};
    switch (role) {
    case ShotRole: return QVariant::fromValue<QObject *>(shot);
    case ShotIdRole: return uuidString(shot->id());
    case FileUrlRole: return shot->fileURL();
    case DepthRole: return index.row();
    }
    return {};
}

QHash<int, QByteArray> CaptureStackModel::roleNames() const
{
    return {{ShotRole, "shot"}, {ShotIdRole, "shotId"}, {FileUrlRole, "fileURL"}, {DepthRole, "depth"}};
}

} // namespace brisolt
