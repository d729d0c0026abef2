#pragma once

#include "CapsuleEditingServices.h"
#include "KeyedListModel.h"
#include "app/CapsuleTaxonomy.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace brisolt {

struct CapsuleTemplate;

// The Capsules settings tab: one card per stored capsule (rows keyed by the
// capsule's id, so a move keeps its card), which cards are open, adding from
// the starter catalogue or blank, moving and deleting. The list itself stays
// in the preferences; every change here is one write of it.
//   QML: CapsulesEditorModel { id: tab }  …  ListView { model: tab.capsules; delegate: CapsuleEditor { … } }
class CapsulesEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(brisolt::KeyedListModel *capsules READ capsules CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)
    Q_PROPERTY(QStringList expandedIds READ expandedIds NOTIFY expandedChanged)
    // The add menu: {title, systemImage, templates: [{id, title, systemImage}]}, titles escaped for menus.
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)

public:
    explicit CapsulesEditorModel(QObject *parent = nullptr);
    explicit CapsulesEditorModel(CapsuleEditingServices services, QObject *parent = nullptr);

    KeyedListModel *capsules() { return &m_rows; }
    bool isEmpty() const { return m_rows.count() == 0; }
    QString countText() const;
    QStringList expandedIds() const;
    static QVariantList categories();
    const CapsuleEditingServices &services() const { return m_services; }

    // The capsule's row in `capsules`, -1 when it is not there.
    Q_INVOKABLE int row(const QString &capsuleId) const;
    Q_INVOKABLE bool isExpanded(const QString &capsuleId) const;
    Q_INVOKABLE void setExpanded(const QString &capsuleId, bool expanded);
    // The catalogue template with that id; an unknown id adds nothing.
    Q_INVOKABLE void addTemplate(const QString &templateId);
    Q_INVOKABLE void addBlankCapsule();
    Q_INVOKABLE void moveCapsule(const QString &capsuleId, int offset);
    // After the card's confirmation. A store that cannot un-file the capsule's
    // screenshots stops the delete: the capsule stays, nothing is reported,
    // and its row's `deleteNote` says the delete did not finish until it is
    // asked again.
    Q_INVOKABLE void deleteCapsule(const QString &capsuleId);

    Capsule addCapsule(const CapsuleTemplate &chosen);
    Capsule addCapsule(const QString &name, const CapsuleTaxonomy &taxonomy);

Q_SIGNALS:
    void countChanged();
    void expandedChanged();

private:
    QCoro::Task<> remove(Capsule capsule);
    void refresh();
    void append(const Capsule &capsule);

    CapsuleEditingServices m_services;
    void setUnfinished(const QUuid &id, bool unfinished);

    KeyedListModel m_rows{{"capsuleId", "deleteNote"}};
    QSet<QUuid> m_expanded;
    QSet<QUuid> m_unfinished;
    QHash<QUuid, QString> m_names;
};

} // namespace brisolt
