#pragma once

#include "platform/EntitySchema.h"
#include "platform/LibraryStore.h"
#include "platform/ModelContext.h"

namespace brisolt {

// The application's library store: Screenshot, Bucket and UsageLog in one
// SQLite file under the XDG data dir, and the one context every window uses.
class Library {
public:
    // The entities in store order and the migration steps that build them.
    static const StoreSchema &schema();
    // Statements that take the searched text of deleted rows out of the
    // search's trigram index, one batch a round (ModelContext::repeatInRounds).
    static ModelContext::Upkeep searchUpkeep();

    // The process-wide store at LibraryStore::standardPath(), opened on first
    // use (autosave on). A store that cannot be opened is logged; its context
    // then fails every fetch and save.
    static LibraryStore &store();
    static ModelContext &context() { return store().mainContext(); }
};

} // namespace brisolt
