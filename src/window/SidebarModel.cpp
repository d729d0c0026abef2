#include "window/SidebarModel.h"

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "platform/LiveQueryModel.h"
#include "platform/Uuid.h"
#include "window/SidebarCoordinator.h"

#include <QCoreApplication>
#include <QTimer>

namespace brisolt {

namespace {

QString composed(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C);
}

QString groupCountKey(const QUuid &capsule, const QString &group)
{
    return uuidString(capsule) + QLatin1Char(':') + composed(group);
}

QString itemCountKey(const QUuid &capsule, const QString &group, const QString &item)
{
    return groupCountKey(capsule, group) + QLatin1Char('\n') + composed(item);
}

QString tr(const char *text)
{
    return QCoreApplication::translate("SidebarView", text);
}

} // namespace

int SidebarModel::Counts::group(const QUuid &capsule, const QString &group) const
{
    return groups.value(groupCountKey(capsule, group));
}

int SidebarModel::Counts::item(const QUuid &capsule, const QString &group, const QString &item) const
{
    return items.value(itemCountKey(capsule, group, item));
}

SidebarModel::Counts SidebarModel::count(const QList<PersistentModel *> &rows)
{
    Counts c;
    for (const PersistentModel *row : rows) {
        const auto *s = static_cast<const Screenshot *>(row);
        ++c.all;
        const auto capsule = s->capsuleID();
        const auto folder = s->folderID();
        if (!capsule && !folder)
            ++c.inbox;
        if (folder)
            ++c.folders[*folder];
        if (!capsule)
            continue;
        ++c.capsules[*capsule];
        const auto group = s->groupName();
        if (!group)
            continue;
        ++c.groups[groupCountKey(*capsule, *group)];
        if (const auto item = s->itemName())
            ++c.items[itemCountKey(*capsule, *group, *item)];
    }
    return c;
}

SidebarModel::SidebarModel(QObject *parent)
    : SidebarModel(Library::context(), PreferencesService::shared(), SidebarCoordinator::shared(), parent)
{
}

SidebarModel::SidebarModel(ModelContext &context, PreferencesService &prefs, SidebarCoordinator &coordinator, QObject *parent)
    : QAbstractListModel(parent)
    , m_context(context)
    , m_prefs(prefs)
    , m_coordinator(coordinator)
    , m_source(new LiveQueryModel(&context, FetchDescriptor::of<Screenshot>(), this))
{
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_source, signal, this, &SidebarModel::scheduleRebuild);
    connect(m_source, &QAbstractItemModel::dataChanged, this, &SidebarModel::scheduleRebuild);
    connect(m_source, &QAbstractItemModel::modelReset, this, &SidebarModel::scheduleRebuild);
    connect(&m_prefs, &PreferencesService::capsulesChanged, this, &SidebarModel::rebuild);
    connect(&m_prefs, &PreferencesService::foldersChanged, this, &SidebarModel::rebuild);
    connect(&m_coordinator, &SidebarCoordinator::expandedCapsulesChanged, this, &SidebarModel::rebuild);
    connect(&m_coordinator, &SidebarCoordinator::expandedGroupsChanged, this, &SidebarModel::rebuild);
    connect(&m_coordinator, &SidebarCoordinator::selectionChanged, this, [this] {
        // Every later change of the selection opens its ancestors; the restored one does not.
        expandAncestors(m_coordinator.selection());
        rebuild();
        Q_EMIT selectionChanged();
    });
    m_counts = count(m_source->rows());
    m_rows = buildRows();
}

void SidebarModel::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        m_counts = count(m_source->rows());
        Q_EMIT countsChanged();
        rebuild();
    });
}

