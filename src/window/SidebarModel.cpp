/*
 * The sidebar's list model: rows are built from the preferences' capsules and folders and the
 * coordinator's selection and open rows, with screenshot counts kept in a Counts. The constructor
 * asks the LibraryCounter for a full count, and placementsCounted takes the answer only when its
 * ticket matches the last one asked. After that, storeSaved moves the counts by each saved
 * screenshot row through Counts::add with deltas of +1 and -1. Every change of counts, capsules,
 * folders, open rows, selection or unfinished deletes ends in rebuild. rebuild resets the model
 * when the rows' types or selections differ, and otherwise signals that all rows changed.
 */
#include "window/SidebarModel.h"

#include "app/Library.h"
#include "app/Log.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "capture/CapsuleDeletion.h"
#include "library/LibraryCounter.h"
#include "platform/Uuid.h"
#include "window/SidebarCoordinator.h"

#include <QCoreApplication>

namespace brisolt {

namespace {

// NFC, so a name typed precomposed and the same name typed decomposed give one key.
QString composed(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C);
}

// The key is the capsule id as text, a colon, then the composed group name, e.g. "<id>:Color".
QString groupCountKey(const QUuid &capsule, const QString &group)
{
    return uuidString(capsule) + QLatin1Char(':') + composed(group);
}

// The group key followed by a newline and the composed item name, e.g. "<id>:Color\nRed"; the
// newline keeps item keys from mixing with group keys.
QString itemCountKey(const QUuid &capsule, const QString &group, const QString &item)
{
    return groupCountKey(capsule, group) + QLatin1Char('\n') + composed(item);
}

// Translates under the "SidebarView" context rather than this class's own.
QString tr(const char *text)
{
    return QCoreApplication::translate("SidebarView", text);
}

} // namespace

int SidebarModel::Counts::group(const QUuid &capsule, const QString &group) const
{
    // QHash::value gives 0 for a key never counted, so such a group reads as empty and buildRows
    // gives it no row.
    return groups.value(groupCountKey(capsule, group));
}

int SidebarModel::Counts::item(const QUuid &capsule, const QString &group, const QString &item) const
{
    return items.value(itemCountKey(capsule, group, item));
}

// A placement bucket counts as unfiled only when neither its capsule nor its folder exists; a null
// id means none. Example: 3 shots in a deleted capsule X with no folder count; 2 shots in existing
// folder F with no capsule do not, so the result is 3.
int SidebarModel::Counts::unfiled(const QList<Capsule> &existingCapsules, const QList<Folder> &existingFolders) const
{
    QSet<QUuid> capsules;
    for (const Capsule &c : existingCapsules)
        capsules.insert(c.id);
    QSet<QUuid> folders;
    for (const Folder &f : existingFolders)
        folders.insert(f.id);
    int n = 0;
    for (auto it = placements.cbegin(); it != placements.cend(); ++it) {
        const auto &[capsule, folder] = it.key();
        // Both sides must fail: a shot in a deleted capsule but an existing folder stays filed.
        if ((capsule.isNull() || !capsules.contains(capsule)) && (folder.isNull() || !folders.contains(folder)))
            n += it.value();
    }
    return n;
}

// Moves every tally the placement reaches. Example: {capsule C, no folder, group "Color", item
// "Red"} with +1 adds 1 to all, placements[{C, null}], capsules[C], groups["C:Color"] and
// items["C:Color\nRed"], and leaves folders alone.
void SidebarModel::Counts::add(const Placement &p, int delta)
{
    all += delta;
    placements[{p.capsule.value_or(QUuid()), p.folder.value_or(QUuid())}] += delta;
    if (p.folder)
        folders[*p.folder] += delta;
    // Group and item keys are built on the capsule id, so without a capsule only all, placements
    // and folders move.
    if (!p.capsule)
        return;
    capsules[*p.capsule] += delta;
    if (!p.group)
        return;
    groups[groupCountKey(*p.capsule, *p.group)] += delta;
    if (p.item)
        items[itemCountKey(*p.capsule, *p.group, *p.item)] += delta;
}

