/*
 * Holds the sidebar's selection and its expanded capsule and group rows. They are restored from
 * the user defaults when the object is built, and each setter writes them back. Whole-set setters
 * write every time but signal only when the value differs. Insert and remove always write and
 * always signal, even when the set did not change. Expanded ids and keys are stored as sorted
 * string lists, so the stored order does not follow hash order.
 */
#include "window/SidebarCoordinator.h"

#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include <QJsonArray>
#include <QQmlEngine>

namespace brisolt {

namespace {

// Every element must be a string, or the whole array counts as absent.
std::optional<QStringList> strings(const QJsonValue &value)
{
    // All or nothing: a non-array, or one non-string element, discards the whole value. For
    // example, ["a", 3] yields nothing rather than ["a"].
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString())
            return std::nullopt;
        out.append(v.toString());
    }
    return out;
}

} // namespace

SidebarCoordinator::SidebarCoordinator(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // A missing key or undecodable data leaves m_selection at its default value.
    if (const auto data = defaults.data(selectionKey)) {
        const auto decoded = SidebarSelection::decode(*data);
        // The window never opens on the settings page.
        if (decoded && decoded.selection->kind() != SidebarSelection::Kind::Settings)
            m_selection = *decoded.selection;
    }
    if (const auto ids = strings(defaults.value(expandedCapsulesKey))) {
        for (const QString &text : *ids) {
            // Unlike the string check, this drops unparseable ids one at a time and keeps the
            // rest.
            if (const auto id = parseUuid(text))
                m_expandedCapsules.insert(*id);
        }
    }
    // Group keys are taken as stored, without checking that they have the capsule-id form.
    if (const auto keys = strings(defaults.value(expandedGroupsKey)))
        m_expandedGroups = QSet<QString>(keys->begin(), keys->end());
}

SidebarCoordinator &SidebarCoordinator::shared()
{
    // Made on the first call and never deleted, so it lives as long as the process.
    static SidebarCoordinator *coordinator = new SidebarCoordinator(UserDefaults::standard());
    return *coordinator;
}

SidebarCoordinator *SidebarCoordinator::create(QQmlEngine *, QJSEngine *)
{
    SidebarCoordinator *c = &shared();
    // The QML singleton is the same object as the C++ shared instance, so the engine must not take
    // ownership and delete it.
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}

void SidebarCoordinator::setSelection(const SidebarSelection &selection)
{
    // The comparison is taken before assigning, because it needs the old value.
    const bool changed = selection != m_selection;
    m_selection = selection;
    // The selection is persisted even when it is unchanged.
    persistSelection();
    if (changed)
        Q_EMIT selectionChanged();
}

void SidebarCoordinator::persistSelection()
{
    m_defaults.setData(selectionKey, m_selection.encode());
}

void SidebarCoordinator::setExpandedCapsules(const QSet<QUuid> &ids)
{
    const bool changed = ids != m_expandedCapsules;
    m_expandedCapsules = ids;
    writeExpandedCapsules();
    if (changed)
        Q_EMIT expandedCapsulesChanged();
}

void SidebarCoordinator::insertExpandedCapsule(const QUuid &id)
{
    m_expandedCapsules.insert(id);
    writeExpandedCapsules();
    Q_EMIT expandedCapsulesChanged();
}

void SidebarCoordinator::removeExpandedCapsule(const QUuid &id)
{
    m_expandedCapsules.remove(id);
    writeExpandedCapsules();
    Q_EMIT expandedCapsulesChanged();
}

void SidebarCoordinator::setExpandedGroups(const QSet<QString> &keys)
{
    const bool changed = keys != m_expandedGroups;
    m_expandedGroups = keys;
    writeExpandedGroups();
    if (changed)
        Q_EMIT expandedGroupsChanged();
}

void SidebarCoordinator::insertExpandedGroup(const QString &key)
{
    m_expandedGroups.insert(key);
    writeExpandedGroups();
    Q_EMIT expandedGroupsChanged();
}

void SidebarCoordinator::removeExpandedGroup(const QString &key)
{
    m_expandedGroups.remove(key);
    writeExpandedGroups();
    Q_EMIT expandedGroupsChanged();
}

QString SidebarCoordinator::groupKey(const QUuid &capsuleID, const QString &groupName)
{
    // For example, group "Receipts" gives the capsule id, then ":Receipts". A colon inside the
    // group name is kept as it is.
    return uuidString(capsuleID) + QLatin1Char(':') + groupName;
}

QStringList SidebarCoordinator::expandedCapsuleIDs() const
{
    QStringList out;
    for (const QUuid &id : m_expandedCapsules)
        out.append(uuidString(id));
    // Sorting makes both the stored list and the QML property independent of set iteration order.
    out.sort();
    return out;
}

QStringList SidebarCoordinator::expandedGroupKeys() const
{
    QStringList out(m_expandedGroups.begin(), m_expandedGroups.end());
    out.sort();
    return out;
}

void SidebarCoordinator::writeExpandedCapsules()
{
    m_defaults.setStringList(expandedCapsulesKey, expandedCapsuleIDs());
}

void SidebarCoordinator::writeExpandedGroups()
{
    m_defaults.setStringList(expandedGroupsKey, expandedGroupKeys());
}

} // namespace brisolt
