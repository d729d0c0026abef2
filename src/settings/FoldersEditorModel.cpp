/*
 * Keeps the stored folder list from the preferences as list rows and offers add, rename, move and
 * delete over it. Edits never touch the rows directly: each one writes the preferences through
 * mutateFolders, and the foldersChanged notification brings the result back in through sync,
 * whoever made the change. Deletion runs as a coroutine through the injected DeleteFolder, and the
 * ids of folders whose delete did not finish are kept in m_unfinished so their rows can show a
 * note. The analytics and snapshot hooks may be empty and are checked before each call.
 */
#include "FoldersEditorModel.h"

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "capture/CapsuleDeletion.h"
#include "platform/Uuid.h"
#include "telemetry/Analytics.h"
#include "telemetry/StatsSnapshot.h"

#include <QPointer>

namespace brisolt {

// Wires the shared preferences, the analytics tracker, the library-backed delete, and a snapshot
// that is fired with true.
FoldersEditorModel::FoldersEditorModel(QObject *parent)
    : FoldersEditorModel(
        PreferencesService::shared(), &Analytics::track, deleteInLibrary(PreferencesService::shared()),
        [] { StatsSnapshot::shared().fire(true); }, parent)
{
}

FoldersEditorModel::FoldersEditorModel(PreferencesService &prefs, TrackEvent track, DeleteFolder remove, std::function<void()> fireSnapshot,
                                       QObject *parent)
    : QAbstractListModel(parent)
    , m_prefs(prefs)
    , m_track(std::move(track))
    , m_remove(std::move(remove))
    , m_fireSnapshot(std::move(fireSnapshot))
    , m_rows(prefs.folders())
{
    // This is the only path by which m_rows changes after construction, so the model's own writes
    // also show up only once the preferences notify.
    connect(&m_prefs, &PreferencesService::foldersChanged, this, &FoldersEditorModel::sync);
}

FoldersEditorModel::DeleteFolder FoldersEditorModel::deleteInLibrary(PreferencesService &prefs)
{
    // The lambda holds `prefs` by reference, so the returned function must not outlive that
    // preferences object.
    return [&prefs](QUuid folderID) { return brisolt::deleteFolder(Library::context(), prefs, folderID); };
}

int FoldersEditorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FoldersEditorModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Folder &folder = m_rows.at(index.row());
    switch (role) {
    case IdRole: return uuidString(folder.id);
    case NameRole:
    case Qt::DisplayRole: return folder.name;
    // The note is non-empty only while the folder's id sits in m_unfinished.
    case DeleteNoteRole: return m_unfinished.contains(folder.id) ? unfinishedDeleteNote() : QString();
    }
    return {};
}

QHash<int, QByteArray> FoldersEditorModel::roleNames() const
{
    return {{IdRole, "folderId"}, {NameRole, "name"}, {DeleteNoteRole, "deleteNote"}};
}

void FoldersEditorModel::sync()
{
    const QList<Folder> folders = m_prefs.folders();
    const bool wasEmpty = m_rows.isEmpty();
    // The rows count as the same when the count matches and every position holds the same id. A
    // rename keeps the ids, so only the changed rows are updated; an add, a delete or a move (ids
    // swap places) takes the reset path.
    bool sameRows = folders.size() == m_rows.size();
    for (qsizetype i = 0; sameRows && i < folders.size(); ++i)
        sameRows = folders.at(i).id == m_rows.at(i).id;
    if (sameRows) {
        for (qsizetype i = 0; i < folders.size(); ++i) {
            if (folders.at(i) == m_rows.at(i))
                continue;
            m_rows[i] = folders.at(i);
            // Only the name roles are announced here; the delete note is signalled separately by
            // setUnfinished.
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {NameRole, Qt::DisplayRole});
        }
    } else {
        // Any change in the set or the order of the folders rebuilds the whole model.
        beginResetModel();
        m_rows = folders;
        endResetModel();
    }
    // Fires only when the list goes from empty to non-empty or back, not on every change.
    if (wasEmpty != m_rows.isEmpty())
        Q_EMIT isEmptyChanged();
}

