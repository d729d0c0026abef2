#pragma once

#include "library/LibraryQuery.h"

#include <QObject>
#include <QString>
#include <functional>

namespace brisolt {

class LibraryReader;

// How many screenshots the library holds, in all, under a filter and in each
// place, counted off the GUI thread on the library reader's interactive
// lane: a count walks an index of every row, which at the sizes libraries
// reach costs more than a frame. The figures of one answer come from the same
// snapshot of the file. The grid's pages of tiles are read the same way.
// Requests are answered one after another, in order.
class LibraryCounter : public QObject {
    Q_OBJECT

public:
    struct Counts {
        int total = 0;
        int filtered = 0;
        bool scopeHasAny = false;
    };

    explicit LibraryCounter(LibraryReader &reader, QObject *parent = nullptr);
    ~LibraryCounter() override;

    // The program's, over Library::store().
    static LibraryCounter &shared();

    // Counts the library and the shots of `filter`, and looks whether `scope`
    // holds any; the answer comes through counted() with the returned ticket,
    // once, also when the count failed.
    quint64 count(const LibraryQuery::Filter &filter, const LibraryQuery::Filter &scope);
    // Groups the library by place; the answer comes through placementsCounted().
    quint64 countPlacements();
    // Up to `limit` tiles of `filter`, newest first, after `after` when given;
    // the answer comes through tilesRead().
    quint64 readPage(const LibraryQuery::Filter &filter, int limit, std::optional<LibraryQuery::After> after = {});
    // The tiles of these screenshots, in the order given (rows gone are
    // skipped); the answer comes through tilesRead().
    quint64 readTiles(const QList<QUuid> &ids);
    // Blocks until every request posted so far has been answered (tests).
    void waitForIdle();

Q_SIGNALS:
    // `ok` false: the file could not be read; the counts are then 0.
    void counted(quint64 ticket, bool ok, const brisolt::LibraryCounter::Counts &counts);
    void placementsCounted(quint64 ticket, bool ok, const QList<brisolt::LibraryQuery::PlacementCount> &counts);
    void tilesRead(quint64 ticket, bool ok, const QList<brisolt::LibraryQuery::Tile> &tiles);

private:
    // Runs `read` on the worker and hands its result to `answer` here.
    template<typename Result>
    quint64 post(std::function<Result(QSqlDatabase &)> read, std::function<void(quint64, const Result &)> answer);
    quint64 postTiles(std::function<std::optional<QList<LibraryQuery::Tile>>(QSqlDatabase &)> read);

    LibraryReader &m_reader;
    quint64 m_nextTicket = 0;
};

} // namespace brisolt
