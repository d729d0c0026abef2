#include "library/LibraryViewModel.h"

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "backend/BalanceService.h"
#include "backend/TopUpUIState.h"
#include "design/DesignMetrics.h"
#include "library/LibraryActions.h"
#include "library/LibrarySearchService.h"
#include "library/LibraryTelemetry.h"
#include "library/ThumbnailTile.h"
#include "platform/LiveQueryModel.h"
#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace brisolt {

namespace {

class QtReportTimer final : public LibraryViewModel::ReportTimer {
public:
    void start(int ms, std::function<void()> fire) override
    {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), std::move(fire));
        m_timer->start(ms);
    }
    void cancel() override
    {
        if (m_timer)
            m_timer->stop();
    }

private:
    std::unique_ptr<QTimer> m_timer;
};

// Spaces and tabs only: a line break in the field still counts as text here.
QString trimSpacesAndTabs(const QString &text)
{
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QUuid> idFrom(const QString &text)
{
    return parseUuid(text);
}

QString tr(const char *text)
{
    return QCoreApplication::translate("LibraryView", text);
}

} // namespace

// MARK: - Tiles

LibraryTileModel::LibraryTileModel(LibraryViewModel &owner) : QAbstractListModel(&owner), m_owner(owner) {}

int LibraryTileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shots.size());
}

QVariant LibraryTileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shots.size())
        return {};
    Screenshot *shot = m_shots[index.row()];
    const QRectF &f = m_frames[index.row()];
    switch (role) {
    case ShotRole:
        return QVariant::fromValue<QObject *>(shot);
    case IdRole:
        return uuidString(shot->id());
    case FileURLRole:
        return shot->fileURL();
    case XRole:
        return f.x();
    case YRole:
        return f.y();
    case WidthRole:
        return f.width();
    case HeightRole:
        return f.height();
    case ClampedRole:
        return m_clamped[index.row()];
    case SelectedRole:
        return m_owner.selectedIDs().contains(shot->id());
    }
    return {};
}

QHash<int, QByteArray> LibraryTileModel::roleNames() const
{
    return {{ShotRole, "shot"}, {IdRole, "shotID"}, {FileURLRole, "fileURL"}, {XRole, "tileX"}, {YRole, "tileY"},
            {WidthRole, "tileWidth"}, {HeightRole, "tileHeight"}, {ClampedRole, "clamped"}, {SelectedRole, "selected"}};
}

void LibraryTileModel::update(const QList<Screenshot *> &shots, const QList<QRectF> &frames, const QList<bool> &clamped)
{
    const qsizetype kept = m_shots.size();
    if (shots.size() >= kept && std::equal(m_shots.begin(), m_shots.end(), shots.begin())) {
        // The same page, perhaps with more appended: keep the delegates.
        bool moved = false;
        for (qsizetype i = 0; i < kept; ++i)
            moved = moved || m_frames[i] != frames[i] || m_clamped[i] != clamped[i];
        m_frames = frames.mid(0, kept);
        m_clamped = clamped.mid(0, kept);
        if (moved && kept > 0)
            Q_EMIT dataChanged(index(0), index(int(kept) - 1), {XRole, YRole, WidthRole, HeightRole, ClampedRole});
        if (shots.size() > kept) {
            beginInsertRows({}, int(kept), int(shots.size()) - 1);
            m_shots = shots;
            m_frames = frames;
            m_clamped = clamped;
            endInsertRows();
        }
        return;
    }
    beginResetModel();
    m_shots = shots;
    m_frames = frames;
    m_clamped = clamped;
    endResetModel();
}

void LibraryTileModel::refreshSelection()
{
    if (!m_shots.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_shots.size()) - 1), {SelectedRole});
}

// MARK: - View model

LibraryViewModel::LibraryViewModel(QObject *parent)
    : LibraryViewModel(Library::context(), PreferencesService::shared(), LibraryActions::shared(), LibraryTelemetry::shared(),
                       {}, parent)
{
    connect(&BalanceService::shared(), &BalanceService::creditsChanged, this, &LibraryViewModel::bannersChanged);
    useSearchService(&LibrarySearchService::shared());
    // The word vectors and the index take a moment to load; have them ready before the first keystroke.
    m_searchService->prepare();
}

