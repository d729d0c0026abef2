#pragma once

#include "app/CapsuleTaxonomy.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace brisolt {

// The decisions of one grid tile: its frame ratio, its hover menu and its tag
// strip. The tile view only draws what these say.
namespace ThumbnailTile {

struct Frame {
    double ratio = 4.0 / 3.0; // width / height of the tile
    bool clamped = false;     // the image is fitted into bands of "Surface"
};

// Width / height of the pixel size, 4:3 when unknown or degenerate.
double aspectRatio(std::optional<qint64> pixelWidth, std::optional<qint64> pixelHeight);
// Very wide shots get 4:3 and very tall ones 9:16; both bounds are exclusive.
Frame frame(double aspectRatio);

// The hover bar's move menu, in order. Each entry is a map with "type"
// ("action", "divider" or "section"), "title" (for menus: "&" doubled), and for
// actions "action" ("inbox", "capsule" or "folder") and "id" (upper-case UUID).
QVariantList moveMenu(bool isFiled, const QList<Capsule> &capsules, const QList<Folder> &folders);

// The first five tags, and "+N" for the rest ("" when there are five or fewer).
QStringList shownTags(const QStringList &tags);
QString moreTagsText(const QStringList &tags);

// A name as a menu title: "&" would otherwise mark a mnemonic.
QString menuTitle(const QString &name);

} // namespace ThumbnailTile
} // namespace brisolt
