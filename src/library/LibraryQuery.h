#pragma once

#include "library/SidebarSelection.h"

#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantList>
#include <optional>

namespace brisolt {

class PreferencesService;

// What the grid reads of the store, straight from SQL and never through the
// model context, so paging through a large library holds only the tiles on
// the page, not every row with its text and embedding.
//
// Order everywhere is newest first: capturedAt descending, then the row key
// descending for shots taken in the same instant. Pages continue after the
// last tile shown (a keyset), so a page costs the same at row 50 and at 5,000.
namespace LibraryQuery {

// The columns a tile shows.
struct Tile {
    qint64 pk = 0;
    QUuid id;
    QUrl fileURL;
    double capturedAt = 0;
    qint64 pixelWidth = 0; // 0: not known yet
    qint64 pixelHeight = 0;
    QStringList autoTags;
    bool operator==(const Tile &) const = default;
};

// A WHERE clause with its bound values. Nothing of the user's reaches the SQL
// text itself.
struct Filter {
    QString where = QStringLiteral("1");
    QVariantList binds;
    // Rows are few and found by index: pick them before ordering by date.
    bool pickBeforeOrdering = false;
    bool operator==(const Filter &) const = default;
};

// The capsules and folders that exist. A shot filed under an id that is in
// neither list (its folder lost with settings that could not be saved, say)
// is unfiled: the inbox shows and counts it, so no shot is out of sight.
struct Places {
    QList<QUuid> capsules;
    QList<QUuid> folders;
    bool operator==(const Places &) const = default;
};
Places existingPlaces(const PreferencesService &prefs);

// The shots of a sidebar selection ("settings" shows none).
Filter forSelection(const SidebarSelection &selection, const Places &existing);

// Where a page continues: after this tile in the order above.
struct After {
    double capturedAt = 0;
    qint64 pk = 0;
};

std::optional<int> count(QSqlDatabase db, const Filter &filter);
std::optional<bool> any(QSqlDatabase db, const Filter &filter);

// How many shots share one place: a capsule, folder, group and item (each may be none).
struct PlacementCount {
    std::optional<QUuid> capsule;
    std::optional<QUuid> folder;
    std::optional<QString> group;
    std::optional<QString> item;
    int count = 0;
};
// Every place that holds shots, with how many.
std::optional<QList<PlacementCount>> placementCounts(QSqlDatabase db);
// Up to `limit` tiles of the filter, newest first, after `after` when given.
std::optional<QList<Tile>> page(QSqlDatabase db, const Filter &filter, int limit, std::optional<After> after = {});
// The ids of every shot of the filter, newest first: what "select all" takes
// without reading a tile.
std::optional<QList<QUuid>> ids(QSqlDatabase db, const Filter &filter);
// The tiles of these screenshots, in the order given; ids of rows gone are skipped.
std::optional<QList<Tile>> tiles(QSqlDatabase db, const QList<QUuid> &ids);
// The keys of the filter's shots that are among `ids`, in ascending order.
std::optional<QList<qint64>> keysAmong(QSqlDatabase db, const Filter &filter, const QList<QUuid> &ids);

} // namespace LibraryQuery

} // namespace brisolt