// Merges tally by tally; a key missing here starts at 0 through operator[].
void SidebarModel::Counts::add(const Counts &other)
{
    all += other.all;
    for (auto it = other.placements.cbegin(); it != other.placements.cend(); ++it)
        placements[it.key()] += it.value();
    for (auto it = other.capsules.cbegin(); it != other.capsules.cend(); ++it)
        capsules[it.key()] += it.value();
    for (auto it = other.folders.cbegin(); it != other.folders.cend(); ++it)
        folders[it.key()] += it.value();
    for (auto it = other.groups.cbegin(); it != other.groups.cend(); ++it)
        groups[it.key()] += it.value();
    for (auto it = other.items.cbegin(); it != other.items.cend(); ++it)
        items[it.key()] += it.value();
}

// Reads on the caller's connection and thread; nullopt when the grouped query fails.
std::optional<SidebarModel::Counts> SidebarModel::count(QSqlDatabase db)
{
    const auto grouped = LibraryQuery::placementCounts(db);
    return grouped ? std::optional<Counts>(counted(*grouped)) : std::nullopt;
}

// Each grouped row's count is its delta, so one add per distinct placement builds the whole tally.
SidebarModel::Counts SidebarModel::counted(const QList<LibraryQuery::PlacementCount> &grouped)
{
    Counts c;
    for (const LibraryQuery::PlacementCount &g : grouped)
        c.add(Placement{g.capsule, g.folder, g.group, g.item}, g.count);
    return c;
}

// Reads the four fields at Screenshot's field indexes. A null value, or an index past the list's
// end (value() then returns an invalid, null QVariant), becomes nullopt.
SidebarModel::Placement SidebarModel::placement(const QVariantList &values)
{
    auto uuid = [&](int field) {
        const QVariant &v = values.value(field);
        return v.isNull() ? std::nullopt : std::optional<QUuid>(v.toUuid());
    };
    auto text = [&](int field) {
        const QVariant &v = values.value(field);
        return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
    };
    return {uuid(Screenshot::CapsuleIDField), uuid(Screenshot::FolderIDField), text(Screenshot::GroupNameField),
            text(Screenshot::ItemNameField)};
}

void SidebarModel::storeSaved(const ModelContext::Changes &changes)
{
    if (!changes.touches(Screenshot::entitySchema()))
        return;
    if (!m_countsKnown) {
        // The count under way may or may not hold this save: it is asked again
        // when it answers, rather than guessed. A count that failed is retried now.
        m_savedWhileCounting = true;
        // A ticket of 0 means no count is pending. A pending count keeps its ticket, so no second
        // one is started, and its answer sees the flag and starts over.
        if (m_countTicket == 0)
            startCounting();
        return;
    }
    // Each saved row moves its own count: a save costs the rows it wrote, not the library.
    const EntitySchema &shots = Screenshot::entitySchema();
    // Reads every field in index order so positions match Screenshot's field constants, as
    // placement() expects.
    auto current = [](const PersistentModel *row) {
        QVariantList values;
        for (int i = 0; i < row->entity().fields.size(); ++i)
            values.append(row->value(i));
        return values;
    };
    Counts &counts = m_counts;
    // Only rows of the screenshot entity, matched by the schema's address.
    for (const PersistentModel *row : changes.inserted)
        if (&row->entity() == &shots)
            counts.add(placement(current(row)), +1);
    for (const PersistentModel *row : changes.updated) {
        if (&row->entity() != &shots)
            continue;
        // The old values come from changes.before. An edit that leaves the placement alone costs
        // nothing. Example: a move from folder A to B takes 1 from A's bucket and folders[A] and
        // gives it to B's.
        const Placement before = placement(changes.before.value(row));
        const Placement after = placement(current(row));
        if (before == after)
            continue;
        counts.add(before, -1);
        counts.add(after, +1);
    }
    // The row is gone, so its placement is read from the values it had before.
    for (const PersistentModel *row : changes.deleted)
        if (&row->entity() == &shots)
            counts.add(placement(changes.before.value(row)), -1);
    if (changes.keyed.entity == &shots) {
        // Rows written by key, told by where they stood: each group leaves
        // there, and an updated one goes where the written values put it.
        for (const auto &[before, count] : changes.keyed.tally) {
            // Example: a tally entry of 5 rows in capsule C, group "Color", written with the group
            // field set to "Shape", takes 5 from "C:Color" and adds 5 to "C:Shape". With nothing
            // updated (a delete by key) only the removal happens.
            counts.add(placement(before), -int(count));
            if (changes.keyed.updated.isEmpty())
                continue;
            QVariantList after = before;
            for (auto it = changes.keyed.values.cbegin(); it != changes.keyed.values.cend(); ++it)
                if (it.key() < after.size())
                    after[it.key()] = it.value();
            counts.add(placement(after), int(count));
        }
    }
    // Signals before rebuilding, so the properties are current when the rows change.
    Q_EMIT countsChanged();
    rebuild();
}

