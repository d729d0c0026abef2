#pragma once

#include "library/SidebarSelection.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace brisolt {

class UserDefaults;

// The library window's navigation state: the current selection and which
// capsule and group rows of the sidebar are open. Restored from the defaults
// once, written back on every assignment and every change in place, so the
// window reopens where it was left. Never restores onto the settings page.
//
// A group row's key is the capsule's upper-case id, ":" and the group name.
class SidebarCoordinator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(brisolt::SidebarSelection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(QStringList expandedCapsuleIDs READ expandedCapsuleIDs NOTIFY expandedCapsulesChanged)
    Q_PROPERTY(QStringList expandedGroupKeys READ expandedGroupKeys NOTIFY expandedGroupsChanged)

public:
    static inline const QString selectionKey = QStringLiteral("brisolt.sidebar.selection");
    static inline const QString expandedCapsulesKey = QStringLiteral("brisolt.sidebar.expandedCapsules");
    static inline const QString expandedGroupsKey = QStringLiteral("brisolt.sidebar.expandedGroups");

    // Restores from `defaults`; writes nothing.
    explicit SidebarCoordinator(UserDefaults &defaults, QObject *parent = nullptr);

    // Over the standard defaults, made on first use.
    static SidebarCoordinator &shared();
    static SidebarCoordinator *create(QQmlEngine *, QJSEngine *);

    SidebarSelection selection() const { return m_selection; }
    // Writes the key every time; observers hear only of a different value.
    void setSelection(const SidebarSelection &selection);
    void persistSelection();

    QSet<QUuid> expandedCapsules() const { return m_expandedCapsules; }
    void setExpandedCapsules(const QSet<QUuid> &ids);
    // Changes in place: observers always hear of them, the whole set is written.
    void insertExpandedCapsule(const QUuid &id);
    void removeExpandedCapsule(const QUuid &id);

    QSet<QString> expandedGroups() const { return m_expandedGroups; }
    void setExpandedGroups(const QSet<QString> &keys);
    void insertExpandedGroup(const QString &key);
    void removeExpandedGroup(const QString &key);

    static QString groupKey(const QUuid &capsuleID, const QString &groupName);

    QStringList expandedCapsuleIDs() const;
    QStringList expandedGroupKeys() const;

Q_SIGNALS:
    void selectionChanged();
    void expandedCapsulesChanged();
    void expandedGroupsChanged();

private:
    void writeExpandedCapsules();
    void writeExpandedGroups();

    UserDefaults &m_defaults;
    SidebarSelection m_selection;
    QSet<QUuid> m_expandedCapsules;
    QSet<QString> m_expandedGroups;
};

} // namespace brisolt
