/*
 * Exposes an append-only list of transcript turns as a flat list model for QML and derives each
 * role when it is read. Html goes through InlineMarkdown, and proposal cards and the count label
 * come from the turn's capsules. append() wraps the insert in beginInsertRows and endInsertRows
 * and then emits countChanged, so attached views and the count property follow each new turn.
 */
#include "authoring/ComposerTranscriptModel.h"

#include "authoring/InlineMarkdown.h"
#include "platform/Uuid.h"

namespace brisolt {

int ComposerTranscriptModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: any valid parent has no children, and the top level has one row per turn.
    return parent.isValid() ? 0 : int(m_turns.size());
}

QVariant ComposerTranscriptModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes and child indexes before m_turns.at() is reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Turn &turn = m_turns.at(index.row());
    switch (role) {
    case TurnIdRole: return uuidString(turn.id);
    case KindRole:
        switch (turn.kind) {
        case Turn::Kind::assistant: return QStringLiteral("assistant");
        case Turn::Kind::user: return QStringLiteral("user");
        case Turn::Kind::proposal: return QStringLiteral("proposal");
        }
        return {};
    case TextRole: return turn.text;
    // A proposal turn gets no html; its content is drawn from the capsules role instead.
    case HtmlRole: return turn.kind == Turn::Kind::proposal ? QString() : InlineMarkdown::toHtml(turn.text);
    // Empty for any turn with fewer than two capsules, which includes every user and assistant
    // turn.
    case CountLabelRole: return capsuleCountLabel(turn.capsules.size());
    case CapsulesRole: return capsuleCards(turn.capsules);
    }
    return {};
}

QHash<int, QByteArray> ComposerTranscriptModel::roleNames() const
{
    return {{TurnIdRole, "turnId"},         {KindRole, "kind"},        {TextRole, "text"}, {HtmlRole, "html"},
            {CountLabelRole, "countLabel"}, {CapsulesRole, "capsules"}};
}

void ComposerTranscriptModel::append(Turn turn)
{
    // The new row's index equals the current size, so the turn always lands at the end.
    const int row = int(m_turns.size());
    beginInsertRows({}, row, row);
    m_turns.append(std::move(turn));
    endInsertRows();
    Q_EMIT countChanged();
}

QString ComposerTranscriptModel::capsuleCountLabel(qsizetype count)
{
    // 0 or 1 give an empty label; 3 gives "3 CAPSULES".
    if (count < 2)
        return {};
    return QStringLiteral("%1 capsules").arg(count).toUpper();
}

QString ComposerTranscriptModel::groupCountLabel(qsizetype count)
{
    // Only 1 stays singular: 1 gives "1 GROUP", 0 gives "0 GROUPS".
    return QStringLiteral("%1 GROUP").arg(count) + (count == 1 ? QString() : QStringLiteral("S"));
}

QVariantList ComposerTranscriptModel::capsuleCards(const QList<TaxonomyComposer::ProposedCapsule> &capsules)
{
    QVariantList cards;
    for (const TaxonomyComposer::ProposedCapsule &capsule : capsules) {
        QVariantList groups;
        for (const TaxonomyComposer::ProposedGroup &group : capsule.groups)
            groups.append(QVariantMap{{QStringLiteral("name"), group.name},
                                      {QStringLiteral("descriptor"), group.descriptor},
                                      {QStringLiteral("items"), group.items}});
        cards.append(QVariantMap{{QStringLiteral("id"), uuidString(capsule.id)},
                                 {QStringLiteral("name"), capsule.name},
                                 {QStringLiteral("icon"), capsule.icon.value_or(QStringLiteral("tray.full"))},
                                 {QStringLiteral("rationale"), capsule.rationale},
                                 {QStringLiteral("groupCountLabel"), groupCountLabel(capsule.groups.size())},
                                 {QStringLiteral("groups"), groups}});
    }
    return cards;
}

} // namespace brisolt