SidebarModel::SidebarModel(QObject *parent)
    : SidebarModel(Library::context(), PreferencesService::shared(), SidebarCoordinator::shared(), parent, &LibraryCounter::shared())
{
}

// A given counter is used as it is; otherwise one is made over the context's reader with this
// model as parent.
SidebarModel::SidebarModel(ModelContext &context, PreferencesService &prefs, SidebarCoordinator &coordinator, QObject *parent,
                           LibraryCounter *counter)
    : QAbstractListModel(parent)
    , m_context(context)
    , m_prefs(prefs)
    , m_coordinator(coordinator)
    , m_counter(counter ? counter : new LibraryCounter(context.reader(), this))
{
    // Connected before the first count is asked, so its answer has a receiver.
    connect(m_counter, &LibraryCounter::placementsCounted, this, &SidebarModel::placementsCounted);
    connect(&m_context, &ModelContext::didSave, this, &SidebarModel::storeSaved);
    // Which capsules and folders exist decides what counts as unfiled.
    connect(&m_prefs, &PreferencesService::capsulesChanged, this, &SidebarModel::placesChanged);
    connect(&m_prefs, &PreferencesService::foldersChanged, this, &SidebarModel::placesChanged);
    // Opening or closing rows changes only which rows exist, not the counts.
    connect(&m_coordinator, &SidebarCoordinator::expandedCapsulesChanged, this, &SidebarModel::rebuild);
    connect(&m_coordinator, &SidebarCoordinator::expandedGroupsChanged, this, &SidebarModel::rebuild);
    connect(&m_coordinator, &SidebarCoordinator::selectionChanged, this, [this] {
        // Every later change of the selection opens its ancestors; the restored one does not.
        expandAncestors(m_coordinator.selection());
        rebuild();
        Q_EMIT selectionChanged();
    });
    // The first rows show no numbers, and, with every group count 0, no group or item rows.
    m_rows = buildRows();
    startCounting();
}

void SidebarModel::startCounting()
{
    // Grouping a large library takes long enough to hold up the first frame:
    // the counter reads it on its own thread while the rows show no number.
    m_savedWhileCounting = false;
    // The new ticket replaces any older one, so an older answer no longer matches and is dropped.
    m_countTicket = m_counter->countPlacements();
}

