/*
 * Holds the helpers behind a thumbnail tile: an aspect ratio with a 4:3 default, a frame ratio
 * that replaces extreme shapes, and menu titles with escaped ampersands. It also builds the move
 * menu as a list of maps for the view and splits tags into five shown plus a "+N" count.
 */
#include "library/ThumbnailTile.h"

#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace brisolt::ThumbnailTile {

double aspectRatio(std::optional<qint64> pixelWidth, std::optional<qint64> pixelHeight)
{
    // A missing, zero or negative dimension falls back to 4:3.
    if (pixelWidth && pixelHeight && *pixelWidth > 0 && *pixelHeight > 0)
        return double(*pixelWidth) / double(*pixelHeight);
    return 4.0 / 3.0;
}

Frame frame(double r)
{
    // Very wide shots get 4:3 and very tall ones 0.5625, with the flag set. For example, 2.5 gives
    // {4/3, true} and 1.0 gives {1.0, false}.
    if (r > 1.7)
        return {4.0 / 3.0, true};
    if (r < 0.35)
        return {0.5625, true};
    return {r, false};
}

QString menuTitle(const QString &name)
{
    QString t = name;
    // Menus treat '&' as a mnemonic marker; doubling it shows a literal ampersand, so "R&D"
    // becomes "R&&D".
    return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace {
QVariantMap entry(const QString &type, const QString &title, const QString &action = {}, const QString &id = {})
{
    // Every entry carries all four keys, with empty strings where unused, so the view reads them
    // the same way.
    return {
        {QStringLiteral("type"), type}, {QStringLiteral("title"), title}, {QStringLiteral("action"), action}, {QStringLiteral("id"), id}};
}
} // namespace

QVariantList moveMenu(bool isFiled, const QList<Capsule> &capsules, const QList<Folder> &folders)
{
    QVariantList menu;
    // "Needs screening" is offered only for a filed shot, followed by a divider.
    if (isFiled) {
        menu.append(
            entry(QStringLiteral("action"), QCoreApplication::translate("ThumbnailView", "Needs screening"), QStringLiteral("inbox")));
        menu.append(entry(QStringLiteral("divider"), {}));
    }
    // A section with no capsules or folders is left out, heading included.
    if (!capsules.isEmpty()) {
        menu.append(entry(QStringLiteral("section"), QCoreApplication::translate("ThumbnailView", "Capsules")));
        for (const Capsule &c : capsules)
            menu.append(entry(QStringLiteral("action"), menuTitle(c.name), QStringLiteral("capsule"), uuidString(c.id)));
    }
    if (!folders.isEmpty()) {
        menu.append(entry(QStringLiteral("section"), QCoreApplication::translate("ThumbnailView", "Folders")));
        for (const Folder &f : folders)
            menu.append(entry(QStringLiteral("action"), menuTitle(f.name), QStringLiteral("folder"), uuidString(f.id)));
    }
    return menu;
}

QStringList shownTags(const QStringList &tags)
{
    // mid returns the whole list when it has fewer than five tags.
    return tags.mid(0, 5);
}

QString moreTagsText(const QStringList &tags)
{
    if (tags.size() <= 5)
        return {};
    // For example, 8 tags give "+3"; 5 or fewer give an empty string.
    return QStringLiteral("+%1").arg(tags.size() - 5);
}

} // namespace brisolt::ThumbnailTile
