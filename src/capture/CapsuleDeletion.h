#pragma once

#include <QUuid>
#include <optional>

namespace brisolt {

class ModelContext;
class PreferencesService;

// Deleting a capsule, wherever the user asks for it (settings, library
// sidebar): its screenshots go back to the inbox in one save of the store,
// and only once that save has worked does the capsule leave the list. A store
// that cannot save keeps everything as it was, the capsule included.
// Analytics and the statistics snapshot are the caller's.
//
//     if (const auto unfiled = deleteCapsule(Library::context(), prefs, id))
//         Analytics::track(AnalyticsEvent::capsuleDeleted(id, name, countBucket(*unfiled)));
//
// Returns how many screenshots were un-filed, or nothing when the delete was stopped.
std::optional<qsizetype> deleteCapsule(ModelContext &context, PreferencesService &prefs, const QUuid &capsuleID);

// Before a folder is deleted (settings, library sidebar): its screenshots go
// back to the inbox in one save, through the pipeline over `context`. How many
// moved, or nothing when the store failed; the folder must then stay.
std::optional<int> unfileFolder(ModelContext &context, const QUuid &folderID);

} // namespace brisolt
