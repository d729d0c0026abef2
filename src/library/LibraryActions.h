#pragma once

#include "app/CapsuleTaxonomy.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace brisolt {

class Screenshot;

// What the library window asks of the capture pipeline and the folder watcher
// of its library service. The program installs the adapter over its service;
// until the window's service has a pipeline, hasPipeline() is false and the
// filing actions are not offered to it.
class LibraryActions {
public:
    virtual ~LibraryActions() = default;

    virtual bool hasPipeline() const = 0;
    // Into a capsule with analysis (started, not awaited), or to the inbox.
    virtual void assign(Screenshot *shot, const std::optional<Capsule> &capsule) = 0;
    // Routes into the capsule with analysis (out of any folder once the result
    // is stored), or without one sends to the inbox; then calls `done`, unless
    // `receiver` is gone by then. The work belongs to the pipeline and finishes
    // whatever becomes of the receiver. Without a pipeline, `done` comes at once.
    virtual void routeThen(Screenshot *shot, const std::optional<Capsule> &capsule, QObject *receiver, std::function<void()> done);
    // Into a folder, or to the inbox.
    virtual void move(Screenshot *shot, const std::optional<Folder> &folder) = 0;
    // The row and its file.
    virtual void remove(Screenshot *shot) = 0;
    // Many at once, by row key, started and left to run off the GUI thread:
    // deleted with their files a chunk per commit, so a delete cut short
    // leaves no file whose row is gone; moved a chunk per commit into a
    // folder (none: the inbox) or into a capsule without analysis. The store
    // says what changed once it is written.
    virtual void bulkDelete(const QList<qint64> &keys) = 0;
    virtual void bulkMove(const QList<qint64> &keys, const std::optional<Folder> &folder) = 0;
    virtual void bulkMove(const QList<qint64> &keys, const Capsule &capsule) = 0;
    virtual void stopWatching() = 0;
    virtual void startWatching() = 0;
    // The watched folder is there but out of reach (its drive not mounted),
    // or its watch ended with it.
    virtual bool isWatchedFolderUnavailable() const { return false; }
    // Calls `changed` (while `receiver` lives) whenever watching starts or
    // ends, as when the watched folder is deleted or its drive unmounted, and
    // whenever the folder goes out of reach or comes back.
    virtual void onWatchingChanged(QObject *receiver, std::function<void()> changed)
    {
        Q_UNUSED(receiver);
        Q_UNUSED(changed);
    }
    // Whether new files fail to be stored because the library's disk is full,
    // and `changed` (while `receiver` lives) each time that turns.
    virtual bool isStoreFull() const { return false; }
    virtual void onStoreFullChanged(QObject *receiver, std::function<void()> changed)
    {
        Q_UNUSED(receiver);
        Q_UNUSED(changed);
    }

    // The program's adapter; one that has no pipeline until one is installed.
    static LibraryActions &shared();
    static void setShared(LibraryActions *actions);
};

} // namespace brisolt
