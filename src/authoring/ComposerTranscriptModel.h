#pragma once

#include "analysis/TaxonomyComposer.h"

#include <QAbstractListModel>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace brisolt {

// The composer sheet's transcript: entries are only ever appended.
//   roles: turnId (text), kind ("assistant", "user", "proposal"), text (as
//   sent or received), html (text through InlineMarkdown), countLabel and
//   capsules (proposal cards, ready to draw).
class ComposerTranscriptModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the composer sheet")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    struct Turn {
        enum class Kind { assistant, user, proposal };
        QUuid id;
        Kind kind = Kind::assistant;
        QString text;
        QList<TaxonomyComposer::ProposedCapsule> capsules;
    };

    enum Role { TurnIdRole = Qt::UserRole + 1, KindRole, TextRole, HtmlRole, CountLabelRole, CapsulesRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Turn> &turns() const { return m_turns; }
    void append(Turn turn);

    // The cards of one proposal as the views draw them.
    static QVariantList capsuleCards(const QList<TaxonomyComposer::ProposedCapsule> &capsules);
    // Above two or more capsules: "2 CAPSULES"; nothing for one.
    static QString capsuleCountLabel(qsizetype count);
    static QString groupCountLabel(qsizetype count);

Q_SIGNALS:
    void countChanged();

private:
    QList<Turn> m_turns;
};

} // namespace brisolt
