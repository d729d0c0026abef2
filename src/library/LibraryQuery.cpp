#include "library/LibraryQuery.h"

#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "platform/FieldValue.h"
#include "platform/Uuid.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <functional>

namespace brisolt::LibraryQuery {

namespace {

const QString tileColumns = QStringLiteral(R"(pk, "id", "fileURL", "capturedAt", "pixelWidth", "pixelHeight", "autoTags")");

const FieldSpec &field(const char *name)
{
    const EntitySchema &e = Screenshot::entitySchema();
    return e.fields[e.indexOf(QString::fromLatin1(name))];
}

// Names compare by canonical equivalence; the store keeps them as they were
// written, so a name matches in its given, composed or decomposed form.
Filter nameIs(Filter f, const char *column, const QString &name)
{
    f.where += QStringLiteral(R"( AND "%1" IN (?, ?, ?))").arg(QLatin1String(column));
    f.binds << name << name.normalized(QString::NormalizationForm_C) << name.normalized(QString::NormalizationForm_D);
    return f;
}

QString marks(qsizetype n)
{
    QString s;
    for (qsizetype i = 0; i < n; ++i)
        s += i ? QStringLiteral(",?") : QStringLiteral("?");
    return s;
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &binds)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (const QVariant &b : binds)
        q.addBindValue(b);
    return q.exec();
}

// The WHERE of a query in date order. A filter that says so has its rows
// picked in a subquery first and only then ordered: left to itself, the
// planner walks the date index of the whole library to find a few rows. A
// count reads the filter as it is, from the index alone.
QString orderedWhere(const Filter &filter)
{
    return filter.pickBeforeOrdering ? QStringLiteral(R"(pk IN (SELECT pk FROM "Screenshot" WHERE %1))").arg(filter.where) : filter.where;
}

Tile tileFrom(const QSqlQuery &q)
{
    Tile t;
    t.pk = q.value(0).toLongLong();
    t.id = FieldValue::fromStorage(field("id"), q.value(1)).toUuid();
    t.fileURL = FieldValue::fromStorage(field("fileURL"), q.value(2)).toUrl();
    t.capturedAt = q.value(3).toDouble();
    t.pixelWidth = q.value(4).toLongLong();
    t.pixelHeight = q.value(5).toLongLong();
    t.autoTags = FieldValue::fromStorage(field("autoTags"), q.value(6)).toStringList();
    return t;
}

// The stored ids in their stored order, each once.
QStringList storedIds(const QList<QUuid> &ids)
{
    QStringList stored;
    for (const QUuid &id : ids)
        stored << uuidString(id);
    std::sort(stored.begin(), stored.end());
    stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
    return stored;
}

// Terms for a column that holds an id other than the `live` ones: the gaps
// between the live ids in stored order, each a range of the column's index,
// so the rare dead id is found without reading every row.
QStringList deadIdTerms(const char *column, const QStringList &live, QVariantList &binds)
{
    const QLatin1String c(column);
    if (live.isEmpty())
        return {QStringLiteral(R"("%1" IS NOT NULL)").arg(c)};
    QStringList terms{QStringLiteral(R"("%1" < ?)").arg(c)};
    binds << live.first();
    for (qsizetype i = 1; i < live.size(); ++i) {
        terms << QStringLiteral(R"(("%1" > ? AND "%1" < ?))").arg(c);
        binds << live[i - 1] << live[i];
    }
    terms << QStringLiteral(R"("%1" > ?)").arg(c);
    binds << live.last();
    return terms;
}

// The shots in no capsule and no folder that exists, found through the
// placement index.
Filter unfiled(const Places &existing)
{
    const QStringList capsules = storedIds(existing.capsules);
    const QStringList folders = storedIds(existing.folders);
    Filter f{QString(), {}};
    QStringList terms{QStringLiteral(R"(("capsuleID" IS NULL AND "folderID" IS NULL))")};
    terms << deadIdTerms("capsuleID", capsules, f.binds);
    for (const QString &t : deadIdTerms("folderID", folders, f.binds))
        terms << QStringLiteral(R"(("capsuleID" IS NULL AND %1))").arg(t);
    // A dead capsule beside a live folder is filed in that folder.
    QString folderIsDead = QStringLiteral("1");
    if (!folders.isEmpty()) {
        folderIsDead = QStringLiteral(R"(("folderID" IS NULL OR "folderID" NOT IN (%1)))").arg(marks(folders.size()));
        for (const QString &id : folders)
            f.binds << id;
    }
    f.where = QStringLiteral(R"((%1) AND %2)").arg(terms.join(QStringLiteral(" OR ")), folderIsDead);
    f.pickBeforeOrdering = true;
    return f;
}

} // namespace

Places existingPlaces(const PreferencesService &prefs)
{
    Places places;
    for (const Capsule &c : prefs.capsules())
        places.capsules.append(c.id);
    for (const Folder &f : prefs.folders())
        places.folders.append(f.id);
    return places;
}

