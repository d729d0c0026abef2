#pragma once

#include <QFuture>
#include <QList>
#include <QSize>
#include <QString>

namespace brisolt {

// Goes through every screenshot row on a worker thread, over a read-only
// connection of its own to the library file, so upkeep that looks at each
// file never holds the GUI thread or fills the model context. The rows found
// are then changed through the context by the caller, on the GUI thread.
namespace LibraryScan {

struct Found {
    qint64 key = 0;
    QString path;
    QSize size; // readableSizes only
};

// Rows whose file is not there.
QFuture<QList<Found>> missingFiles(const QString &databasePath);
// Rows without a pixel width whose file's pixel size can be read.
QFuture<QList<Found>> readableSizes(const QString &databasePath);

} // namespace LibraryScan

} // namespace brisolt
