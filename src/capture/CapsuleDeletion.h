#pragma once

#include <QCoroTask>
#include <QUuid>
#include <optional>

namespace brisolt {

class ModelContext;
class PreferencesService;

// Deleting a capsule or a folder, wherever the user asks for it (settings,
// library sidebar): its screenshots go back to the inbox by key off the GUI
// thread (see CapturePipeline::unfileCapsule), and only once every one of
// them is written does the capsule or folder leave its list. A store that
// fails part-way keeps the capsule or folder, and each screenshot is either
// back in the inbox or as it was. Analytics and the statistics snapshot are
// the caller's.
//
//     const QPointer<Owner> self(this);
//     auto deleting = deleteCapsule(Library::context(), prefs, id);
//     const std::optional<qsizetype> unfiled = co_await deleting;
//     if (self && unfiled)
//         Analytics::track(AnalyticsEvent::capsuleDeleted(id, name, countBucket(*unfiled)));
//
// Returns how many screenshots were un-filed, or nothing when the delete was
// stopped, or when a delete of the same capsule or folder is still under way
// (its own caller hears how it ended). GUI thread only.
QCoro::Task<std::optional<qsizetype>> deleteCapsule(ModelContext &context, PreferencesService &prefs, QUuid capsuleID);
QCoro::Task<std::optional<int>> deleteFolder(ModelContext &context, PreferencesService &prefs, QUuid folderID);

} // namespace brisolt
