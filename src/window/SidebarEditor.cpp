/*
 * Carries out sidebar edits: renaming, deleting and creating capsules and folders, and the two
 * sheets used to make capsules. All outside work goes through the Services bundle. program() fills
 * it with the shared instances, and the track, snapshot and schedule hooks may be left empty. A
 * rename keeps the target id and a draft, and it closes on commit whether or not anything was
 * written. Deletions run as coroutines, flag the row when they do not finish, and only after a
 * real deletion move the selection away, report and force a stats snapshot. Capsule creation goes
 * from a picker flow either straight to a new capsule or, after a delay, to the composer.
 */
#include "window/SidebarEditor.h"

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "authoring/CapsuleCreatedEvent.h"
#include "capture/CapsuleDeletion.h"
#include "platform/Uuid.h"
#include "telemetry/Analytics.h"
#include "telemetry/StatsSnapshot.h"
#include "window/SidebarCoordinator.h"

#include <QTimer>

namespace brisolt {

namespace {

// Capsules and folders alike: the first entry with the id.
template<typename Entry>
std::optional<Entry> entryWithID(const QList<Entry> &list, const std::optional<QUuid> &id)
{
    // An empty id matches nothing. When ids are duplicated, the first entry wins.
    for (const Entry &entry : list) {
        if (id && entry.id == *id)
            return entry;
    }
    return std::nullopt;
}

template<typename Entry>
void renameEntry(QList<Entry> &list, const QUuid &id, const QString &name)
{
    // Stops at the first match; an id not in the list changes nothing.
    for (Entry &entry : list) {
        if (entry.id == id) {
            entry.name = name;
            return;
        }
    }
}

} // namespace

SidebarEditor::Services SidebarEditor::Services::program()
{
    Services services;
    services.prefs = &PreferencesService::shared();
    services.coordinator = &SidebarCoordinator::shared();
    services.context = &Library::context();
    services.track = &Analytics::track;
    // Forced, so the hourly throttle does not hold back a snapshot after an edit that reshapes the
    // library.
    services.fireSnapshot = [] { StatsSnapshot::shared().fire(true); };
    // The timer is bound to owner, so the callback is dropped if owner is destroyed first.
    services.schedule = [](int ms, QObject *owner, std::function<void()> then) { QTimer::singleShot(ms, owner, std::move(then)); };
    return services;
}

SidebarEditor::SidebarEditor(QObject *parent)
    : SidebarEditor(Services::program(), parent)
{
}

SidebarEditor::SidebarEditor(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

SidebarEditor::~SidebarEditor() = default;

void SidebarEditor::track(const AnalyticsEvent &event)
{
    // An unset hook is skipped, so a Services bundle without it still works.
    if (m_services.track)
        m_services.track(event);
}

void SidebarEditor::fireSnapshot()
{
    if (m_services.fireSnapshot)
        m_services.fireSnapshot();
}

// renaming

void SidebarEditor::setRenameDraft(const QString &draft)
{
    // An unchanged draft emits nothing.
    if (draft == m_renameDraft)
        return;
    m_renameDraft = draft;
    Q_EMIT renameDraftChanged();
}

void SidebarEditor::beginCapsuleRename(const QString &capsuleID)
{
    // An id that does not parse, or matches no capsule, leaves any rename in progress untouched.
    const std::optional<Capsule> capsule = entryWithID(m_services.prefs->capsules(), parseUuid(capsuleID));
    if (!capsule)
        return;
    // The field holds the current name by the time the alert shows.
    setRenameDraft(capsule->name);
    m_renamingCapsuleID = capsule->id;
    Q_EMIT renamingChanged();
}

void SidebarEditor::beginFolderRename(const QString &folderID)
{
    const std::optional<Folder> folder = entryWithID(m_services.prefs->folders(), parseUuid(folderID));
    if (!folder)
        return;
    setRenameDraft(folder->name);
    m_renamingFolderID = folder->id;
    Q_EMIT renamingChanged();
}

void SidebarEditor::closeCapsuleRename()
{
    if (!m_renamingCapsuleID)
        return;
    m_renamingCapsuleID.reset();
    Q_EMIT renamingChanged();
}

void SidebarEditor::closeFolderRename()
{
    if (!m_renamingFolderID)
        return;
    m_renamingFolderID.reset();
    Q_EMIT renamingChanged();
}

void SidebarEditor::commitCapsuleRename()
{
    const QString name = m_renameDraft.trimmed();
    // The capsule is looked up again here. If it was deleted while the field was open, the rename
    // simply closes without writing.
    const std::optional<Capsule> capsule = entryWithID(m_services.prefs->capsules(), m_renamingCapsuleID);
    // A draft of only spaces trims to empty and closes the rename without writing.
    if (name.isEmpty() || !capsule) {
        closeCapsuleRename();
        return;
    }
    // Written even when unchanged; only the first capsule with the id is renamed.
    m_services.prefs->mutateCapsules([&](QList<Capsule> &list) { renameEntry(list, capsule->id, name); });
    closeCapsuleRename();
    // A change of letter case is a new name.
    if (!textEquals(capsule->name, name))
        track(AnalyticsEvent::capsuleModified(capsule->id, CapsuleModifiedField::Name, name));
}

void SidebarEditor::commitFolderRename()
{
    const QString name = m_renameDraft.trimmed();
    const std::optional<Folder> folder = entryWithID(m_services.prefs->folders(), m_renamingFolderID);
    if (name.isEmpty() || !folder) {
        closeFolderRename();
        return;
    }
    // Unlike capsule renames, folder renames send no analytics event.
    m_services.prefs->mutateFolders([&](QList<Folder> &list) { renameEntry(list, folder->id, name); });
    closeFolderRename();
}

// deleting and new folders

void SidebarEditor::deleteCapsule(const QString &capsuleID)
{
    const std::optional<Capsule> capsule = entryWithID(m_services.prefs->capsules(), parseUuid(capsuleID));
    if (capsule)
        removeCapsule(*capsule);
}

QCoro::Task<> SidebarEditor::removeCapsule(Capsule capsule)
{
    // The editor may be destroyed while the deletion is awaited. The guarded pointer then turns
    // null, and the rest of the coroutine is skipped.
    const QPointer<SidebarEditor> self(this);
    // While it runs the row no longer says the last try did not finish.
    setUnfinished(capsule.id, false);
    auto deleting = brisolt::deleteCapsule(*m_services.context, *m_services.prefs, capsule.id);
    const EntryDeletion done = co_await deleting;
    if (!self)
        co_return;
    // Logged there; the capsule stays, and its row says so.
    setUnfinished(capsule.id, done.unfinished());
    if (!done.deleted())
        co_return;
    // Only a selection of exactly this capsule falls back to All; any other selection stays.
    if (m_services.coordinator->selection() == SidebarSelection::capsule(capsule.id))
        m_services.coordinator->setSelection(SidebarSelection::all());
    // The number of shots left unfiled is reported as a bucket, not as an exact count.
    track(AnalyticsEvent::capsuleDeleted(capsule.id, capsule.name, countBucket(done.unfiled)));
    fireSnapshot();
}

void SidebarEditor::deleteFolder(const QString &folderID)
{
    const std::optional<Folder> folder = entryWithID(m_services.prefs->folders(), parseUuid(folderID));
    // Deletion starts only for an id that parses and names an existing folder.
    if (folder)
        removeFolder(folder->id);
}

QCoro::Task<> SidebarEditor::removeFolder(QUuid folderID)
{
    const QPointer<SidebarEditor> self(this);
    setUnfinished(folderID, false);
    auto deleting = brisolt::deleteFolder(*m_services.context, *m_services.prefs, folderID);
    const EntryDeletion done = co_await deleting;
    if (!self)
        co_return;
    setUnfinished(folderID, done.unfinished());
    if (!done.deleted())
        co_return;
    if (m_services.coordinator->selection() == SidebarSelection::folder(folderID))
        m_services.coordinator->setSelection(SidebarSelection::all());
    track(AnalyticsEvent::folderDeleted(folderID, countBucket(done.unfiled)));
    fireSnapshot();
}

QStringList SidebarEditor::unfinishedDeletes() const
{
    QStringList ids;
    for (const QUuid &id : m_unfinished)
        ids.append(uuidString(id));
    // Sorted, so QML sees a stable order whatever the set's order.
    ids.sort();
    return ids;
}

void SidebarEditor::setUnfinished(const QUuid &id, bool unfinished)
{
    // markUnfinishedDelete reports whether the set changed, and the signal is sent only then.
    if (!markUnfinishedDelete(m_unfinished, id, unfinished))
        return;
    Q_EMIT unfinishedDeletesChanged();
}

QString SidebarEditor::freeFolderName(const QList<Folder> &folders)
{
    auto taken = [&](const QString &name) {
        return std::any_of(folders.begin(), folders.end(), [&](const Folder &f) { return textEquals(f.name, name); });
    };
    QString candidate = tr("New folder");
    // Numbering starts at 2, so the bare name is tried first. For example, with "New folder" and
    // "New folder 2" taken, the result is "New folder 3".
    for (int n = 2; taken(candidate); ++n)
        candidate = tr("New folder") + QLatin1Char(' ') + QString::number(n);
    return candidate;
}

void SidebarEditor::createFolder()
{
    // Each new folder gets a fresh id and is selected at once.
    const Folder folder{QUuid::createUuid(), freeFolderName(m_services.prefs->folders()), Date::now()};
    m_services.prefs->mutateFolders([&](QList<Folder> &list) { list.append(folder); });
    m_services.coordinator->setSelection(SidebarSelection::folder(folder.id));
    track(AnalyticsEvent::folderCreated(folder.id, FolderChoiceKind::CreatedNew));
    fireSnapshot();
}

// new capsules

QString SidebarEditor::composerCategoryName() const
{
    return m_composerCategory ? m_composerCategory->name : QString();
}

QString SidebarEditor::composerCategoryContext() const
{
    return m_composerCategory ? m_composerCategory->composerContext : QString();
}

void SidebarEditor::setShowingCapsuleCreation(bool showing)
{
    if (showing == m_showingCapsuleCreation)
        return;
    m_showingCapsuleCreation = showing;
    if (m_creationFlow) {
        // Its own signal may be what closes it: let that call finish first.
        m_creationFlow->deleteLater();
        m_creationFlow = nullptr;
    }
    if (showing) {
        // Every showing starts on the categories.
        m_creationFlow = new CapsuleCreationFlowModel(this);
        connect(m_creationFlow, &CapsuleCreationFlowModel::templatePicked, this, &SidebarEditor::createCapsule);
        connect(m_creationFlow, &CapsuleCreationFlowModel::customPicked, this, &SidebarEditor::openComposer);
        connect(m_creationFlow, &CapsuleCreationFlowModel::cancelled, this, &SidebarEditor::closeCapsuleCreation);
    }
    Q_EMIT sheetsChanged();
}

void SidebarEditor::openCapsuleCreation()
{
    setShowingCapsuleCreation(true);
}

void SidebarEditor::closeCapsuleCreation()
{
    setShowingCapsuleCreation(false);
}

void SidebarEditor::createCapsule(const CapsuleTemplate &chosen)
{
    const Capsule capsule = chosen.makeCapsuleWithFreshGroups();
    m_services.prefs->mutateCapsules([&](QList<Capsule> &list) { list.append(capsule); });
    m_services.coordinator->setSelection(SidebarSelection::capsule(capsule.id));
    // The picker closes after the selection moves. The flow that emitted templatePicked is
    // scheduled for deletion, not destroyed during its own signal.
    setShowingCapsuleCreation(false);
    // The template goes along with this event; composed capsules below are tracked without one.
    track(capsuleCreatedEvent(capsule, &chosen));
}

void SidebarEditor::openComposer(const std::optional<CapsuleCategory> &category)
{
    // The category stays until cancelComposer clears it; dismissComposer leaves it set.
    m_composerCategory = category;
    setShowingCapsuleCreation(false);
    Q_EMIT sheetsChanged();
    // One sheet at a time: the composer comes once the picker has gone.
    m_services.schedule(composerDelayMs, this, [this] {
        // If the composer is already showing when the delay ends, nothing more is emitted.
        if (m_showingCapsuleComposer)
            return;
        m_showingCapsuleComposer = true;
        Q_EMIT sheetsChanged();
    });
}

void SidebarEditor::saveComposedCapsules(const QList<Capsule> &capsules)
{
    for (const Capsule &capsule : capsules) {
        // Each capsule is appended in its own mutateCapsules call and tracked right after it.
        m_services.prefs->mutateCapsules([&](QList<Capsule> &list) { list.append(capsule); });
        track(capsuleCreatedEvent(capsule));
    }
    // An empty list leaves the selection alone, but the composer still closes.
    if (!capsules.isEmpty())
        m_services.coordinator->setSelection(SidebarSelection::capsule(capsules.first().id));
    cancelComposer();
}

void SidebarEditor::cancelComposer()
{
    // Unlike dismissComposer, this always emits and also drops the chosen category.
    m_showingCapsuleComposer = false;
    m_composerCategory.reset();
    Q_EMIT sheetsChanged();
}

void SidebarEditor::dismissComposer()
{
    // Hides the composer only if it is showing. The category is kept, and there is no signal when
    // it was already hidden.
    if (!m_showingCapsuleComposer)
        return;
    m_showingCapsuleComposer = false;
    Q_EMIT sheetsChanged();
}

} // namespace brisolt