int FoldersEditorModel::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id)
            return int(i);
    }
    return -1;
}

void FoldersEditorModel::setNewFolderName(const QString &name)
{
    // An unchanged name sends no notification, which also spares the canAdd bindings.
    if (name == m_newFolderName)
        return;
    m_newFolderName = name;
    Q_EMIT newFolderNameChanged();
}

void FoldersEditorModel::addFolder()
{
    // The name is stored trimmed and a blank one adds nothing, matching what canAdd reports.
    const QString name = m_newFolderName.trimmed();
    if (name.isEmpty())
        return;
    const Folder folder{QUuid::createUuid(), name, Date::now()};
    m_prefs.mutateFolders([&](QList<Folder> &folders) { folders.append(folder); });
    // Clearing the field happens after the write, so the typed name is not lost if it is rejected.
    setNewFolderName({});
    if (m_track)
        m_track(AnalyticsEvent::folderCreated(folder.id, FolderChoiceKind::CreatedNew));
    if (m_fireSnapshot)
        m_fireSnapshot();
}

void FoldersEditorModel::rename(const QString &id, const QString &name)
{
    const std::optional<QUuid> folderID = parseUuid(id);
    if (!folderID)
        return;
    const int row = indexOf(*folderID);
    // An unknown id, or a name equal to the current one, writes nothing.
    if (row < 0 || m_rows.at(row).name == name)
        return;
    // Stored as typed, untrimmed, like every other name edit in the settings.
    m_prefs.mutateFolders([&](QList<Folder> &folders) {
        for (Folder &folder : folders) {
            if (folder.id == *folderID)
                folder.name = name;
        }
    });
}

void FoldersEditorModel::moveFolder(const QString &id, int offset)
{
    const std::optional<QUuid> folderID = parseUuid(id);
    if (!folderID)
        return;
    const QList<Folder> folders = m_prefs.folders();
    qsizetype from = -1;
    for (qsizetype i = 0; i < folders.size() && from < 0; ++i) {
        if (folders.at(i).id == *folderID)
            from = i;
    }
    if (from < 0)
        return;
    // The target is clamped into the list: with four folders, from 1 and offset -5 gives 0, and
    // offset +5 gives 3. The list cannot be empty here because the folder was found.
    const qsizetype to = std::clamp<qsizetype>(from + offset, 0, folders.size() - 1);
    if (to == from)
        return;
    // One write: the folder is never missing from the stored list.
    m_prefs.mutateFolders([&](QList<Folder> &list) { list.move(from, to); });
}

void FoldersEditorModel::deleteFolder(const QString &id)
{
    // An id that does not parse, or a missing remover, does nothing.
    if (const std::optional<QUuid> folderID = parseUuid(id); folderID && m_remove)
        remove(*folderID);
}

QCoro::Task<> FoldersEditorModel::remove(QUuid folderID)
{
    // The model may be destroyed while the delete is awaited; the guard is checked before touching
    // members again.
    const QPointer<FoldersEditorModel> self(this);
    // While it runs the row no longer says the last try did not finish.
    setUnfinished(folderID, false);
    auto deleting = m_remove(folderID);
    const EntryDeletion done = co_await deleting;
    if (!self)
        co_return;
    // Logged there; the folder stays when its screenshots could not be
    // un-filed, and its row says so.
    setUnfinished(folderID, done.unfinished());
    // Analytics and the snapshot follow only a real delete; the event carries a bucket of how many
    // screenshots were un-filed.
    if (!done.deleted())
        co_return;
    if (m_track)
        m_track(AnalyticsEvent::folderDeleted(folderID, countBucket(done.unfiled)));
    if (m_fireSnapshot)
        m_fireSnapshot();
}

void FoldersEditorModel::setUnfinished(const QUuid &id, bool unfinished)
{
    // Nothing is signalled when markUnfinishedDelete reports that the set did not change.
    if (!markUnfinishedDelete(m_unfinished, id, unfinished))
        return;
    // After a finished delete the row may already be gone, in which case no row is announced.
    if (const int row = indexOf(id); row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {DeleteNoteRole});
}

} // namespace brisolt
