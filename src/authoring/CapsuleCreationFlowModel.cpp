/*
 * Drives the two-level new-capsule picker. With no category selected, it lists every catalogue
 * category and then a "Something else" card; once one is selected, it lists that category's
 * templates and then a custom card. cardList() rebuilds the cards from m_selected on every call,
 * and both cards() for QML and tapCard() read it, so a card index maps to the same card while
 * m_selected is unchanged. Tapping a category or going back changes m_selected and emits
 * stageChanged. Tapping a template or custom card only emits a signal and leaves the picker where
 * it is.
 */
#include "CapsuleCreationFlowModel.h"

#include <QVariantMap>

namespace brisolt {

CapsuleCreationFlowModel::CapsuleCreationFlowModel(QObject *parent)
    : CapsuleCreationFlowModel(CapsuleCategory::all(), parent)
{
}

CapsuleCreationFlowModel::CapsuleCreationFlowModel(QList<CapsuleCategory> catalogue, QObject *parent)
    : QObject(parent)
    , m_catalogue(std::move(catalogue))
{
}

QString CapsuleCreationFlowModel::title() const
{
    return m_selected ? m_selected->name : tr("New capsule");
}

QString CapsuleCreationFlowModel::subtitle() const
{
    return m_selected ? m_selected->description : tr("What kind of references will you save here?");
}

// Takes at most the first four groups, fewer when the taxonomy has fewer, and gives an empty
// string for none; six groups A to F give "A · B · C · D".
QString CapsuleCreationFlowModel::groupPreview(const CapsuleTaxonomy &taxonomy)
{
    QStringList names;
    for (const CapsuleGroup &group : taxonomy.groups.first(std::min<qsizetype>(4, taxonomy.groups.size())))
        names.append(group.name);
    return names.join(QStringLiteral(" \u00B7 "));
}

// Only exactly 1 takes the singular: 1 gives "1 starter", 0 gives "0 starters".
QString CapsuleCreationFlowModel::starterCount(qsizetype templates)
{
    return QString::number(templates) + (templates == 1 ? QStringLiteral(" starter") : QStringLiteral(" starters"));
}

// The custom card is always appended last, so its index equals the number of category or template
// cards before it.
QList<CapsuleCreationFlowModel::Card> CapsuleCreationFlowModel::cardList() const
{
    QList<Card> cards;
    if (!m_selected) {
        for (const CapsuleCategory &category : m_catalogue)
            cards.append({CategoryCard, category.id, category.name, category.description, category.systemImage,
                          starterCount(category.specifics.size())});
        cards.append(
            {CustomEntryCard, {}, tr("Something else"), tr("Build any capsule from scratch with AI"), QStringLiteral("sparkles"), {}});
        return cards;
    }
    for (const CapsuleTemplate &t : m_selected->specifics)
        cards.append({TemplateCard, t.id, t.name, t.description, t.systemImage, groupPreview(t.taxonomy)});
    // The category name is lowercased into the custom card's texts; a category named "Books" gives
    // "Custom books" and "Build your own books capsule with AI".
    const QString kind = m_selected->name.toLower();
    cards.append({CustomEntryCard,
                  {},
                  QStringLiteral("Custom ") + kind,
                  QStringLiteral("Build your own ") + kind + QStringLiteral(" capsule with AI"),
                  QStringLiteral("sparkles"),
                  {}});
    return cards;
}

QVariantList CapsuleCreationFlowModel::cards() const
{
    QVariantList out;
    for (const Card &card : cardList())
        out.append(QVariantMap{{QStringLiteral("kind"), int(card.kind)},
                               {QStringLiteral("key"), card.key},
                               {QStringLiteral("title"), card.title},
                               {QStringLiteral("description"), card.description},
                               {QStringLiteral("systemImage"), card.systemImage},
                               {QStringLiteral("footer"), card.footer}});
    return out;
}

// An index outside the current cards does nothing, which covers a stale index from a view drawn
// before the stage changed.
void CapsuleCreationFlowModel::tapCard(int index)
{
    const QList<Card> cards = cardList();
    if (index < 0 || index >= cards.size())
        return;
    const Card &card = cards.at(index);
    switch (card.kind) {
    case CategoryCard:
        // Looks the category up again by id so that m_selected holds the catalogue's own entry.
        for (const CapsuleCategory &category : std::as_const(m_catalogue)) {
            if (category.id == card.key) {
                m_selected = category;
                Q_EMIT stageChanged();
                return;
            }
        }
        return;
    case TemplateCard:
        // A template card is only listed while a category is selected, so m_selected holds a value
        // here.
        for (const CapsuleTemplate &t : std::as_const(m_selected->specifics)) {
            if (t.id == card.key) {
                // A copy: the host may outlive this picker.
                const CapsuleTemplate chosen = t;
                Q_EMIT templatePicked(chosen);
                return;
            }
        }
        return;
    case CustomEntryCard: {
        // Empty at the top level, where only "Something else" is a custom card, or the category
        // whose templates are shown.
        const std::optional<CapsuleCategory> category = m_selected;
        Q_EMIT customPicked(category);
        return;
    }
    }
}

void CapsuleCreationFlowModel::back()
{
    // At the top level there is nothing to go back to, so no signal is emitted.
    if (!m_selected)
        return;
    m_selected.reset();
    Q_EMIT stageChanged();
}

} // namespace brisolt