void LibraryViewModel::useSearchService(LibrarySearchService *service)
{
    if (m_searchService)
        disconnect(m_searchService, nullptr, this, nullptr);
    m_searchService = service;
    m_answer.reset();
    m_askedTicket = 0;
    if (service)
        connect(service, &LibrarySearchService::finished, this, &LibraryViewModel::searchFinished);
    m_dirty = true;
}

LibraryViewModel::LibraryViewModel(ModelContext &context, PreferencesService &prefs, LibraryActions &actions,
                                   LibraryTelemetry &telemetry, std::unique_ptr<ReportTimer> timer, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_prefs(prefs)
    , m_actions(actions)
    , m_telemetry(telemetry)
    , m_timer(timer ? std::move(timer) : std::make_unique<QtReportTimer>())
    , m_source(new LiveQueryModel(&context, FetchDescriptor::of<Screenshot>().sortedBy(SortDescriptor::reverse(QStringLiteral("capturedAt"))), this))
    , m_tiles(new LibraryTileModel(*this))
{
    connect(m_source, &QAbstractItemModel::rowsInserted, this, &LibraryViewModel::sourceChanged);
    connect(m_source, &QAbstractItemModel::rowsRemoved, this, &LibraryViewModel::sourceChanged);
    connect(m_source, &QAbstractItemModel::rowsMoved, this, &LibraryViewModel::sourceChanged);
    connect(m_source, &QAbstractItemModel::dataChanged, this, &LibraryViewModel::sourceChanged);
    connect(m_source, &QAbstractItemModel::modelReset, this, &LibraryViewModel::sourceChanged);
    connect(&m_prefs, &PreferencesService::capsulesChanged, this, &LibraryViewModel::heroChanged);
    connect(&m_prefs, &PreferencesService::foldersChanged, this, &LibraryViewModel::heroChanged);
    connect(&m_prefs, &PreferencesService::watchedFolderChanged, this, &LibraryViewModel::bannersChanged);
    // A watch that ends on its own means the folder went away.
    m_actions.onWatchingChanged(this, [this] { Q_EMIT bannersChanged(); });
    connect(&m_prefs, &PreferencesService::useBackendChanged, this, &LibraryViewModel::bannersChanged);
    connect(&m_prefs, &PreferencesService::hasToppedUpChanged, this, &LibraryViewModel::bannersChanged);
    connect(&TopUpUIState::shared(), &TopUpUIState::showAIUnavailableBannerChanged, this, &LibraryViewModel::bannersChanged);
    connect(&TopUpUIState::shared(), &TopUpUIState::lowBalanceBannerDismissedChanged, this, &LibraryViewModel::bannersChanged);
    connect(&m_prefs, &PreferencesService::compactGridChanged, this, [this] {
        Q_EMIT densityChanged();
        relayout();
    });
}

LibraryViewModel::~LibraryViewModel()
{
    // A report still pending belongs to the grid that is going away.
    m_timer->cancel();
}

void LibraryViewModel::sourceChanged()
{
    m_dirty = true;
    m_answerStale = true;
    if (m_publishQueued)
        return;
    // A save that touches many rows is one update of the grid.
    m_publishQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_publishQueued = false;
        publish();
    });
}

void LibraryViewModel::publish()
{
    ensureFresh();
    relayout();
    Q_EMIT listsChanged();
    Q_EMIT bannersChanged();
}

void LibraryViewModel::ensureFresh()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    const QList<Screenshot *> all = screenshots();
    m_scoped = scope(all, m_selection);
    if (m_searchService && !m_searchText.trimmed().isEmpty()) {
        const SidebarSelection filter = m_scope == SearchScope::All ? SidebarSelection::all() : m_selection;
        m_filtered = rankedByService(all, filter, m_searchText);
    } else {
        m_filtered = filtered(m_selection, m_scope, m_searchText);
    }
}

QList<Screenshot *> LibraryViewModel::rankedByService(const QList<Screenshot *> &all, const SidebarSelection &filter,
                                                      const QString &text)
{
    const bool answered = m_answer && m_answer->text == text && m_answer->filter == filter;
    const bool asked = m_askedTicket != 0 && m_askedText == text && m_askedFilter == filter;
    if ((!answered || m_answerStale) && !asked) {
        m_askedText = text;
        m_askedFilter = filter;
        m_answerStale = false;
        m_askedTicket = m_searchService->search(text, filter);
    }
    // Until the answer arrives the grid keeps what it shows.
    if (!answered)
        return m_filtered;
    QHash<QUuid, Screenshot *> byId;
    byId.reserve(all.size());
    for (Screenshot *s : all)
        byId.insert(s->id(), s);
    QList<Screenshot *> found;
    found.reserve(m_answer->ids.size());
    for (const QUuid &id : std::as_const(m_answer->ids)) {
        if (Screenshot *s = byId.value(id))
            found.append(s);
    }
    return found;
}

