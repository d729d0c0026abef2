#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

namespace brisolt {

class ModelContext;
class PreferencesService;

// How a delete of a capsule or folder ended.
struct EntryDeletion {
    enum class Outcome {
        Deleted,    // its screenshots are in the inbox and it is off its list
        Unfinished, // the store failed part-way, or shots kept being filed there: it stays
        Underway,   // another delete of it still runs; its own caller hears how it ends
    };
    Outcome outcome = Outcome::Deleted;
    // The screenshots taken out of it, when deleted.
    qsizetype unfiled = 0;

    bool deleted() const { return outcome == Outcome::Deleted; }
    bool unfinished() const { return outcome == Outcome::Unfinished; }
    friend bool operator==(const EntryDeletion &, const EntryDeletion &) = default;
};

// Deleting a capsule or a folder, wherever the user asks for it (settings,
// library sidebar): its screenshots go back to the inbox by key off the GUI
// thread (see CapturePipeline::unfileCapsule), and only once a last look
// finds none of them left in it does the capsule or folder leave its list.
// A store that fails part-way keeps the capsule or folder, each screenshot
// either back in the inbox or as it was; the caller then shows
// unfinishedDeleteNote() on its row, and asking again finishes the delete.
// Analytics and the statistics snapshot are the caller's.
//
//     const QPointer<Owner> self(this);
//     auto deleting = deleteCapsule(Library::context(), prefs, id);
//     const EntryDeletion done = co_await deleting;
//     if (self && done.deleted())
//         Analytics::track(AnalyticsEvent::capsuleDeleted(id, name, countBucket(done.unfiled)));
//
// GUI thread only.
QCoro::Task<EntryDeletion> deleteCapsule(ModelContext &context, PreferencesService &prefs, QUuid capsuleID);
QCoro::Task<EntryDeletion> deleteFolder(ModelContext &context, PreferencesService &prefs, QUuid folderID);

// What the row of a capsule or folder whose delete did not finish says.
QString unfinishedDeleteNote();

// Marks or clears an entry whose delete did not finish in a view's set of
// them; true when that changed the set, so the view knows to tell its rows.
bool markUnfinishedDelete(QSet<QUuid> &unfinished, const QUuid &id, bool isUnfinished);

} // namespace brisolt