Filter forSelection(const SidebarSelection &selection, const Places &existing)
{
    using Kind = SidebarSelection::Kind;
    const QString id = uuidString(selection.id());
    switch (selection.kind()) {
    case Kind::All: return {};
    case Kind::Settings: return {QStringLiteral("0"), {}};
    case Kind::Inbox: return unfiled(existing);
    case Kind::Capsule: return {QStringLiteral(R"("capsuleID" = ?)"), {id}};
    case Kind::CapsuleGroup: return nameIs({QStringLiteral(R"("capsuleID" = ?)"), {id}}, "groupName", selection.groupName());
    case Kind::CapsuleItem:
        return nameIs(nameIs({QStringLiteral(R"("capsuleID" = ?)"), {id}}, "groupName", selection.groupName()), "itemName",
                      selection.itemName());
    case Kind::Folder: return {QStringLiteral(R"("folderID" = ?)"), {id}};
    }
    return {QStringLiteral("0"), {}};
}

std::optional<int> count(QSqlDatabase db, const Filter &filter)
{
    QSqlQuery q(db);
    if (!run(q, QStringLiteral(R"(SELECT COUNT(*) FROM "Screenshot" WHERE %1)").arg(filter.where), filter.binds) || !q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

std::optional<bool> any(QSqlDatabase db, const Filter &filter)
{
    QSqlQuery q(db);
    if (!run(q, QStringLiteral(R"(SELECT EXISTS (SELECT 1 FROM "Screenshot" WHERE %1))").arg(filter.where), filter.binds) || !q.next())
        return std::nullopt;
    return q.value(0).toBool();
}

std::optional<QList<PlacementCount>> placementCounts(QSqlDatabase db)
{
    // Grouped on the indexed placement columns: one pass inside SQLite, and no
    // row reaches the program.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(R"(SELECT "capsuleID", "folderID", "groupName", "itemName", COUNT(*) FROM "Screenshot")"
                               R"( GROUP BY "capsuleID", "folderID", "groupName", "itemName")")))
        return std::nullopt;
    auto optionalText = [](const QVariant &v) { return v.isNull() ? std::nullopt : std::optional<QString>(v.toString()); };
    auto optionalId = [](const QVariant &v) { return v.isNull() ? std::nullopt : parseUuid(v.toString()); };
    QList<PlacementCount> counts;
    while (q.next())
        counts.append(
            {optionalId(q.value(0)), optionalId(q.value(1)), optionalText(q.value(2)), optionalText(q.value(3)), q.value(4).toInt()});
    return counts;
}

std::optional<QList<Tile>> page(QSqlDatabase db, const Filter &filter, int limit, std::optional<After> after)
{
    QString where = orderedWhere(filter);
    QVariantList binds = filter.binds;
    if (after) {
        where = QStringLiteral(R"((%1) AND ("capturedAt" < ? OR ("capturedAt" = ? AND pk < ?)))").arg(where);
        binds << after->capturedAt << after->capturedAt << after->pk;
    }
    binds << limit;
    QSqlQuery q(db);
    if (!run(q,
             QStringLiteral(R"(SELECT %1 FROM "Screenshot" WHERE %2 ORDER BY "capturedAt" DESC, pk DESC LIMIT ?)").arg(tileColumns, where),
             binds))
        return std::nullopt;
    QList<Tile> tiles;
    while (q.next())
        tiles.append(tileFrom(q));
    return tiles;
}

std::optional<QList<QUuid>> ids(QSqlDatabase db, const Filter &filter)
{
    QSqlQuery q(db);
    if (!run(q, QStringLiteral(R"(SELECT "id" FROM "Screenshot" WHERE %1 ORDER BY "capturedAt" DESC, pk DESC)").arg(orderedWhere(filter)),
             filter.binds))
        return std::nullopt;
    QList<QUuid> found;
    while (q.next())
        found.append(FieldValue::fromStorage(field("id"), q.value(0)).toUuid());
    return found;
}

std::optional<QList<Tile>> tiles(QSqlDatabase db, const QList<QUuid> &ids)
{
    QHash<QUuid, Tile> byId;
    constexpr qsizetype chunk = 500;
    for (qsizetype from = 0; from < ids.size(); from += chunk) {
        const QList<QUuid> part = ids.mid(from, chunk);
        QVariantList binds;
        for (const QUuid &id : part)
            binds << uuidString(id);
        QSqlQuery q(db);
        if (!run(q, QStringLiteral(R"(SELECT %1 FROM "Screenshot" WHERE "id" IN (%2))").arg(tileColumns, marks(part.size())), binds))
            return std::nullopt;
        while (q.next()) {
            Tile t = tileFrom(q);
            byId.insert(t.id, t);
        }
    }
    QList<Tile> ordered;
    ordered.reserve(ids.size());
    for (const QUuid &id : ids) {
        if (const auto it = byId.constFind(id); it != byId.cend())
            ordered.append(*it);
    }
    return ordered;
}

std::optional<QList<qint64>> keysAmong(QSqlDatabase db, const Filter &filter, const QList<QUuid> &ids)
{
    // Only the key is read: over the whole library the id's index answers
    // alone, without reading a row.
    QList<qint64> keys;
    constexpr qsizetype chunk = 500;
    for (qsizetype from = 0; from < ids.size(); from += chunk) {
        const QList<QUuid> part = ids.mid(from, chunk);
        QVariantList binds = filter.binds;
        for (const QUuid &id : part)
            binds << uuidString(id);
        QSqlQuery q(db);
        if (!run(q, QStringLiteral(R"(SELECT pk FROM "Screenshot" WHERE (%1) AND "id" IN (%2))").arg(filter.where, marks(part.size())),
                 binds))
            return std::nullopt;
        while (q.next())
            keys.append(q.value(0).toLongLong());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace brisolt::LibraryQuery