void LibraryViewModel::searchFinished(quint64 ticket, const QList<QUuid> &ids)
{
    if (ticket != m_askedTicket)
        return;
    m_askedTicket = 0;
    m_answer = ServiceAnswer{m_askedText, m_askedFilter, ids};
    m_dirty = true;
    publish();
}

QList<Screenshot *> LibraryViewModel::screenshots()
{
    QList<Screenshot *> all;
    all.reserve(m_source->rows().size());
    for (PersistentModel *row : m_source->rows())
        all.append(static_cast<Screenshot *>(row));
    return all;
}

QList<Screenshot *> LibraryViewModel::scope(const QList<Screenshot *> &all, const SidebarSelection &selection) const
{
    using Kind = SidebarSelection::Kind;
    const QUuid id = selection.id();
    std::function<bool(const Screenshot *)> keep;
    switch (selection.kind()) {
    case Kind::All:
        return all;
    case Kind::Settings:
        return {};
    case Kind::Inbox:
        keep = [](const Screenshot *s) { return !s->capsuleID() && !s->folderID(); };
        break;
    case Kind::Capsule:
        keep = [id](const Screenshot *s) { return s->capsuleID() == id; };
        break;
    case Kind::CapsuleGroup: {
        const QString group = selection.groupName();
        keep = [id, group](const Screenshot *s) {
            if (s->capsuleID() != id)
                return false;
            const auto g = s->groupName();
            return g && textEquals(*g, group);
        };
        break;
    }
    case Kind::CapsuleItem: {
        const QString group = selection.groupName();
        const QString item = selection.itemName();
        keep = [id, group, item](const Screenshot *s) {
            if (s->capsuleID() != id)
                return false;
            const auto g = s->groupName();
            if (!g || !textEquals(*g, group))
                return false;
            const auto i = s->itemName();
            return i && textEquals(*i, item);
        };
        break;
    }
    case Kind::Folder:
        keep = [id](const Screenshot *s) { return s->folderID() == id; };
        break;
    }
    QList<Screenshot *> kept;
    for (Screenshot *s : all) {
        if (keep(s))
            kept.append(s);
    }
    return kept;
}

QList<Screenshot *> LibraryViewModel::search(const QList<Screenshot *> &base, const QString &text)
{
    if (text.trimmed().isEmpty())
        return base;
    QList<LibrarySearch::Candidate> candidates;
    candidates.reserve(base.size());
    for (const Screenshot *s : base)
        candidates.append({QString(), s->ocrText(), s->aiDescription(), s->autoTags(), s->manualTags(), s->embeddingData()});
    QList<Screenshot *> found;
    for (qsizetype i : m_search.rank(candidates, text))
        found.append(base[i]);
    return found;
}

QList<Screenshot *> LibraryViewModel::filtered(const SidebarSelection &selection, SearchScope scope, const QString &text)
{
    // The whole library only when there is text as typed: spaces count.
    const QList<Screenshot *> all = screenshots();
    const QList<Screenshot *> base = scope == SearchScope::All && !text.isEmpty() ? all : this->scope(all, selection);
    return search(base, text);
}

QList<Screenshot *> LibraryViewModel::scopedShots()
{
    ensureFresh();
    return m_scoped;
}

QList<Screenshot *> LibraryViewModel::filteredShots()
{
    ensureFresh();
    return m_filtered;
}

QList<Screenshot *> LibraryViewModel::visibleShots()
{
    ensureFresh();
    return m_filtered.mid(0, m_visibleCount);
}

QList<Screenshot *> LibraryViewModel::selectedShots()
{
    ensureFresh();
    QList<Screenshot *> selected;
    for (Screenshot *s : m_filtered) {
        if (m_selectedIDs.contains(s->id()))
            selected.append(s);
    }
    return selected;
}

LibraryViewModel::MainContent LibraryViewModel::mainContent()
{
    ensureFresh();
    if (m_source->rows().isEmpty())
        return MainContent::EmptyStore;
    if (m_scoped.isEmpty())
        return MainContent::EmptySelection;
    if (m_filtered.isEmpty())
        return MainContent::NoResults;
    return MainContent::Grid;
}