void SidebarModel::placementsCounted(quint64 ticket, bool ok, const QList<LibraryQuery::PlacementCount> &grouped)
{
    // An answer to a count no longer asked for is ignored.
    if (ticket != m_countTicket)
        return;
    // Zero marks that no count is pending, which storeSaved checks.
    m_countTicket = 0;
    if (!ok) {
        // Tried again at the next save; until then the rows show no number.
        Log::error(Log::library(), QStringLiteral("sidebar counts could not be read"));
        return;
    }
    // A save that came meanwhile may or may not be in this snapshot, so the
    // count is taken again; only a count no save overtook is exact.
    if (m_savedWhileCounting) {
        startCounting();
        return;
    }
    // Replaced as a whole; from here on storeSaved moves the counts row by row.
    m_counts = counted(grouped);
    m_countsKnown = true;
    Q_EMIT countsChanged();
    rebuild();
}

// Rows go in this order: All, inbox, capsules header, each capsule with its open groups and items,
// folders header, folders.
QList<SidebarModel::Row> SidebarModel::buildRows() const
{
    const SidebarSelection current = m_coordinator.selection();
    const QSet<QUuid> openCapsules = m_coordinator.expandedCapsules();
    const QSet<QString> openGroups = m_coordinator.expandedGroups();
    QList<Row> rows;

    Row all;
    all.title = tr("All Screenshots");
    all.symbol = QStringLiteral("photo.stack");
    if (m_countsKnown)
        all.count = m_counts.all;
    all.selection = SidebarSelection::all();
    rows.append(all);

    Row inbox;
    inbox.title = tr("Needs screening");
    inbox.symbol = QStringLiteral("tray");
    // Before counts are known m_counts stays empty (storeSaved leaves it alone then), so unfiled
    // is 0 and no badge shows.
    const int unfiled = inboxCount();
    if (m_countsKnown)
        inbox.count = unfiled;
    inbox.badge = unfiled >= 1;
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
        if (m_countsKnown)
            c.count = m_counts.capsule(capsule.id);
        c.disclosure = true;
        c.expanded = openCapsules.contains(capsule.id);
        c.selection = SidebarSelection::capsule(capsule.id);
        // The id as text is also how unfinished deletes are listed, so the two compare directly.
        c.targetID = uuidString(capsule.id);
        if (m_unfinishedDeletes.contains(c.targetID))
            c.deleteNote = unfinishedDeleteNote();
        rows.append(c);
        // A closed capsule's groups and items get no rows.
        if (!c.expanded)
            continue;
        for (const CapsuleGroup &group : capsule.taxonomy.groups) {
            // Empty groups get no row; before the first count every group is empty.
            const int groupCount = m_counts.group(capsule.id, group.name);
            if (groupCount == 0)
                continue;
            Row g;
            g.type = RowType::Group;
            g.title = group.name;
            g.count = groupCount;
            g.indent = 16;
            g.groupKey = SidebarCoordinator::groupKey(capsule.id, group.name);
            // Groups open only in capsules that show items; a group key left in the open set from
            // before stays closed otherwise.
            g.disclosure = capsule.showsItemsInSidebar;
            g.expanded = g.disclosure && openGroups.contains(g.groupKey);
            g.selection = SidebarSelection::capsuleGroup(capsule.id, group.name);
            // Group and item rows carry their capsule's targetID, so actions on them act on the
            // capsule.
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
        if (m_countsKnown)
            f.count = m_counts.folder(folder.id);
        f.selection = SidebarSelection::folder(folder.id);
        f.targetID = uuidString(folder.id);
        if (m_unfinishedDeletes.contains(f.targetID))
            f.deleteNote = unfinishedDeleteNote();
        rows.append(f);
    }
    Q_UNUSED(current);
    return rows;
}

// Taken against the current capsules and folders, so a capsule deleted from the preferences sends
// its shots to the inbox without a recount.
int SidebarModel::inboxCount() const
{
    return m_counts.unfiled(m_prefs.capsules(), m_prefs.folders());
}

// The inbox number depends on which capsules and folders exist, so the counts' signal goes out;
// before counts are known there is no number to change.
void SidebarModel::placesChanged()
{
    if (m_countsKnown)
        Q_EMIT countsChanged();
    rebuild();
}

