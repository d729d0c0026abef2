#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace brisolt {

class Screenshot;

// The cards of the capture panel, front first: the current screenshot and the
// first two waiting ones. A screenshot keeps its row (and so its card) while
// it moves forward; only the depth of its row changes.
class CaptureStackModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { ShotRole = Qt::UserRole + 1, ShotIdRole, FileUrlRole, DepthRole };

    static constexpr int maxCards = 3;

    explicit CaptureStackModel(QObject *parent = nullptr);

    // Current first, then the queue in order; only the first three are kept.
    void setShots(const QList<Screenshot *> &shots);
    Screenshot *shotAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<QPointer<Screenshot>> m_shots;
};

} // namespace brisolt