int LibraryViewModel::totalCount()
{
    return int(m_source->rows().size());
}

int LibraryViewModel::filteredCount()
{
    ensureFresh();
    return int(m_filtered.size());
}

int LibraryViewModel::visibleCount()
{
    ensureFresh();
    return int(std::min<qsizetype>(m_visibleCount, m_filtered.size()));
}

int LibraryViewModel::loadMoreCount()
{
    return std::min(pageSize, filteredCount() - visibleCount());
}

QString LibraryViewModel::loadMoreTitle()
{
    return tr("Load %1 more").arg(loadMoreCount());
}

QString LibraryViewModel::loadMoreHelp()
{
    return tr("Load the next %1 screenshots").arg(loadMoreCount());
}

QString LibraryViewModel::footerText()
{
    return tr("Showing %1 of %2").arg(visibleCount()).arg(filteredCount());
}

QString LibraryViewModel::emptyMessage() const
{
    using Kind = SidebarSelection::Kind;
    switch (m_selection.kind()) {
    case Kind::Capsule:
    case Kind::CapsuleGroup:
    case Kind::CapsuleItem:
        return tr("Try another category in the sidebar, or clear the filter.");
    case Kind::Folder:
        return tr("Drop a screenshot here from the capture HUD or drag one in.");
    case Kind::All:
        return tr("Nothing here yet.");
    case Kind::Inbox:
        return tr("Routed shots live in their capsules.");
    case Kind::Settings:
        return {};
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
    case Kind::CapsuleGroup:
        return selection.groupName();
    case Kind::CapsuleItem:
        return selection.itemName();
    case Kind::Folder:
        if (const auto f = prefs.folder(selection.id()))
            return f->name;
        return tr("Folder");
    case Kind::All:
    case Kind::Inbox:
    case Kind::Settings:
        break;
    }
    return {};
}

// MARK: - Observed changes

void LibraryViewModel::observed(const std::function<void()> &change, const std::function<void()> &observer)
{
    const bool gridBefore = mainContent() == MainContent::Grid;
    change();
    m_dirty = true;
    const bool gridAfter = mainContent() == MainContent::Grid;
    if (gridBefore && gridAfter)
        observer();
    publish();
}

void LibraryViewModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    observed([&] { m_searchText = text; }, [&] { searchTextChanged(text); });
    Q_EMIT searchFieldChanged();
}

void LibraryViewModel::setSearchScope(SearchScope scope)
{
    if (scope == m_scope)
        return;
    observed([&] { m_scope = scope; }, [&] { resetPaging(); });
    Q_EMIT searchScopeChanged();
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
    m_visibleCount += pageSize;
    m_pagesLoaded += 1;
    m_telemetry.libraryScrolled(m_pagesLoaded);
    publish();
}

void LibraryViewModel::resetPaging()
{
    m_visibleCount = pageSize;
    m_pagesLoaded = 0;
}

void LibraryViewModel::searchTextChanged(const QString &text)
{
    resetPaging();
    m_timer->cancel();
    if (trimSpacesAndTabs(text).isEmpty())
        return;
    // The report counts with the scope and selection of this keystroke.
    const SearchScope scope = m_scope;
    const SidebarSelection selection = m_selection;
    QPointer<LibraryViewModel> self(this);
    m_timer->start(searchReportDelayMs, [self, selection, scope] {
        if (self)
            self->trackSearchPerformed(selection, scope);
    });
}