// Rows of the same type and selection at each position keep their place and are only refreshed.
// Example: opening a capsule with two non-empty groups adds two rows, so the sizes differ and the
// model resets.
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
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    switch (role) {
    case TypeRole: return int(r.type);
    case TitleRole:
    case Qt::DisplayRole: return r.title;
    case SymbolRole: return r.symbol;
    // No count gives an invalid QVariant, which QML sees as undefined, so no number shows.
    case CountRole: return r.count ? QVariant(*r.count) : QVariant();
    case IconSizeRole: return r.iconSize;
    case BadgeRole: return r.badge;
    case DisclosureRole: return r.disclosure;
    case ExpandedRole: return r.expanded;
    case IndentRole: return r.indent;
    // Worked out at read time against the coordinator; a selection change reaches the views
    // through rebuild's dataChanged. Headers are never selected.
    case SelectedRole: return r.type != RowType::Header && r.selection == m_coordinator.selection();
    case SelectionRole: return QVariant::fromValue(r.selection);
    case TargetIDRole: return r.targetID;
    case DeleteNoteRole: return r.deleteNote;
    }
    return {};
}

QHash<int, QByteArray> SidebarModel::roleNames() const
{
    return {{TypeRole, "rowType"},         {TitleRole, "title"},          {SymbolRole, "systemImage"},       {CountRole, "count"},
            {IconSizeRole, "iconSize"},    {BadgeRole, "showInboxBadge"}, {DisclosureRole, "hasDisclosure"}, {ExpandedRole, "expanded"},
            {IndentRole, "indent"},        {SelectedRole, "isSelected"},  {SelectionRole, "selection"},      {TargetIDRole, "targetID"},
            {DeleteNoteRole, "deleteNote"}};
}

void SidebarModel::setUnfinishedDeletes(const QStringList &ids)
{
    // An equal list signals nothing and leaves the rows alone.
    if (ids == m_unfinishedDeletes)
        return;
    m_unfinishedDeletes = ids;
    Q_EMIT unfinishedDeletesChanged();
    rebuild();
}

bool SidebarModel::settingsSelected() const
{
    return m_coordinator.selection().kind() == SidebarSelection::Kind::Settings;
}

void SidebarModel::select(int row)
{
    // Headers and out-of-range rows are ignored; the coordinator's selectionChanged then opens the
    // ancestors and rebuilds through the constructor's connection.
    if (row < 0 || row >= m_rows.size() || m_rows[row].type == RowType::Header)
        return;
    m_coordinator.setSelection(m_rows[row].selection);
}

void SidebarModel::selectSettings()
{
    m_coordinator.setSelection(SidebarSelection::settings());
}

// Changes only the coordinator's open sets; the rows follow when its expanded signals reach
// rebuild. Rows without a disclosure do nothing.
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

// -1 also for a selection whose row is hidden under a closed capsule or group, or is an empty
// group or item.
int SidebarModel::rowOf(const SidebarSelection &selection) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].type != RowType::Header && m_rows[i].selection == selection)
            return int(i);
    }
    return -1;
}

// A capsule opens itself. A group or item opens its capsule and its group, the group keyed by the
// capsule id and group name. Other kinds open nothing.
void SidebarModel::expandAncestors(const SidebarSelection &selection)
{
    using Kind = SidebarSelection::Kind;
    switch (selection.kind()) {
    case Kind::Capsule: m_coordinator.insertExpandedCapsule(selection.id()); break;
    case Kind::CapsuleGroup:
    case Kind::CapsuleItem:
        m_coordinator.insertExpandedCapsule(selection.id());
        m_coordinator.insertExpandedGroup(SidebarCoordinator::groupKey(selection.id(), selection.groupName()));
        break;
    default: break;
    }
}

} // namespace brisolt
