#include "library/LibraryViewModel.h"

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "design/DesignMetrics.h"
#include "library/DropInService.h"
#include "library/LibraryActions.h"
#include "library/LibraryBanners.h"
#include "library/LibraryCounter.h"
#include "library/LibrarySearchService.h"
#include "library/LibraryTelemetry.h"
#include "library/ThumbnailTile.h"
#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QTimer>
#include <utility>

namespace brisolt {

namespace {

std::optional<QUuid> idFrom(const QString &text)
{
    return parseUuid(text);
}

QString tr(const char *text)
{
    return QCoreApplication::translate("LibraryView", text);
}

} // namespace

// Tiles

LibraryTileModel::LibraryTileModel(LibraryViewModel &owner)
    : QAbstractListModel(&owner)
    , m_owner(owner)
{
}

int LibraryTileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_slots.size());
}

QVariant LibraryTileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_slots.size())
        return {};
    const Slot &s = m_slots[index.row()];
    switch (role) {
    case IdRole: return uuidString(s.tile.id);
    case FileURLRole: return s.tile.fileURL;
    case XRole: return s.frame.x();
    case YRole: return s.frame.y();
    case WidthRole: return s.frame.width();
    case HeightRole: return s.frame.height();
    case ClampedRole: return s.clamped;
    case SelectedRole: return s.selected;
    case TagsRole: return s.tile.autoTags;
    case IndexRole: return s.position;
    }
    return {};
}

QHash<int, QByteArray> LibraryTileModel::roleNames() const
{
    return {{IdRole, "shotID"},         {FileURLRole, "fileURL"}, {XRole, "tileX"},           {YRole, "tileY"},   {WidthRole, "tileWidth"},
            {HeightRole, "tileHeight"}, {ClampedRole, "clamped"}, {SelectedRole, "selected"}, {TagsRole, "tags"}, {IndexRole, "position"}};
}

QList<int> LibraryTileModel::shownPositions() const
{
    QList<int> positions;
    for (const Slot &s : m_slots)
        positions.append(s.position);
    return positions;
}

LibraryTileModel::Slot LibraryTileModel::slotFor(int position) const
{
    Slot s;
    s.position = position;
    s.tile = m_owner.m_visible[position];
    s.frame = m_owner.m_frames[position];
    s.clamped = m_owner.m_clamped[position];
    s.selected = m_owner.m_picking->contains(s.tile.id);
    return s;
}