void LibraryViewModel::trackSearchPerformed(const SidebarSelection &selection, SearchScope scope)
{
    // Usually the grid's own answer; ranked here only when the scope or
    // selection moved on since the keystroke.
    const SidebarSelection filter = scope == SearchScope::All ? SidebarSelection::all() : selection;
    if (m_searchService && m_answer && !m_answerStale && m_answer->text == m_searchText && m_answer->filter == filter) {
        m_telemetry.searchPerformed(int(m_answer->ids.size()), scope);
        return;
    }
    m_telemetry.searchPerformed(filtered(selection, scope, m_searchText).size(), scope);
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

// MARK: - Tile clicks

void LibraryViewModel::handleTap(const QString &shotID, bool shift, bool command)
{
    const auto id = idFrom(shotID);
    if (!id)
        return;
    if (shift && m_lastSelectedID) {
        const QList<Screenshot *> visible = visibleShots();
        qsizetype a = -1, b = -1;
        for (qsizetype i = 0; i < visible.size(); ++i) {
            if (a < 0 && visible[i]->id() == *m_lastSelectedID)
                a = i;
            if (b < 0 && visible[i]->id() == *id)
                b = i;
        }
        if (a >= 0 && b >= 0) {
            QSet<QUuid> ids = m_selectedIDs;
            for (qsizetype i = std::min(a, b); i <= std::max(a, b); ++i)
                ids.insert(visible[i]->id());
            m_lastSelectedID = *id;
            setSelectedIDs(ids);
            return;
        }
    }
    if (!command && m_selectedIDs.isEmpty()) {
        setDetailShotID(shotID);
        return;
    }
    toggleSelection(shotID);
}

void LibraryViewModel::toggleSelection(const QString &shotID)
{
    const auto id = idFrom(shotID);
    if (!id)
        return;
    QSet<QUuid> ids = m_selectedIDs;
    if (ids.remove(*id)) {
        if (ids.isEmpty())
            m_lastSelectedID.reset();
    } else {
        ids.insert(*id);
        m_lastSelectedID = *id;
    }
    setSelectedIDs(ids);
}

bool LibraryViewModel::isSelected(const QString &shotID) const
{
    const auto id = idFrom(shotID);
    return id && m_selectedIDs.contains(*id);
}

void LibraryViewModel::setSelectedIDs(const QSet<QUuid> &ids)
{
    const bool modeBefore = isSelectionMode();
    m_selectedIDs = ids;
    m_tiles->refreshSelection();
    if (modeBefore != isSelectionMode()) {
        Q_EMIT selectionModeChanged();
        Q_EMIT densityChanged();
        relayout();
    }
}

// MARK: - Density and layout

bool LibraryViewModel::compactGrid() const
{
    return m_prefs.compactGrid();
}

double LibraryViewModel::columnWidthTarget() const
{
    return isSelectionMode() || m_prefs.compactGrid() ? 150 : 260;
}

double LibraryViewModel::gridSpacing() const
{
    return isSelectionMode() || m_prefs.compactGrid() ? 8 : 12;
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

double LibraryViewModel::layoutHeight()
{
    return m_layoutHeight;
}

void LibraryViewModel::relayout()
{
    const QList<Screenshot *> shots = visibleShots();
    QList<double> ratios;
    QList<bool> clamped;
    ratios.reserve(shots.size());
    clamped.reserve(shots.size());
    for (const Screenshot *s : shots) {
        const ThumbnailTile::Frame f = ThumbnailTile::frame(ThumbnailTile::aspectRatio(s->pixelWidth(), s->pixelHeight()));
        ratios.append(f.ratio);
        clamped.append(f.clamped);
    }
    // The tiles sit inside a margin of one spacing on every side.
    const double s = gridSpacing();
    const MasonryLayout layout(columnWidthTarget(), s);
    const double inner = std::max(0.0, m_layoutWidth - 2 * s);
    const auto measure = [&](qsizetype i, double width) { return width / ratios[i]; };
    const QList<QRectF> frames = layout.placeSubviews(QRectF(s, s, inner, 0), shots.size(), measure);
    const double height = layout.sizeThatFits(inner, shots.size(), measure).height() + 2 * s;
    m_tiles->update(shots, frames, clamped);
    m_layoutHeight = height;
    Q_EMIT layoutChanged();
}

// MARK: - Banners

bool LibraryViewModel::isWatchedFolderUnavailable() const
{
    // As stored: a folder that does not resolve at launch is the one to show missing.
    const QUrl folder = m_prefs.storedWatchedFolder();
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder.toLocalFile());
    return !info.exists() && !info.isSymLink();
}

QString LibraryViewModel::watchedFolderPath() const
{
    const QUrl folder = m_prefs.storedWatchedFolder();
    return folder.isEmpty() ? QString() : folder.toLocalFile();
}

void LibraryViewModel::pickWatchedFolder(const QUrl &folder)
{
    if (folder.isEmpty())
        return;
    m_actions.stopWatching();
    m_prefs.setWatchedFolder(folder);
    m_actions.startWatching();
    Q_EMIT bannersChanged();
}

// MARK: - Tile actions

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
    return ThumbnailTile::moveMenu(s->capsuleID() || s->folderID(), m_prefs.capsules(), m_prefs.folders());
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