QList<SidebarModel::Row> SidebarModel::buildRows() const
{
    const SidebarSelection current = m_coordinator.selection();
    const QSet<QUuid> openCapsules = m_coordinator.expandedCapsules();
    const QSet<QString> openGroups = m_coordinator.expandedGroups();
    QList<Row> rows;

    Row all;
    all.title = tr("All Screenshots");
    all.symbol = QStringLiteral("photo.stack");
    all.count = m_counts.all;
    all.selection = SidebarSelection::all();
    rows.append(all);

    Row inbox;
    inbox.title = tr("Needs screening");
    inbox.symbol = QStringLiteral("tray");
    inbox.count = m_counts.inbox;
    inbox.badge = m_counts.inbox >= 1;
    inbox.selection = SidebarSelection::inbox();
    rows.append(inbox);

    Row capsulesHeader;
    capsulesHeader.type = RowType::Header;
    capsulesHeader.title = tr("Capsules");
    capsulesHeader.targetID = QStringLiteral("capsules");
    rows.append(capsulesHeader);

    for (const Capsule &capsule : m_prefs.capsules()) {
        Row c;
        c.type = RowType::Capsule;
        c.title = capsule.name;
        c.symbol = capsule.systemImage.value_or(QStringLiteral("tray.full"));
        c.count = m_counts.capsule(capsule.id);
        c.disclosure = true;
        c.expanded = openCapsules.contains(capsule.id);
        c.selection = SidebarSelection::capsule(capsule.id);
        c.targetID = uuidString(capsule.id);
        rows.append(c);
        if (!c.expanded)
            continue;
        for (const CapsuleGroup &group : capsule.taxonomy.groups) {
            const int groupCount = m_counts.group(capsule.id, group.name);
            if (groupCount == 0)
                continue;
            Row g;
            g.type = RowType::Group;
            g.title = group.name;
            g.count = groupCount;
            g.indent = 16;
            g.groupKey = SidebarCoordinator::groupKey(capsule.id, group.name);
            g.disclosure = capsule.showsItemsInSidebar;
            g.expanded = g.disclosure && openGroups.contains(g.groupKey);
            g.selection = SidebarSelection::capsuleGroup(capsule.id, group.name);
            g.targetID = c.targetID;
            rows.append(g);
            if (!g.expanded)
                continue;
            for (const QString &itemName : group.items) {
                const int itemCount = m_counts.item(capsule.id, group.name, itemName);
                if (itemCount == 0)
                    continue;
                Row i;
                i.type = RowType::Item;
                i.title = itemName;
                i.symbol = QStringLiteral("circle.fill");
                i.iconSize = 5;
                i.count = itemCount;
                i.indent = 32;
                i.selection = SidebarSelection::capsuleItem(capsule.id, group.name, itemName);
                i.targetID = c.targetID;
                rows.append(i);
            }
        }
    }

    Row foldersHeader;
    foldersHeader.type = RowType::Header;
    foldersHeader.title = tr("Folders");
    foldersHeader.targetID = QStringLiteral("folders");
    rows.append(foldersHeader);

    for (const Folder &folder : m_prefs.folders()) {
        Row f;
        f.type = RowType::Folder;
        f.title = folder.name;
        f.symbol = QStringLiteral("folder");
        f.count = m_counts.folder(folder.id);
        f.selection = SidebarSelection::folder(folder.id);
        f.targetID = uuidString(folder.id);
        rows.append(f);
    }
    Q_UNUSED(current);
    return rows;
}

void SidebarModel::rebuild()
{
    QList<Row> next = buildRows();
    bool sameShape = next.size() == m_rows.size();
    for (qsizetype i = 0; sameShape && i < next.size(); ++i)
        sameShape = next[i].type == m_rows[i].type && next[i].selection == m_rows[i].selection;
    if (!sameShape) {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        return;
    }
    m_rows = std::move(next);
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    switch (role) {
    case TypeRole:
        return int(r.type);
    case TitleRole:
    case Qt::DisplayRole:
        return r.title;
    case SymbolRole:
        return r.symbol;
    case CountRole:
        return r.count ? QVariant(*r.count) : QVariant();
    case IconSizeRole:
        return r.iconSize;
    case BadgeRole:
        return r.badge;
    case DisclosureRole:
        return r.disclosure;
    case ExpandedRole:
        return r.expanded;
    case IndentRole:
        return r.indent;
    case SelectedRole:
        return r.type != RowType::Header && r.selection == m_coordinator.selection();
    case SelectionRole:
        return QVariant::fromValue(r.selection);
    case TargetIDRole:
        return r.targetID;
    }
    return {};
}

QHash<int, QByteArray> SidebarModel::roleNames() const
{
    return {{TypeRole, "rowType"}, {TitleRole, "title"}, {SymbolRole, "systemImage"}, {CountRole, "count"},
            {IconSizeRole, "iconSize"}, {BadgeRole, "showInboxBadge"}, {DisclosureRole, "hasDisclosure"},
            {ExpandedRole, "expanded"}, {IndentRole, "indent"}, {SelectedRole, "isSelected"},
            {SelectionRole, "selection"}, {TargetIDRole, "targetID"}};
}

bool SidebarModel::settingsSelected() const
{
    return m_coordinator.selection().kind() == SidebarSelection::Kind::Settings;
}

void SidebarModel::select(int row)
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].type == RowType::Header)
        return;
    m_coordinator.setSelection(m_rows[row].selection);
}

void SidebarModel::selectSettings()
{
    m_coordinator.setSelection(SidebarSelection::settings());
}

void SidebarModel::toggleDisclosure(int row)
{
    if (row < 0 || row >= m_rows.size() || !m_rows[row].disclosure)
        return;
    const Row &r = m_rows[row];
    if (r.type == RowType::Capsule) {
        const QUuid id = r.selection.id();
        if (r.expanded)
            m_coordinator.removeExpandedCapsule(id);
        else
            m_coordinator.insertExpandedCapsule(id);
    } else if (r.type == RowType::Group) {
        const QString key = r.groupKey;
        if (r.expanded)
            m_coordinator.removeExpandedGroup(key);
        else
            m_coordinator.insertExpandedGroup(key);
    }
}

int SidebarModel::rowOf(const SidebarSelection &selection) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].type != RowType::Header && m_rows[i].selection == selection)
            return int(i);
    }
    return -1;
}

void SidebarModel::expandAncestors(const SidebarSelection &selection)
{
    using Kind = SidebarSelection::Kind;
    switch (selection.kind()) {
    case Kind::Capsule:
        m_coordinator.insertExpandedCapsule(selection.id());
        break;
    case Kind::CapsuleGroup:
    case Kind::CapsuleItem:
        m_coordinator.insertExpandedCapsule(selection.id());
        m_coordinator.insertExpandedGroup(SidebarCoordinator::groupKey(selection.id(), selection.groupName()));
        break;
    default:
        break;
    }
}

} // namespace brisolt
