#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace brisolt {

// Whether the screenshots of the watched folder are within reach. A folder
// can be at its path and still not be the one that was watched: a drive that
// is not mounted leaves its mount point behind, empty, on the file system
// below, and what is written there meanwhile lands on that file system, not
// on the drive. Upkeep that judges rows by their files must hold off then, or
// it takes a library whose drive is away for a library of deleted files.
struct FolderReach {
    enum class State {
        Reachable,
        Missing,         // nothing (or no folder) at the path
        OtherFileSystem, // not on the file system it was watched on, and none of its screenshots there
        Emptied,         // no image file left while the library holds screenshots from it
    };
    State state = State::Reachable;
    std::optional<quint64> device; // of the folder as it is now

    bool reachable() const { return state == State::Reachable; }
    // For the log.
    static QString stateText(State state);

    // The file system a path is on (its device number), none when it cannot be read.
    using DeviceOf = std::function<std::optional<quint64>(const QString &path)>;
    static std::optional<quint64> deviceOf(const QString &path);

    // Judges `folder`, last watched on the file system `remembered` (none:
    // not known yet), by the rows of `library`. Device numbers of some file
    // systems change when they are mounted again (a drive plugged in
    // elsewhere, subvolumes, network shares): a folder on another device
    // that holds the library's own files is the same folder, renumbered.
    static FolderReach judge(const QString &folder, std::optional<quint64> remembered, const DeviceOf &deviceOf,
                             const QSqlDatabase &library);

    // Up to `limit` stored file paths inside `folder`, read from the saved rows.
    static QStringList storedFilesIn(const QSqlDatabase &library, const QString &folder, int limit);
    // Whether the folder holds a file the watcher would take in.
    static bool holdsImageFile(const QString &folder);
};

} // namespace brisolt