void LibraryTileModel::show(const QList<int> &positions)
{
    // A tile keeps its slot while it stays near the viewport, wherever it moved.
    QHash<QUuid, int> wanted;
    for (int p : positions)
        wanted.insert(m_owner.m_visible[p].id, p);
    QList<int> free;
    for (int row = 0; row < m_slots.size(); ++row) {
        const auto it = wanted.constFind(m_slots[row].tile.id);
        if (it == wanted.cend()) {
            free.append(row);
            continue;
        }
        const Slot next = slotFor(*it);
        wanted.erase(it);
        if (!(next == m_slots[row])) {
            m_slots[row] = next;
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
    QList<int> arriving = wanted.values();
    std::sort(arriving.begin(), arriving.end());
    qsizetype next = 0;
    // Recycle: a slot whose tile left takes one that came in.
    for (int row : std::as_const(free)) {
        if (next == arriving.size())
            break;
        m_slots[row] = slotFor(arriving[next++]);
        Q_EMIT dataChanged(index(row), index(row));
    }
    if (next < arriving.size()) {
        const int first = int(m_slots.size());
        beginInsertRows({}, first, first + int(arriving.size() - next) - 1);
        while (next < arriving.size())
            m_slots.append(slotFor(arriving[next++]));
        endInsertRows();
        return;
    }
    // Slots left without a tile go, from the bottom so the rows above keep their numbers.
    for (qsizetype i = free.size() - 1; i >= 0; --i) {
        const int row = free[i];
        if (i < arriving.size())
            break;
        beginRemoveRows({}, row, row);
        m_slots.removeAt(row);
        endRemoveRows();
    }
}

void LibraryTileModel::refreshSelection()
{
    for (int row = 0; row < m_slots.size(); ++row) {
        const bool selected = m_owner.m_picking->contains(m_slots[row].tile.id);
        if (selected == m_slots[row].selected)
            continue;
        m_slots[row].selected = selected;
        Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    }
}

// View model

LibraryViewModel::LibraryViewModel(QObject *parent)
    : LibraryViewModel(Library::context(), PreferencesService::shared(), LibraryActions::shared(), LibraryTelemetry::shared(),
                       LibraryCounter::shared(), LibrarySearchService::shared(), {}, parent)
{
    // The sentence encoder and the index take a moment to load; have them ready before the first keystroke.
    LibrarySearchService::shared().prepare();
}

LibraryViewModel::LibraryViewModel(ModelContext &context, PreferencesService &prefs, LibraryActions &actions, LibraryTelemetry &telemetry,
                                   LibraryCounter &counter, LibrarySearchService &search, std::unique_ptr<ReportTimer> timer,
                                   QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_prefs(prefs)
    , m_actions(actions)
    , m_telemetry(telemetry)
    , m_counter(counter)
    , m_tiles(new LibraryTileModel(*this))
    , m_banners(new LibraryBanners(context, prefs, actions, this))
    , m_search(new LibrarySearchSession(*this, search, prefs, telemetry, std::move(timer), this))
    , m_picking(new LibraryPicking(*this, context, prefs, actions, telemetry, this))
    , m_dropIn(&DropInService::shared())
{
    connect(m_search, &LibrarySearchSession::resultChanged, this, &LibraryViewModel::searchAnswered);
    connect(m_picking, &LibraryPicking::selectedIDsChanged, m_tiles, &LibraryTileModel::refreshSelection);
    connect(m_picking, &LibraryPicking::selectionModeChanged, this, &LibraryViewModel::pickingModeChanged);
    connect(&m_context, &ModelContext::didSave, this, &LibraryViewModel::storeSaved);
    connect(&m_prefs, &PreferencesService::capsulesChanged, this, &LibraryViewModel::heroChanged);
    connect(&m_prefs, &PreferencesService::foldersChanged, this, &LibraryViewModel::heroChanged);
    // What "Needs screening" holds depends on which capsules and folders exist.
    connect(&m_prefs, &PreferencesService::capsulesChanged, this, &LibraryViewModel::placesChanged);
    connect(&m_prefs, &PreferencesService::foldersChanged, this, &LibraryViewModel::placesChanged);
    connect(&m_prefs, &PreferencesService::compactGridChanged, this, [this] {
        Q_EMIT densityChanged();
        relayout();
    });
    connect(&m_counter, &LibraryCounter::counted, this, &LibraryViewModel::counted);
    connect(&m_counter, &LibraryCounter::tilesRead, this, &LibraryViewModel::tilesRead);
    // Asked now, so the answers are on their way before the view first looks.
    ensureCounts();
    askPages();
    m_lastContent = mainContent();
}

LibraryViewModel::~LibraryViewModel() = default;

void LibraryViewModel::storeSaved(const ModelContext::Changes &changes)
{
    if (!changes.touches(Screenshot::entitySchema()))
        return;
    // The pipeline saves a shot several times while it analyses it; when only
    // text the grid neither shows nor filters by changed, there is nothing to redo.
    if (changes.inserted.isEmpty() && changes.deleted.isEmpty() && changes.keyed.isEmpty() && !isSearching()) {
        static const QList<int> shown{Screenshot::IdField,         Screenshot::FileURLField,   Screenshot::CapturedAtField,
                                      Screenshot::AutoTagsField,   Screenshot::CapsuleIDField, Screenshot::FolderIDField,
                                      Screenshot::GroupNameField,  Screenshot::ItemNameField,  Screenshot::PixelWidthField,
                                      Screenshot::PixelHeightField};
        const bool relevant = std::any_of(changes.updated.cbegin(), changes.updated.cend(), [&](const PersistentModel *row) {
            if (&row->entity() != &Screenshot::entitySchema())
                return false;
            const QVariantList before = changes.before.value(row);
            return std::any_of(shown.cbegin(), shown.cend(), [&](int f) { return before.value(f) != row->value(f); });
        });
        if (!relevant)
            return;
    }
    republish();
}

void LibraryViewModel::placesChanged()
{
    if (m_selection.kind() == SidebarSelection::Kind::Inbox)
        republish();
}

void LibraryViewModel::republish()
{
    m_countsStale = true;
    m_search->markStale();
    m_countDirty = true;
    if (m_publishQueued)
        return;
    // A burst of saves is one update of the grid.
    m_publishQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_publishQueued = false;
        publish();
    });
}

void LibraryViewModel::publish()
{
    relayout();
    listsUpdated();
    // A folder that went away shows once the grid next changes, even with no word from the watcher.
    Q_EMIT m_banners->changed();
    // What a bulk action would act on may have changed with the list.
    m_picking->listChanged();
}

void LibraryViewModel::listsUpdated()
{
    m_lastContent = mainContent();
    Q_EMIT listsChanged();
}

LibraryQuery::Filter LibraryViewModel::baseFilter() const
{
    // The whole library only when there is text as typed: spaces count.
    if (m_search->scope() == SearchScope::All && !m_search->text().isEmpty())
        return {};
    return filterFor(m_selection);
}

LibraryQuery::Filter LibraryViewModel::filterFor(const SidebarSelection &selection) const
{
    return LibraryQuery::forSelection(selection, LibraryQuery::existingPlaces(m_prefs));
}

void LibraryViewModel::ensureCounts()
{
    if (!m_countsStale)
        return;
    m_countsStale = false;
    if (!isSearching()) {
        m_ranked.reset();
        invalidatePages();
    } else if (std::optional<QList<QUuid>> found = m_search->result()) {
        m_ranked = std::move(found);
        invalidatePages();
    }
    // Else until the service answers, the grid keeps what it shows.
    askCounts();
    applyCounts();
}

LibraryQuery::Filter LibraryViewModel::countFilter() const
{
    return isSearching() ? LibraryQuery::Filter() : baseFilter();
}

void LibraryViewModel::askCounts()
{
    const LibraryQuery::Filter filter = countFilter();
    const LibraryQuery::Filter scope = filterFor(m_selection);
    if (m_counted && m_counted->filter == filter && m_counted->scope == scope && !m_countDirty)
        return;
    // One count at a time; the answer asks again if it is out of date by then.
    if (m_countTicket != 0)
        return;
    m_countDirty = false;
    m_countAsked = CountAnswer{filter, scope};
    m_countTicket = m_counter.count(filter, scope);
}

void LibraryViewModel::counted(quint64 ticket, bool ok, const LibraryCounter::Counts &counts)
{
    if (ticket != m_countTicket)
        return;
    m_countTicket = 0;
    if (!ok) {
        // Asked again at the next save or change of filter, not in a loop
        // against a file that cannot be read.
        return;
    }
    m_counted = m_countAsked;
    m_counted->total = counts.total;
    m_counted->filtered = counts.filtered;
    m_counted->scopeHasAny = counts.scopeHasAny;
    // Saves made meanwhile may or may not be in this answer: ask again rather
    // than guess; so does a filter chosen meanwhile.
    askCounts();
    applyCounts();
    listsUpdated();
}

void LibraryViewModel::applyCounts()
{
    // A save since the answer leaves it shown until the next one comes, as
    // with any count; a different filter's answer is not shown at all.
    m_total = m_counted ? m_counted->total : -1;
    m_storeEmpty = m_counted ? std::optional<bool>(m_counted->total == 0) : std::nullopt;
    m_scopeEmpty = m_counted && m_counted->scope == filterFor(m_selection) ? std::optional<bool>(!m_counted->scopeHasAny) : std::nullopt;
    if (isSearching()) {
        // The result's own size; while the first one is awaited, what was shown stays.
        if (m_ranked) {
            m_filteredCount = int(m_ranked->size());
            m_filteredEmpty = m_ranked->isEmpty();
        }
        return;
    }
    m_filteredCount = m_counted && m_counted->filter == baseFilter() ? m_counted->filtered : -1;
    m_filteredEmpty = m_filteredCount < 0 ? std::nullopt : std::optional<bool>(m_filteredCount == 0);
}

void LibraryViewModel::invalidatePages()
{
    m_pagesStale = true;
    ++m_pageGeneration;
    m_pageFailed = false;
}

int LibraryViewModel::wantedTiles() const
{
    // Bounded by the rows themselves, never by a count: the counter's may be
    // a save behind.
    return m_ranked ? std::min(m_visibleCount, int(m_ranked->size())) : m_visibleCount;
}

void LibraryViewModel::ensurePages()
{
    ensureCounts();
    askPages();
}

void LibraryViewModel::askPages()
{
    // A search's first answer is awaited: the tiles shown stay until it comes,
    // never the unsearched list in between.
    if (m_pageTicket != 0 || m_pageFailed || (isSearching() && !m_ranked))
        return;
    const int wanted = wantedTiles();
    PageAsk ask;
    ask.ranked = m_ranked.has_value();
    ask.generation = m_pageGeneration;
    if (m_pagesStale) {
        ask.limit = wanted;
    } else if (m_listRead < wanted && !m_listEnded) {
        // Only the pages loaded since: the list continues after the last tile shown.
        ask.from = m_listRead;
        ask.limit = wanted - m_listRead;
    } else {
        return;
    }
    if (ask.ranked) {
        ask.ids = m_ranked->mid(ask.from, ask.limit);
        m_pageTicket = m_counter.readTiles(ask.ids);
    } else {
        ask.filter = baseFilter();
        std::optional<LibraryQuery::After> after;
        if (ask.from > 0)
            after = LibraryQuery::After{m_visible.last().capturedAt, m_visible.last().pk};
        m_pageTicket = m_counter.readPage(ask.filter, ask.limit, after);
    }
    m_pageAsked = std::move(ask);
}

void LibraryViewModel::tilesRead(quint64 ticket, bool ok, const QList<LibraryQuery::Tile> &tiles)
{
    if (ticket != m_pageTicket)
        return;
    m_pageTicket = 0;
    const PageAsk ask = std::exchange(m_pageAsked, PageAsk());
    if (!ok) {
        // What is shown stays. Asked again at the next change, not in a loop
        // against a file that cannot be read.
        m_pageFailed = true;
        return;
    }
    // Tiles of another list than the grid's now are never shown.
    const bool sameList = ask.ranked ? m_ranked && m_ranked->mid(ask.from, ask.ids.size()) == ask.ids
                                     : !isSearching() && !m_ranked && ask.filter == baseFilter();
    const bool current = ask.generation == m_pageGeneration;
    if (sameList && ask.from == 0 && ask.limit <= wantedTiles()) {
        m_visible = tiles;
        // After a save since, the answer is still newer than what was shown:
        // shown, and read again.
        m_pagesStale = !current;
    } else if (sameList && current && !m_pagesStale && ask.from == m_listRead) {
        m_visible += tiles;
    } else {
        askPages();
        return;
    }
    m_visibleFilter = ask.ranked ? std::nullopt : std::optional<LibraryQuery::Filter>(ask.filter);
    m_listRead = ask.from + int(ask.ranked ? ask.ids.size() : tiles.size());
    m_listEnded = !ask.ranked && tiles.size() < ask.limit;
    askPages();
    relayout();
    listsUpdated();
}

void LibraryViewModel::searchAnswered()
{
    m_countsStale = true;
    publish();
}

const QList<LibraryQuery::Tile> &LibraryViewModel::visibleTiles()
{
    ensurePages();
    return m_visible;
}

QList<QUuid> LibraryViewModel::visibleIDs()
{
    QList<QUuid> ids;
    for (const LibraryQuery::Tile &t : visibleTiles())
        ids.append(t.id);
    return ids;
}

LibraryViewModel::MainContent LibraryViewModel::mainContent() const
{
    // Tiles read for the current list settle what a count has not answered
    // yet: the library, the list and (when it is the list) the selection hold
    // shots. Read off the GUI thread, the tiles shown count while the next
    // read of the same list is under way, so a read in flight changes nothing.
    const bool listed = !isSearching() && m_visibleFilter == baseFilter() && !m_visible.isEmpty();
    const std::optional<bool> storeEmpty = listed ? false : m_storeEmpty;
    const std::optional<bool> scopeEmpty = listed && baseFilter() == filterFor(m_selection) ? false : m_scopeEmpty;
    const std::optional<bool> filteredEmpty = listed ? false : m_filteredEmpty;
    if (!storeEmpty)
        return m_lastContent;
    if (*storeEmpty)
        return MainContent::EmptyStore;
    if (!scopeEmpty)
        return m_lastContent;
    if (*scopeEmpty)
        return MainContent::EmptySelection;
    if (!filteredEmpty)
        return m_lastContent;
    return *filteredEmpty ? MainContent::NoResults : MainContent::Grid;
}

int LibraryViewModel::visibleCount() const
{
    return std::min(m_visibleCount, filteredBound());
}

int LibraryViewModel::loadMoreCount() const
{
    if (filteredCount() < 0)
        return 0;
    return std::max(0, std::min(pageSize, filteredCount() - visibleCount()));
}

QString LibraryViewModel::loadMoreTitle() const
{
    return tr("Load %1 more").arg(loadMoreCount());
}

QString LibraryViewModel::loadMoreHelp() const
{
    const int n = loadMoreCount();
    return n == 1 ? tr("Load the next 1 screenshot") : tr("Load the next %1 screenshots").arg(n);
}

QString LibraryViewModel::footerText() const
{
    if (filteredCount() < 0)
        return QString();
    return tr("Showing %1 of %2").arg(visibleCount()).arg(filteredCount());
}

QString LibraryViewModel::emptyMessage() const
{
    using Kind = SidebarSelection::Kind;
    switch (m_selection.kind()) {
    case Kind::Capsule:
    case Kind::CapsuleGroup:
    case Kind::CapsuleItem: return tr("Try another category in the sidebar, or clear the filter.");
    case Kind::Folder: return tr("Drop a screenshot here from the capture HUD or drag one in.");
    case Kind::All: return tr("Nothing here yet.");
    case Kind::Inbox: return tr("Routed shots live in their capsules.");
    case Kind::Settings: return {};
    }
    return {};
}

int LibraryViewModel::heroContext() const
{
    using Kind = SidebarSelection::Kind;
    return m_selection.kind() == Kind::All || m_selection.kind() == Kind::Settings ? DesignMetrics::Home : DesignMetrics::Section;
}

QString LibraryViewModel::heroName() const
{
    if (m_selection.kind() == SidebarSelection::Kind::Inbox)
        return tr("Needs screening");
    return selectionName(m_selection, m_prefs);
}

QString selectionName(const SidebarSelection &selection, const PreferencesService &prefs)
{
    using Kind = SidebarSelection::Kind;
    switch (selection.kind()) {
    case Kind::Capsule:
        if (const auto c = prefs.capsule(selection.id()))
            return c->name;
        return tr("Capsule");
    case Kind::CapsuleGroup: return selection.groupName();
    case Kind::CapsuleItem: return selection.itemName();
    case Kind::Folder:
        if (const auto f = prefs.folder(selection.id()))
            return f->name;
        return tr("Folder");
    case Kind::All:
    case Kind::Inbox:
    case Kind::Settings: break;
    }
    return {};
}

// Observed changes

void LibraryViewModel::observed(const std::function<void()> &change, const std::function<void()> &observer)
{
    const bool gridBefore = mainContent() == MainContent::Grid;
    change();
    m_countsStale = true;
    // What was shown stays until the answers come.
    ensureCounts();
    const bool gridAfter = mainContent() == MainContent::Grid;
    if (gridBefore && gridAfter)
        observer();
    publish();
}

void LibraryViewModel::setSelection(const SidebarSelection &selection)
{
    if (selection == m_selection)
        return;
    observed([&] { m_selection = selection; }, [&] { resetPaging(); });
    Q_EMIT selectionChanged();
    Q_EMIT heroChanged();
}

void LibraryViewModel::loadMore()
{
    ensurePages();
    m_visibleCount += pageSize;
    m_pagesLoaded += 1;
    m_telemetry.libraryScrolled(m_pagesLoaded);
    // One read at a time: a page asked while another is on its way is asked
    // once that one is in, after it, so none comes twice or is skipped.
    m_pageFailed = false;
    askPages();
    publish();
}

void LibraryViewModel::resetPaging()
{
    m_visibleCount = pageSize;
    m_pagesLoaded = 0;
    invalidatePages();
}

void LibraryViewModel::trackDetailOpened(const std::optional<QUuid> &id)
{
    if (id)
        m_telemetry.detailOpenedFromLibrary();
}

QString LibraryViewModel::detailShotID() const
{
    return m_detailShot ? uuidString(*m_detailShot) : QString();
}

void LibraryViewModel::setDetailShotID(const QString &shotID)
{
    const std::optional<QUuid> id = idFrom(shotID);
    if (id == m_detailShot)
        return;
    observed([&] { m_detailShot = id; }, [&] { trackDetailOpened(id); });
    Q_EMIT detailShotChanged();
}

// Tile clicks

void LibraryViewModel::handleTap(const QString &shotID, bool shift, bool command)
{
    const auto id = idFrom(shotID);
    if (id && m_picking->tap(*id, shift, command) == GridSelection::Tap::OpenDetail)
        setDetailShotID(shotID);
}

void LibraryViewModel::pickingModeChanged()
{
    Q_EMIT densityChanged();
    relayout();
}

// What the selection reads of the grid

std::optional<QList<QUuid>> LibraryViewModel::rankedIDs()
{
    ensureCounts();
    return m_ranked;
}

bool LibraryViewModel::isSettled() const
{
    const bool counted = !m_countsStale && m_countTicket == 0 && !m_countDirty && m_filteredCount >= 0;
    const bool paged = m_pageTicket == 0 && visibleIsCurrent() && !m_publishQueued;
    return counted && paged && (!isSearching() || m_search->isAnswered());
}

bool LibraryViewModel::visibleIsCurrent() const
{
    return !m_pagesStale && (m_ranked ? !m_visibleFilter : m_visibleFilter == baseFilter());
}

// Drop-in

bool LibraryViewModel::handleDrop(const QList<QUrl> &urls)
{
    // As stored: a folder that went missing still gets the copies, which then
    // fail one by one in the log.
    return m_dropIn->drop(urls, m_prefs.storedWatchedFolder());
}

void LibraryViewModel::setDropTargeted(bool targeted)
{
    if (targeted == m_dropTargeted)
        return;
    m_dropTargeted = targeted;
    Q_EMIT dropTargetedChanged();
}

// Density and layout

bool LibraryViewModel::compactGrid() const
{
    return m_prefs.compactGrid();
}

double LibraryViewModel::columnWidthTarget() const
{
    return m_picking->isSelectionMode() || m_prefs.compactGrid() ? 150 : 260;
}

double LibraryViewModel::gridSpacing() const
{
    return m_picking->isSelectionMode() || m_prefs.compactGrid() ? 8 : 12;
}

QString LibraryViewModel::densitySymbol() const
{
    return m_prefs.compactGrid() ? QStringLiteral("square.grid.2x2") : QStringLiteral("square.grid.3x2");
}

QString LibraryViewModel::densityHelp() const
{
    return m_prefs.compactGrid() ? tr("Switch to comfortable view") : tr("Switch to compact view");
}

void LibraryViewModel::toggleDensity()
{
    const bool compact = !m_prefs.compactGrid();
    m_prefs.setCompactGrid(compact);
    m_telemetry.densityToggled(compact);
}

void LibraryViewModel::setLayoutWidth(double width)
{
    if (qFuzzyCompare(width + 1, m_layoutWidth + 1))
        return;
    m_layoutWidth = width;
    relayout();
}

void LibraryViewModel::relayout()
{
    const QList<LibraryQuery::Tile> &shots = visibleTiles();
    QList<double> ratios;
    QList<bool> clamped;
    ratios.reserve(shots.size());
    clamped.reserve(shots.size());
    for (const LibraryQuery::Tile &t : shots) {
        const ThumbnailTile::Frame f = ThumbnailTile::frame(ThumbnailTile::aspectRatio(t.pixelWidth, t.pixelHeight));
        ratios.append(f.ratio);
        clamped.append(f.clamped);
    }
    // The tiles sit inside a margin of one spacing on every side.
    const double s = gridSpacing();
    const MasonryLayout layout(columnWidthTarget(), s);
    const double inner = std::max(0.0, m_layoutWidth - 2 * s);
    const auto measure = [&](qsizetype i, double width) { return width / ratios[i]; };
    m_frames = layout.placeSubviews(QRectF(s, s, inner, 0), shots.size(), measure);
    m_clamped = clamped;
    m_layoutHeight = layout.sizeThatFits(inner, shots.size(), measure).height() + 2 * s;
    showTilesNearViewport();
    Q_EMIT layoutChanged();
}

void LibraryViewModel::showTilesNearViewport()
{
    // Until a view says where it looks, every tile of the pages shown counts as near.
    QList<int> near;
    const bool everything = m_viewportHeight <= 0;
    const double top = m_viewportTop - m_viewportHeight, bottom = m_viewportTop + 2 * m_viewportHeight;
    for (int i = 0; i < m_frames.size(); ++i) {
        const QRectF &f = m_frames[i];
        if (everything || (f.bottom() >= top && f.top() <= bottom))
            near.append(i);
    }
    m_tiles->show(near);
}

void LibraryViewModel::setViewportTop(double top)
{
    if (qFuzzyCompare(top + 1, m_viewportTop + 1))
        return;
    m_viewportTop = top;
    showTilesNearViewport();
    Q_EMIT viewportChanged();
}

void LibraryViewModel::setViewportHeight(double height)
{
    if (qFuzzyCompare(height + 1, m_viewportHeight + 1))
        return;
    m_viewportHeight = height;
    showTilesNearViewport();
    Q_EMIT viewportChanged();
}

// Tile actions

Screenshot *LibraryViewModel::shot(const QString &shotID)
{
    const auto id = idFrom(shotID);
    return id ? m_context.find<Screenshot>(*id) : nullptr;
}

QVariantList LibraryViewModel::tileMenu(const QString &shotID)
{
    Screenshot *s = shot(shotID);
    if (!s)
        return {};
    // Filed under an id that no longer exists counts as not filed.
    const bool filed = (s->capsuleID() && m_prefs.capsule(*s->capsuleID())) || (s->folderID() && m_prefs.folder(*s->folderID()));
    return ThumbnailTile::moveMenu(filed, m_prefs.capsules(), m_prefs.folders());
}

void LibraryViewModel::moveToCapsule(const QString &shotID, const QString &capsuleID)
{
    Screenshot *s = shot(shotID);
    if (!s || !m_actions.hasPipeline())
        return;
    if (capsuleID.isEmpty()) {
        m_actions.assign(s, std::nullopt);
        return;
    }
    const auto id = idFrom(capsuleID);
    const auto capsule = id ? m_prefs.capsule(*id) : std::nullopt;
    if (capsule)
        m_actions.assign(s, capsule);
}

void LibraryViewModel::moveToFolder(const QString &shotID, const QString &folderID)
{
    Screenshot *s = shot(shotID);
    if (!s || !m_actions.hasPipeline())
        return;
    if (folderID.isEmpty()) {
        m_actions.move(s, std::nullopt);
        return;
    }
    const auto id = idFrom(folderID);
    const auto folder = id ? m_prefs.folder(*id) : std::nullopt;
    if (folder)
        m_actions.move(s, folder);
}

void LibraryViewModel::deleteConfirmed(const QString &shotID)
{
    Screenshot *s = shot(shotID);
    if (s && m_actions.hasPipeline())
        m_actions.remove(s);
}

QStringList LibraryViewModel::shownTags(const QStringList &tags) const
{
    return ThumbnailTile::shownTags(tags);
}

QString LibraryViewModel::moreTagsText(const QStringList &tags) const
{
    return ThumbnailTile::moreTagsText(tags);
}

} // namespace brisolt
