#pragma once

#include "CapsuleEditingServices.h"
#include "CapsulesEditorModel.h"
#include "KeyedListModel.h"
#include "app/CapsuleTaxonomy.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace brisolt {

// One capsule's card in the Capsules settings tab: name, icon, the sidebar
// switch and the taxonomy of groups and items. Every edit is one write of the
// stored capsule list; adding or removing a group or an item is reported at
// once, the name (whoever changed it) 1.5 s after it last changed.
//
// Item rows are reached by position. A removal first asks the editors for
// what they hold (commitRequested, answered synchronously), so text still in a
// focused field lands in its own item before the rows below it shift.
//   QML: CapsuleEditorModel { editor: tab; capsuleId: model.capsuleId }
class CapsuleEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(brisolt::CapsulesEditorModel *editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(QString capsuleId READ capsuleId WRITE setCapsuleId NOTIFY capsuleIdChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY capsuleChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY capsuleChanged)
    Q_PROPERTY(QString systemImage READ systemImage NOTIFY capsuleChanged)
    // What the icon button shows: the capsule's icon, "tray.full" without one.
    Q_PROPERTY(QString shownSymbol READ shownSymbol NOTIFY capsuleChanged)
    Q_PROPERTY(bool showsItemsInSidebar READ showsItemsInSidebar WRITE setShowsItemsInSidebar NOTIFY capsuleChanged)
    Q_PROPERTY(QString groupCountText READ groupCountText NOTIFY capsuleChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY capsuleChanged)
    // Rows keyed by group id: groupId, name, items, itemCount.
    Q_PROPERTY(brisolt::KeyedListModel *groups READ groups CONSTANT)
    Q_PROPERTY(QStringList iconSymbols READ iconSymbols CONSTANT)

public:
    explicit CapsuleEditorModel(QObject *parent = nullptr);
    CapsuleEditorModel(CapsuleEditingServices services, const QUuid &capsuleID, QObject *parent = nullptr);

    // The 30 icons offered, in menu order.
    static const QStringList &iconSymbols();

    CapsulesEditorModel *editor() const { return m_editor; }
    void setEditor(CapsulesEditorModel *editor);
    QString capsuleId() const;
    void setCapsuleId(const QString &id);
    bool exists() const { return m_capsule.has_value(); }
    QString name() const;
    void setName(const QString &name);
    QString systemImage() const;
    QString shownSymbol() const;
    bool showsItemsInSidebar() const;
    void setShowsItemsInSidebar(bool shows);
    QString groupCountText() const;
    QString deleteTitle() const;
    KeyedListModel *groups() { return &m_groups; }

    Q_INVOKABLE void chooseIcon(const QString &symbol);
    Q_INVOKABLE void addGroup();
    Q_INVOKABLE void deleteGroup(const QString &groupId);
    Q_INVOKABLE void setGroupName(const QString &groupId, const QString &name);
    // Index guards: outside the group's items the text is empty and edits do nothing.
    Q_INVOKABLE QString itemText(const QString &groupId, int index) const;
    Q_INVOKABLE void setItemText(const QString &groupId, int index, const QString &text);
    Q_INVOKABLE void removeItem(const QString &groupId, int index);
    Q_INVOKABLE void addItem(const QString &groupId);

Q_SIGNALS:
    void editorChanged();
    void capsuleIdChanged();
    void capsuleChanged();
    // Before any removal: a focused field writes what it holds now.
    void commitRequested();

private:
    void reload(bool reportName);
    void trackTaxonomyChange();
    // Edits the stored capsule in one write; false when it is gone.
    bool edit(const std::function<void(Capsule &)> &change);
    bool editGroup(const QString &groupId, const std::function<void(CapsuleGroup &)> &change);
    const CapsuleGroup *group(const QString &groupId) const;

    CapsuleEditingServices m_services;
    QPointer<CapsulesEditorModel> m_editor;
    QMetaObject::Connection m_prefsConnection;
    QUuid m_id;
    std::optional<Capsule> m_capsule;
    KeyedListModel m_groups{{"groupId", "name", "items", "itemCount"}};
};

} // namespace brisolt
