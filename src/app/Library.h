#pragma once

#include "platform/EntitySchema.h"
#include "platform/LibraryStore.h"
#include "platform/ModelContext.h"

#include <optional>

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
    // The once-only pass (a row of "LibraryUpkeep") that turns the sizes
    // stored unturned of pictures their orientation turns a quarter.
    static inline const QString turnSizesUprightPass = QStringLiteral("turnSizesUpright");

    // The process-wide store at LibraryStore::standardPath(), opened on first
    // use (autosave on). A store that cannot be opened is logged; its context
    // then fails every fetch and save. Once its owner has ended it, a store
    // that refuses the file (nothing is opened again while quitting).
    static LibraryStore &store();

    // The program's hold on the store, made after the application object
    // and before anything that uses the library, so that it ends after all
    // of them and before the application object. quit() saves what is
    // pending and stops every thread of the library (writes by key, upkeep
    // rounds, reader lanes) after the chunk under way, then closes the
    // context to saves, so that nothing writes after it; the destructor does
    // the same if quit() was not called, then destroys the store, so no
    // thread of it outlives main().
    class Owner {
    public:
        Owner();
        ~Owner();
        Owner(const Owner &) = delete;
        Owner &operator=(const Owner &) = delete;
        void quit();

    private:
        bool m_quit = false;
    };

    // How an upgrade of the file, run on a connection of its own before the
    // store's first use, failed.
    struct UpgradeFailure {
        LibraryStore::OpenFailure failure = LibraryStore::OpenFailure::Other;
        QString reason;
        QString error;
        // Steps it committed before the one that failed: the file has changed.
        int stepsKept = 0;
        // Free space the upgrade needs, estimated; 0 when room was not the cause.
        qint64 spaceNeeded = 0;
    };
    // Called before store() is first used: the store then refuses the file
    // for that reason instead of running the steps again on the GUI thread.
    static void setUpgradeFailure(UpgradeFailure failure);
    static std::optional<UpgradeFailure> upgradeFailure();
    static ModelContext &context() { return store().mainContext(); }
};

} // namespace brisolt
