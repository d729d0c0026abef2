#pragma once

#include "library/LibraryQuery.h"

#include <QObject>
#include <QString>
#include <QThread>

namespace brisolt {

class LibraryCounterWorker;

// How many screenshots the library holds, in all and under a filter, counted
// off the GUI thread through a read-only connection of its own: a count walks
// an index of every row, which at the sizes libraries reach costs more than a
// frame. Both counts of one answer come from the same snapshot of the file.
class LibraryCounter : public QObject {
    Q_OBJECT

public:
    explicit LibraryCounter(QString databasePath, QObject *parent = nullptr);
    ~LibraryCounter() override;

    // The program's, over Library::store().
    static LibraryCounter &shared();

    // Counts the library and the shots of `filter`; the answer comes through
    // counted() with the returned ticket, once, also when the count failed.
    quint64 count(const LibraryQuery::Filter &filter);
    // Blocks until every request posted so far has been answered (tests).
    void waitForIdle();

Q_SIGNALS:
    // `ok` false: the file could not be read; the counts are then 0.
    void counted(quint64 ticket, bool ok, int total, int filtered);

private:
    QThread m_thread;
    LibraryCounterWorker *m_worker = nullptr;
    quint64 m_nextTicket = 0;
};

} // namespace brisolt
