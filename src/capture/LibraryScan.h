#pragma once

#include <QFuture>
#include <QList>
#include <QSize>
#include <QString>
#include <QUuid>
#include <optional>

namespace brisolt {

class LibraryReader;

// Goes through every screenshot row on the library reader's background lane,
// so upkeep that looks at each file never holds the GUI thread, fills the
// model context or keeps the sidebar's counts waiting. The rows found
// are then changed through the context by the caller, on the GUI thread.
namespace LibraryScan {

struct Found {
    qint64 key = 0;
    QString path;
    QSize stored; // the row's pixel size, when it has both
    QSize size;   // readableSizes and turnedSizes only
};

// Rows whose file is not there.
QFuture<QList<Found>> missingFiles(LibraryReader &reader);
// Rows without a pixel width whose file's pixel size can be read.
QFuture<QList<Found>> readableSizes(LibraryReader &reader);

// A once-only pass over the rows earlier versions stored (a row of the
// library's "LibraryUpkeep"), still to run over the keys after
// `doneThrough`, through `lastKey`. None when it is done, or the library
// could not be read.
struct PendingPass {
    qint64 doneThrough = 0;
    qint64 lastKey = 0;
};
QFuture<std::optional<PendingPass>> pendingPass(LibraryReader &reader, QString pass);

// One batch of the rows after `after`, through `lastKey`, of a JPEG, TIFF
// or HEIC file whose size as seen is the row's pixel size turned a quarter:
// stored by versions that did not turn it as the file's orientation says.
// Only their headers are read.
struct TurnedBatch {
    QList<Found> turned;
    qint64 lookedThrough = 0; // the batch looked at every row up to this key
    bool end = false;         // and none is left after it
    bool complete = false;    // false: cut short (the program quitting, the library unreadable), nothing found
};
QFuture<TurnedBatch> turnedSizes(LibraryReader &reader, qint64 after, qint64 lastKey);

// The keys of the rows filed in a capsule or folder (`column` is
// "capsuleID" or "folderID"), and of every row, for the writes by key of
// a delete or a reset. Read on the interactive lane, since the user waits
// for them; none when the library could not be read.
QFuture<std::optional<QList<qint64>>> keysFiledIn(LibraryReader &reader, QString column, QUuid id);
QFuture<std::optional<QList<qint64>>> everyKey(LibraryReader &reader);

} // namespace LibraryScan

} // namespace brisolt
