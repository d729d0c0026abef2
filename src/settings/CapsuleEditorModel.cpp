/*
 * Keeps a cached copy of one capsule from the preferences service and exposes it and its group
 * rows to QML. reload reads the stored capsule and, only when it differs from the cache, rebuilds
 * the rows and emits capsuleChanged. The capsulesChanged connection calls reload with name
 * reporting on; changes of id or editor call it with reporting off. Every setter and action writes
 * through edit or editGroup, which change the stored list in one mutateCapsules call and never
 * touch the cache, so the cache follows only through reload. Taxonomy changes are tracked right
 * after their write.
 */
#include "CapsuleEditorModel.h"

#include "CapsuleNameReporter.h"
#include "CapsulesEditorModel.h"
#include "app/PreferencesService.h"
#include "platform/Uuid.h"

namespace brisolt {

// The default constructor has no services and a null id, so until setEditor and setCapsuleId are
// called the capsule reads as absent and every edit returns false.
CapsuleEditorModel::CapsuleEditorModel(QObject *parent)
    : QObject(parent)
{
}

CapsuleEditorModel::CapsuleEditorModel(CapsuleEditingServices services, const QUuid &capsuleID, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // The connection is kept so that setEditor can drop it before binding to other services.
    m_prefsConnection = connect(m_services.prefs, &PreferencesService::capsulesChanged, this, [this] { reload(true); });
    m_id = capsuleID;
    reload(false);
}

const QStringList &CapsuleEditorModel::iconSymbols()
{
    // Built once on first use and shared by every card; chooseIcon accepts only names from this
    // list.
    static const QStringList symbols = {
        "tray.full",
        "folder",
        "square.stack",
        "rectangle.stack",
        "books.vertical",
        "bookmark",
        "star",
        "heart",
        "tag",
        "pencil.and.outline",
        "paintbrush",
        "photo",
        "photo.on.rectangle.angled",
        "rectangle.grid.2x2",
        "rectangle.on.rectangle",
        "globe",
        "person.2",
        "briefcase",
        "doc.text",
        "newspaper",
        "lightbulb",
        "sparkles",
        "wand.and.stars",
        "cart",
        "creditcard",
        "tag.fill",
        "house",
        "building.2",
        "lock",
        "key",
    };
    return symbols;
}

void CapsuleEditorModel::setEditor(CapsulesEditorModel *editor)
{
    if (m_editor == editor)
        return;
    m_editor = editor;
    // The old connection is dropped first; otherwise a card given a new editor would go on
    // reloading whenever the previous services' capsules changed.
    QObject::disconnect(m_prefsConnection);
    // A null editor leaves empty services, so the reload below clears the card and later edits
    // fail.
    m_services = editor ? editor->services() : CapsuleEditingServices();
    if (m_services.prefs)
        m_prefsConnection = connect(m_services.prefs, &PreferencesService::capsulesChanged, this, [this] { reload(true); });
    reload(false);
    Q_EMIT editorChanged();
}

QString CapsuleEditorModel::capsuleId() const
{
    return m_id.isNull() ? QString() : uuidString(m_id);
}

void CapsuleEditorModel::setCapsuleId(const QString &id)
{
    // Text that does not parse becomes the null id, which reads as no capsule; two unparsable ids
    // in a row therefore count as unchanged.
    const QUuid parsed = parseUuid(id).value_or(QUuid());
    if (parsed == m_id)
        return;
    m_id = parsed;
    reload(false);
    Q_EMIT capsuleIdChanged();
}

void CapsuleEditorModel::reload(bool reportName)
{
    // Without services or with a null id there is no capsule.
    std::optional<Capsule> now = m_services.prefs && !m_id.isNull() ? m_services.prefs->capsule(m_id) : std::nullopt;
    // Whole capsules are compared, so a write that changes nothing leaves the rows as they are and
    // emits nothing.
    if (now == m_capsule)
        return;
    // A new name, typed here or given elsewhere (the library sidebar), is
    // reported once it has settled; the first reading of the card is not a change.
    if (reportName && now && m_capsule && now->name != m_capsule->name && m_services.nameReporter)
        m_services.nameReporter->nameChanged(now->id, now->name);
    m_capsule = std::move(now);
    QList<QVariantList> rows;
    if (m_capsule) {
        // One row per group: id text, name, item list and item count, matching the four roles of
        // m_groups.
        for (const CapsuleGroup &g : m_capsule->taxonomy.groups)
            rows.append({uuidString(g.id), g.name, g.items, int(g.items.size())});
    }
    m_groups.setRows(rows);
    Q_EMIT capsuleChanged();
}

bool CapsuleEditorModel::edit(const std::function<void(Capsule &)> &change)
{
    // The store is checked, not the cache, so an edit on a capsule deleted elsewhere returns false
    // even before reload has run.
    if (!m_services.prefs || !m_services.prefs->capsule(m_id))
        return false;
    // Only the first capsule with this id is changed; the lambda returns right after it.
    m_services.prefs->mutateCapsules([&](QList<Capsule> &list) {
        for (Capsule &capsule : list) {
            if (capsule.id == m_id) {
                change(capsule);
                return;
            }
        }
    });
    return true;
}

const CapsuleGroup *CapsuleEditorModel::group(const QString &groupId) const
{
    // Looked up in the cache; an unparsable group id finds nothing.
    const QUuid id = parseUuid(groupId).value_or(QUuid());
    if (!m_capsule || id.isNull())
        return nullptr;
    // The pointer points into m_capsule and is valid only until the next reload replaces the
    // cache.
    for (const CapsuleGroup &g : m_capsule->taxonomy.groups) {
        if (g.id == id)
            return &g;
    }
    return nullptr;
}

bool CapsuleEditorModel::editGroup(const QString &groupId, const std::function<void(CapsuleGroup &)> &change)
{
    const QUuid id = parseUuid(groupId).value_or(QUuid());
    // The group must exist in the cache; the write then finds it again by id in the stored copy.
    if (!group(groupId))
        return false;
    return edit([&](Capsule &capsule) {
        for (CapsuleGroup &g : capsule.taxonomy.groups) {
            if (g.id == id) {
                change(g);
                return;
            }
        }
    });
}

QString CapsuleEditorModel::name() const
{
    return m_capsule ? m_capsule->name : QString();
}

void CapsuleEditorModel::setName(const QString &name)
{
    // Compared with the cache, so setting the same name again writes nothing.
    if (m_capsule && m_capsule->name != name)
        edit([&](Capsule &capsule) { capsule.name = name; });
}

QString CapsuleEditorModel::systemImage() const
{
    return m_capsule ? m_capsule->systemImage.value_or(QString()) : QString();
}

QString CapsuleEditorModel::shownSymbol() const
{
    return m_capsule && m_capsule->systemImage ? *m_capsule->systemImage : QStringLiteral("tray.full");
}

bool CapsuleEditorModel::showsItemsInSidebar() const
{
    return m_capsule && m_capsule->showsItemsInSidebar;
}

void CapsuleEditorModel::setShowsItemsInSidebar(bool shows)
{
    if (m_capsule && m_capsule->showsItemsInSidebar != shows)
        edit([&](Capsule &capsule) { capsule.showsItemsInSidebar = shows; });
}

QString CapsuleEditorModel::groupCountText() const
{
    // The same word for every number.
    const qsizetype count = m_capsule ? m_capsule->taxonomy.groups.size() : 0;
    // 0 gives "0 groups", 1 gives "1 group", 4 gives "4 groups".
    return count == 1 ? QStringLiteral("1 group") : QStringLiteral("%1 groups").arg(count);
}

QString CapsuleEditorModel::deleteTitle() const
{
    return QStringLiteral("Delete \"%1\"?").arg(name());
}

void CapsuleEditorModel::chooseIcon(const QString &symbol)
{
    // A symbol outside the offered list is ignored, with no write.
    if (iconSymbols().contains(symbol))
        edit([&](Capsule &capsule) { capsule.systemImage = symbol; });
}

void CapsuleEditorModel::trackTaxonomyChange()
{
    // Called only after edit returned true, so prefs is set. The counts are read back from the
    // store after the write: groups holding 2 and 3 items report 2 groups and 5 items.
    const auto capsule = m_services.prefs->capsule(m_id);
    if (!capsule)
        return;
    qint64 items = 0;
    for (const CapsuleGroup &g : capsule->taxonomy.groups)
        items += g.items.size();
    m_services.track(
        AnalyticsEvent::capsuleModified(capsule->id, CapsuleModifiedField::Taxonomy, std::nullopt, capsule->taxonomy.groups.size(), items));
}

void CapsuleEditorModel::addGroup()
{
    // Each new group gets a fresh uuid, so group rows never share a key.
    if (edit([](Capsule &capsule) { capsule.taxonomy.groups.append(CapsuleGroup{QUuid::createUuid(), QStringLiteral("New group"), {}}); }))
        trackTaxonomyChange();
}

void CapsuleEditorModel::deleteGroup(const QString &groupId)
{
    const QUuid id = parseUuid(groupId).value_or(QUuid());
    if (!group(groupId))
        return;
    // The commit comes before the removal, so a focused field's pending text is written while its
    // group still exists.
    Q_EMIT commitRequested();
    if (edit([&](Capsule &capsule) { capsule.taxonomy.groups.removeIf([&](const CapsuleGroup &g) { return g.id == id; }); }))
        trackTaxonomyChange();
}

void CapsuleEditorModel::setGroupName(const QString &groupId, const QString &name)
{
    const CapsuleGroup *g = group(groupId);
    if (g && g->name != name)
        editGroup(groupId, [&](CapsuleGroup &target) { target.name = name; });
}

QString CapsuleEditorModel::itemText(const QString &groupId, int index) const
{
    const CapsuleGroup *g = group(groupId);
    return g && index >= 0 && index < g->items.size() ? g->items[index] : QString();
}

void CapsuleEditorModel::setItemText(const QString &groupId, int index, const QString &text)
{
    const CapsuleGroup *g = group(groupId);
    // Unchanged text writes nothing.
    if (!g || index < 0 || index >= g->items.size() || g->items[index] == text)
        return;
    editGroup(groupId, [&](CapsuleGroup &target) { target.items[index] = text; });
}

void CapsuleEditorModel::removeItem(const QString &groupId, int index)
{
    const CapsuleGroup *g = group(groupId);
    if (!g || index < 0 || index >= g->items.size())
        return;
    Q_EMIT commitRequested();
    // The commit may have changed the group; its index still names the same row.
    g = group(groupId);
    // Only the upper bound needs checking again; the index was already shown to be non-negative.
    if (!g || index >= g->items.size())
        return;
    if (editGroup(groupId, [&](CapsuleGroup &target) { target.items.removeAt(index); }))
        trackTaxonomyChange();
}

void CapsuleEditorModel::addItem(const QString &groupId)
{
    // New items are appended, so the indices of existing rows stay the same.
    if (editGroup(groupId, [](CapsuleGroup &target) { target.items.append(QStringLiteral("New item")); }))
        trackTaxonomyChange();
}

} // namespace brisolt
