#pragma once

#include "authoring/CapsuleCategory.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace brisolt {

// The new-capsule picker: the catalogue's categories (and "Something else"),
// then the starter templates of one category (and its custom card). It only
// reports what was picked; whoever shows it creates the capsule, opens the
// composer or closes the sheet, and a pick never moves the picker itself.
//   QML: CapsuleCreationFlow { flow: host.creationFlow }
class CapsuleCreationFlowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY stageChanged)
    Q_PROPERTY(QString title READ title NOTIFY stageChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stageChanged)
    // Each card: {kind, key, title, description, systemImage, footer}; key is
    // the category's or template's id, empty on a custom card.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY stageChanged)

public:
    enum CardKind { CategoryCard, TemplateCard, CustomEntryCard };
    Q_ENUM(CardKind)

    struct Card {
        CardKind kind = CategoryCard;
        QString key;
        QString title;
        QString description;
        QString systemImage;
        QString footer; // the starter count, the group preview, or nothing
    };

    explicit CapsuleCreationFlowModel(QObject *parent = nullptr);
    // Over another catalogue (tests).
    explicit CapsuleCreationFlowModel(QList<CapsuleCategory> catalogue, QObject *parent = nullptr);

    const std::optional<CapsuleCategory> &selectedCategory() const { return m_selected; }
    bool showsBack() const { return m_selected.has_value(); }
    QString title() const;
    QString subtitle() const;
    QList<Card> cardList() const;
    QVariantList cards() const;

    Q_INVOKABLE void tapCard(int index);
    Q_INVOKABLE void back();
    Q_INVOKABLE void close() { Q_EMIT cancelled(); }

    // The first four group names joined by " · ".
    static QString groupPreview(const CapsuleTaxonomy &taxonomy);
    // "4 starters", "1 starter".
    static QString starterCount(qsizetype templates);

Q_SIGNALS:
    void stageChanged();
    void templatePicked(const brisolt::CapsuleTemplate &chosen);
    // No category for "Something else", else the category shown.
    void customPicked(const std::optional<brisolt::CapsuleCategory> &category);
    void cancelled();

private:
    QList<CapsuleCategory> m_catalogue;
    std::optional<CapsuleCategory> m_selected;
};

} // namespace brisolt
