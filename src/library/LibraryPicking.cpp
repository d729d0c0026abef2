#include "library/LibraryPicking.h"

#include "app/PreferencesService.h"
#include "library/LibraryActions.h"
#include "library/LibraryTelemetry.h"
#include "library/ThumbnailTile.h"
#include "platform/LibraryReader.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

#include <QCoroFuture>
#include <QPointer>
#include <QSqlDatabase>

namespace brisolt {

namespace {

// Read on the library reader's interactive lane: a selection can hold the whole library.
template<typename Result, typename Read>
QFuture<std::optional<Result>> readOffThread(LibraryReader &reader, Read read)
{
    return reader.read(LibraryReader::Lane::Interactive, [read = std::move(read)](QSqlDatabase &db) -> std::optional<Result> {
        if (!db.isOpen())
            return std::nullopt;
        return read(db);
    });
}

// The keys of the rows of `filter` among `ids`, newest first.
QFuture<std::optional<QList<qint64>>> keysOffThread(LibraryReader &reader, LibraryQuery::Filter filter, QList<QUuid> ids)
{
    return readOffThread<QList<qint64>>(reader, [filter, ids](QSqlDatabase &db) { return LibraryQuery::keysAmong(db, filter, ids); });
}

LibraryPicking::IdsRead idsOffThread(LibraryReader &reader, LibraryQuery::Filter filter)
{
    return readOffThread<LibraryPicking::ListedIds>(reader, [filter](QSqlDatabase &db) -> std::optional<LibraryPicking::ListedIds> {
        std::optional<QList<QUuid>> ids = LibraryQuery::ids(db, filter);
        if (!ids)
            return std::nullopt;
        QSet<QUuid> set(ids->cbegin(), ids->cend());
        return LibraryPicking::ListedIds{std::move(*ids), std::move(set)};
    });
}

// Plain functions, not lambdas made in a coroutine.
void deleteKeys(LibraryActions &actions, const QList<qint64> &keys)
{
    actions.bulkDelete(keys);
}

LibraryPicking::BulkCall moveIntoFolder(std::optional<Folder> folder)
{
    return [folder](LibraryActions &actions, const QList<qint64> &keys) { actions.bulkMove(keys, folder); };
}

LibraryPicking::BulkCall moveIntoCapsule(Capsule capsule)
{
    return [capsule](LibraryActions &actions, const QList<qint64> &keys) { actions.bulkMove(keys, capsule); };
}

} // namespace

LibraryPicking::LibraryPicking(Grid &grid, ModelContext &context, PreferencesService &prefs, LibraryActions &actions,
                               LibraryTelemetry &telemetry, QObject *parent)
    : QObject(parent)
    , m_grid(grid)
    , m_context(context)
    , m_prefs(prefs)
    , m_actions(actions)
    , m_telemetry(telemetry)
{
    connect(&m_prefs, &PreferencesService::capsulesChanged, this, &LibraryPicking::bulkMenuChanged);
    connect(&m_prefs, &PreferencesService::foldersChanged, this, &LibraryPicking::bulkMenuChanged);
}

GridSelection::Tap LibraryPicking::tap(const QUuid &id, bool shift, bool command)
{
    m_selectingAll.reset(); // a later click wins over a select all still reading
    const bool modeBefore = isSelectionMode();
    const qsizetype before = m_picked.count();
    // Ranges run over the tiles on the pages shown, in the grid's order.
    const QList<QUuid> visible = m_grid.visibleIDs();
    const GridSelection::Tap tapped = m_picked.tap(id, shift, command, visible);
    if (tapped == GridSelection::Tap::Changed) {
        // Every shot a click adds or removes is on the pages shown, so the
        // listed ones change by as much, unless the clicked one is not there.
        const bool shown = visible.contains(id);
        pickedChanged(modeBefore, shown ? std::optional<int>(int(m_picked.count() - before)) : std::nullopt);
    }
    return tapped;
}

void LibraryPicking::toggleSelection(const QString &shotID)
{
    const auto id = parseUuid(shotID);
    if (!id)
        return;
    m_selectingAll.reset();
    const bool modeBefore = isSelectionMode();
    m_picked.toggle(*id);
    const bool shown = m_grid.visibleIDs().contains(*id);
    pickedChanged(modeBefore, shown ? std::optional<int>(m_picked.contains(*id) ? 1 : -1) : std::nullopt);
}

bool LibraryPicking::isSelected(const QString &shotID) const
{
    const auto id = parseUuid(shotID);
    return id && m_picked.contains(*id);
}

void LibraryPicking::pickedChanged(bool modeBefore, std::optional<int> listedDelta)
{
    if (listedDelta && m_listedKnown && (*listedDelta == 0 || m_grid.visibleIsCurrent())) {
        ++m_listedTicket; // a count under way was of the selection before
        setListed(m_listed + *listedDelta);
    } else {
        recount(false);
    }
    Q_EMIT selectedIDsChanged();
    if (modeBefore != isSelectionMode())
        Q_EMIT selectionModeChanged();
}

void LibraryPicking::listChanged()
{
    // A save or a new list: while it is counted, what was counted stays
    // only if the shots listed are the same list's.
    recount(m_grid.visibleIsCurrent());
}

void LibraryPicking::recount(bool keepShown)
{
    const quint64 ticket = ++m_listedTicket;
    if (m_picked.isEmpty() && !m_selectingAll) {
        setListed(0);
        return;
    }
    if (const std::optional<QList<QUuid>> ranked = m_grid.rankedIDs(); ranked && !m_selectingAll) {
        // The search's result is the list, in memory already.
        int listed = 0;
        for (const QUuid &id : *ranked)
            listed += m_picked.contains(id) ? 1 : 0;
        setListed(listed);
        return;
    }
    if (!keepShown)
        setListed(std::nullopt);
    readListed(ticket);
}

QCoro::Task<> LibraryPicking::readListed(quint64 ticket)
{
    const QPointer<LibraryPicking> self(this);
    // The same read as a bulk action's, so the count is what it acts on.
    auto reading = selectedKeys();
    const QList<qint64> keys = co_await reading;
    if (!self || ticket != m_listedTicket)
        co_return;
    setListed(int(keys.size()));
}

void LibraryPicking::setListed(std::optional<int> count)
{
    const bool known = count.has_value();
    const int listed = count.value_or(m_listed);
    if (known == m_listedKnown && listed == m_listed)
        return;
    m_listedKnown = known;
    m_listed = listed;
    Q_EMIT listedSelectedChanged();
    // Move is offered only with a listed selected shot.
    Q_EMIT bulkMenuChanged();
}

void LibraryPicking::selectAll()
{
    const std::optional<QList<QUuid>> ranked = m_grid.rankedIDs();
    if (ranked || m_grid.isSearching()) {
        // The list is in memory already; a first search the service has not
        // answered yet still shows the list before it.
        const bool modeBefore = isSelectionMode();
        m_picked.selectAll(ranked ? *ranked : m_grid.visibleIDs());
        pickedChanged(modeBefore);
        return;
    }
    // Every id of the library can be listed: they are read off the GUI thread.
    const quint64 ticket = ++m_selectAllTicket;
    const LibraryQuery::Filter filter = m_grid.listFilter();
    m_selectingAll = idsOffThread(m_context.reader(), filter);
    ++m_listedTicket;
    setListed(std::nullopt);
    finishSelectAll(*m_selectingAll, ticket, filter);
}

QCoro::Task<> LibraryPicking::finishSelectAll(IdsRead reading, quint64 ticket, LibraryQuery::Filter filter)
{
    const QPointer<LibraryPicking> self(this);
    std::optional<ListedIds> ids = co_await reading;
    if (!self || ticket != m_selectAllTicket || !m_selectingAll)
        co_return;
    m_selectingAll.reset();
    const bool modeBefore = isSelectionMode();
    if (ids)
        m_picked.selectAll(std::move(ids->set), ids->order.isEmpty() ? std::nullopt : std::optional<QUuid>(ids->order.last()));
    else
        m_picked.selectAll(QList<QUuid>());
    // Exactly the list, read just now, unless the grid lists another by now.
    const bool sameList = filter == m_grid.listFilter() && !m_grid.isSearching();
    if (sameList) {
        ++m_listedTicket;
        setListed(int(m_picked.count()));
    }
    pickedChanged(modeBefore, sameList ? std::optional<int>(0) : std::nullopt);
}

void LibraryPicking::clearSelection()
{
    // A select all still reading is dropped with the rest.
    m_selectingAll.reset();
    if (m_picked.isEmpty() && !m_picked.anchor())
        return;
    const bool modeBefore = isSelectionMode();
    m_picked.clear();
    pickedChanged(modeBefore);
}

QString LibraryPicking::selectedCountText() const
{
    return tr("%1 selected").arg(m_picked.count());
}

QString LibraryPicking::bulkDeleteTitle() const
{
    const int n = std::max(0, m_listed);
    return n == 1 ? tr("Delete 1 screenshot?") : tr("Delete %1 screenshots?").arg(n);
}

QString LibraryPicking::bulkMoveTitle() const
{
    const int n = std::max(0, m_listed);
    return n == 1 ? tr("Move 1 screenshot") : tr("Move %1 screenshots").arg(n);
}

QString LibraryPicking::bulkDeleteButtonTitle() const
{
    return tr("Delete %1").arg(std::max(0, m_listed));
}

void LibraryPicking::setConfirmingBulkDelete(bool confirming)
{
    if (confirming == m_confirmingBulkDelete)
        return;
    m_confirmingBulkDelete = confirming;
    Q_EMIT confirmingBulkDeleteChanged();
}

void LibraryPicking::requestBulkDelete()
{
    if (!m_picked.isEmpty() && bulkDeleteEnabled())
        setConfirmingBulkDelete(true);
}

QCoro::Task<QList<qint64>> LibraryPicking::selectedKeys()
{
    const std::optional<QList<QUuid>> ranked = m_grid.rankedIDs();
    QList<QUuid> ids;
    const LibraryQuery::Filter filter = m_grid.listFilter();
    if (m_selectingAll) {
        // A select all whose ids are still being read selects them all.
        IdsRead pending = *m_selectingAll;
        const std::optional<ListedIds> listed = co_await pending;
        if (listed)
            ids = listed->order;
    } else if (ranked) {
        for (const QUuid &id : *ranked)
            if (m_picked.contains(id))
                ids.append(id);
    } else {
        ids = QList<QUuid>(m_picked.ids().cbegin(), m_picked.ids().cend());
    }
    if (ids.isEmpty())
        co_return QList<qint64>();
    auto reading = keysOffThread(m_context.reader(), filter, ids);
    const std::optional<QList<qint64>> keys = co_await reading;
    co_return keys.value_or(QList<qint64>());
}

QCoro::Task<> LibraryPicking::bulk(BulkActionKind kind, BulkCall call)
{
    // Selected shots the grid does not list (another sidebar row, a narrower
    // search) are left alone, and not counted.
    const QPointer<LibraryPicking> self(this);
    // Started before the selection is cleared: it reads what is selected now.
    auto reading = selectedKeys();
    clearSelection();
    const QList<qint64> keys = co_await reading;
    if (!self)
        co_return;
    const BulkCountBucket bucket = bulkCountBucket(keys.size());
    if (m_actions.hasPipeline())
        call(m_actions, keys);
    m_telemetry.bulkAction(kind, bucket);
    if (bucket == BulkCountBucket::ElevenToFifty || bucket == BulkCountBucket::FiftyOnePlus)
        m_telemetry.forceStatsSnapshot();
}

void LibraryPicking::confirmBulkDelete()
{
    setConfirmingBulkDelete(false);
    bulk(BulkActionKind::Delete, &deleteKeys);
}

void LibraryPicking::bulkMoveToCapsule(const QString &capsuleID)
{
    const auto id = parseUuid(capsuleID);
    const auto capsule = id ? m_prefs.capsule(*id) : std::nullopt;
    if (!capsule)
        return;
    bulk(BulkActionKind::MoveCapsule, moveIntoCapsule(*capsule));
}

void LibraryPicking::bulkMoveToFolder(const QString &folderID)
{
    const auto id = parseUuid(folderID);
    const auto folder = id ? m_prefs.folder(*id) : std::nullopt;
    if (!folder)
        return;
    bulk(BulkActionKind::MoveFolder, moveIntoFolder(folder));
}

void LibraryPicking::bulkSendToInbox()
{
    bulk(BulkActionKind::RouteToInbox, moveIntoFolder(std::nullopt));
}

QVariantList LibraryPicking::bulkMenu() const
{
    QVariantList menu = ThumbnailTile::moveMenu(false, m_prefs.capsules(), m_prefs.folders());
    menu.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("divider")}, {QStringLiteral("title"), QString()}});
    menu.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("action")},
                            {QStringLiteral("title"), tr("Send to Needs Screening")},
                            {QStringLiteral("action"), QStringLiteral("inbox")},
                            {QStringLiteral("id"), QString()}});
    return menu;
}

bool LibraryPicking::bulkMoveEnabled() const
{
    return (!m_prefs.capsules().isEmpty() || !m_prefs.folders().isEmpty()) && listedSelectedCount() > 0;
}

} // namespace brisolt
