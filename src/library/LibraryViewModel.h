#pragma once

#include "library/LibraryCounter.h"
#include "library/LibraryPicking.h"
#include "library/LibraryQuery.h"
#include "library/LibrarySearchSession.h"
#include "library/MasonryLayout.h"
#include "library/SidebarSelection.h"

#include "platform/ModelContext.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace brisolt {

class DropInService;
class LibraryBanners;
class LibraryActions;
class LibrarySearchService;
class LibraryTelemetry;
class PreferencesService;
class Screenshot;
class LibraryViewModel;

// The name of what a capsule, group, item or folder selection shows: the
// capsule's or folder's current name ("Capsule" / "Folder" when it is gone),
// the group or item name as selected. Empty for the other selections.
QString selectionName(const SidebarSelection &selection, const PreferencesService &prefs);

// The tiles the grid has on screen, for a view that recycles its delegates.
//
// A row is a slot, not a screenshot: the model holds only the tiles of the
// visible pages whose frames come near the viewport (one screen above and
// below it), and when the user scrolls, the slot of a tile that left is given
// to a tile that came in (dataChanged on that row) instead of removing one
// delegate and creating another. Rows are added or removed only when the
// number of tiles near the viewport changes. Row order means nothing; each row
// carries its tile's frame in the grid (tileX … tileHeight) and `index`, the
// tile's position in the grid's order. Nothing here resets the model.
//
// Work on screenshots by id (shotID) through LibraryViewModel, never by row.
class LibraryTileModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FileURLRole,
        XRole,
        YRole,
        WidthRole,
        HeightRole,
        ClampedRole,
        SelectedRole,
        TagsRole,
        IndexRole
    };

    explicit LibraryTileModel(LibraryViewModel &owner);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The grid positions the slots hold now, in row order (tests, tools).
    QList<int> shownPositions() const;

private:
    friend class LibraryViewModel;
    struct Slot {
        int position = -1;
        LibraryQuery::Tile tile;
        QRectF frame;
        bool clamped = false;
        bool selected = false;
        bool operator==(const Slot &) const = default;
    };
    // Shows these positions of the owner's tiles, keeping each tile that stays in its slot.
    void show(const QList<int> &positions);
    void refreshSelection();
    Slot slotFor(int position) const;

    LibraryViewModel &m_owner;
    QList<Slot> m_slots;
};

// The library grid: every screenshot newest first, narrowed to the sidebar
// selection, searched in one of two scopes and shown a page of 50 at a time,
// with the grid's empty states, footer, density and tile actions. The search
// (`search`), the picked shots with their bulk actions (`picking`) and the
// banners (`banners`) are parts of their own; the grid wires them together.
//
// The grid never holds the library: counts come from SQL, each page of tiles
// is read with only the columns a tile shows (LibraryQuery), and a search
// keeps the ranked row keys of its result and reads the tiles of the pages
// shown. A save in the store refreshes the counts and the pages shown.
//
// What the view reads is kept here and only read: the program counts,
// searches and reads its pages off the GUI thread, and the properties change
// when the answers come in. A figure not answered yet is unknown, never a
// guess; tiles not answered yet leave the tiles shown before in place.
//
// The observers of selection, scope, text and open detail act only while the
// grid itself is on screen: with an empty state or the no-results view in its
// place they reset nothing and start or cancel no search report.
class LibraryViewModel : public QObject, private LibrarySearchSession::Grid, private LibraryPicking::Grid {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(brisolt::LibrarySearchSession *search READ search CONSTANT)
    Q_PROPERTY(brisolt::LibraryPicking *picking READ picking CONSTANT)
    Q_PROPERTY(brisolt::SidebarSelection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(LibraryTileModel *tiles READ tiles CONSTANT)
    Q_PROPERTY(int mainContent READ mainContentValue NOTIFY listsChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY listsChanged)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY listsChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY listsChanged)
    Q_PROPERTY(int pagesLoaded READ pagesLoadedThisView NOTIFY listsChanged)
    Q_PROPERTY(int loadMoreCount READ loadMoreCount NOTIFY listsChanged)
    Q_PROPERTY(QString loadMoreTitle READ loadMoreTitle NOTIFY listsChanged)
    Q_PROPERTY(QString loadMoreHelp READ loadMoreHelp NOTIFY listsChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY listsChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY listsChanged)
    Q_PROPERTY(int heroContext READ heroContext NOTIFY heroChanged)
    Q_PROPERTY(QString heroName READ heroName NOTIFY heroChanged)
    Q_PROPERTY(bool compactGrid READ compactGrid NOTIFY densityChanged)
    Q_PROPERTY(double columnWidthTarget READ columnWidthTarget NOTIFY densityChanged)
    Q_PROPERTY(double gridSpacing READ gridSpacing NOTIFY densityChanged)
    Q_PROPERTY(QString densitySymbol READ densitySymbol NOTIFY densityChanged)
    Q_PROPERTY(QString densityHelp READ densityHelp NOTIFY densityChanged)
    Q_PROPERTY(double layoutWidth READ layoutWidth WRITE setLayoutWidth NOTIFY layoutChanged)
    Q_PROPERTY(double layoutHeight READ layoutHeight NOTIFY layoutChanged)
    // The part of the tile area on screen, in the tile area's coordinates.
    Q_PROPERTY(double viewportTop READ viewportTop WRITE setViewportTop NOTIFY viewportChanged)
    Q_PROPERTY(double viewportHeight READ viewportHeight WRITE setViewportHeight NOTIFY viewportChanged)
    Q_PROPERTY(brisolt::LibraryBanners *banners READ banners CONSTANT)
    Q_PROPERTY(QString detailShotID READ detailShotID NOTIFY detailShotChanged)
    // Drop-in.
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setDropTargeted NOTIFY dropTargetedChanged)

public:
    static constexpr int pageSize = 50;

    // Loading: nothing is known yet about what the library holds (the first
    // count is under way); the view shows neither an empty state nor the grid.
    enum class MainContent { EmptyStore, EmptySelection, NoResults, Grid, Loading };
    Q_ENUM(MainContent)

    using ReportTimer = LibrarySearchSession::ReportTimer;

    // The program's: the shared context, preferences, actions, telemetry,
    // counter and search service.
    explicit LibraryViewModel(QObject *parent = nullptr);
    // Counts and reads its pages through `counter` and searches through
    // `search`, both off the GUI thread; both must outlive this.
    LibraryViewModel(ModelContext &context, PreferencesService &prefs, LibraryActions &actions, LibraryTelemetry &telemetry,
                     LibraryCounter &counter, LibrarySearchService &search, std::unique_ptr<ReportTimer> timer = {},
                     QObject *parent = nullptr);
    ~LibraryViewModel() override;

    LibrarySearchSession *search() const { return m_search; }
    LibraryPicking *picking() const { return m_picking; }
    SidebarSelection selection() const override { return m_selection; }
    void setSelection(const SidebarSelection &selection);

    // What the grid shows: the tiles of the pages loaded, in the grid's order
    // (newest first, or best first while searching).
    const QList<LibraryQuery::Tile> &visibleTiles();
    QList<QUuid> visibleIDs() override;
    bool isSearching() const override { return m_search->isSearching(); }
    // While the answer for the current selection, scope or text is on its
    // way, the content shown before it stays.
    MainContent mainContent() const;
    // Everything shown answers the current selection, scope, text and
    // library: no count, page or search asked is still on its way (tests, tools).
    bool isSettled() const;

    // -1 while not counted yet: the program counts off the GUI thread, and a
    // number it does not know is shown as nothing, never as a guess.
    int totalCount() const { return m_total; }
    bool scopeIsEmpty() const { return m_scopeEmpty.value_or(false); }
    int filteredCount() const { return m_filteredCount; }
    int visibleCount() const;
    int visibleCountSetting() const { return m_visibleCount; }
    int pagesLoadedThisView() const { return m_pagesLoaded; }
    int loadMoreCount() const;
    QString loadMoreTitle() const;
    QString loadMoreHelp() const;
    QString footerText() const;
    QString emptyMessage() const;
    int heroContext() const; // DesignMetrics::HeroContext
    QString heroName() const;

    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void resetPaging() override;
    void trackDetailOpened(const std::optional<QUuid> &id);

    // A click on a tile opens it, or changes the selection (see LibraryPicking::tap).
    Q_INVOKABLE void handleTap(const QString &shotID, bool shift = false, bool command = false);

    // Files dropped on the screen are copied into the watched folder; the
    // watcher makes the rows. True when the drop held anything.
    Q_INVOKABLE bool handleDrop(const QList<QUrl> &urls);
    bool isDropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool targeted);
    void useDropIn(DropInService *service) { m_dropIn = service; }
    std::optional<QUuid> detailShot() const { return m_detailShot; }
    QString detailShotID() const;
    Q_INVOKABLE void setDetailShotID(const QString &shotID);

    // Density: 260/12, or 150/8 when compact or while anything is selected.
    bool compactGrid() const;
    double columnWidthTarget() const;
    double gridSpacing() const;
    QString densitySymbol() const;
    QString densityHelp() const;
    Q_INVOKABLE void toggleDensity();

    double layoutWidth() const { return m_layoutWidth; }
    void setLayoutWidth(double width);
    double layoutHeight() const { return m_layoutHeight; }
    double viewportTop() const { return m_viewportTop; }
    void setViewportTop(double top);
    double viewportHeight() const { return m_viewportHeight; }
    void setViewportHeight(double height);
    LibraryTileModel *tiles() { return m_tiles; }

    LibraryBanners *banners() const { return m_banners; }

    // The tile's hover menu and actions.
    Q_INVOKABLE QVariantList tileMenu(const QString &shotID);
    Q_INVOKABLE void moveToCapsule(const QString &shotID, const QString &capsuleID);
    Q_INVOKABLE void moveToFolder(const QString &shotID, const QString &folderID);
    Q_INVOKABLE void deleteConfirmed(const QString &shotID);
    Q_INVOKABLE QStringList shownTags(const QStringList &tags) const;
    Q_INVOKABLE QString moreTagsText(const QStringList &tags) const;

    Screenshot *shot(const QString &shotID);

Q_SIGNALS:
    void selectionChanged();
    void listsChanged();
    void heroChanged();
    void densityChanged();
    void layoutChanged();
    void viewportChanged();
    void detailShotChanged();
    void dropTargetedChanged();

private:
    friend class LibraryTileModel;
    int mainContentValue() const { return int(mainContent()); }

    void storeSaved(const ModelContext::Changes &changes);
    void placesChanged();
    // Counts, pages and the search answer are out of date: one update of the grid soon.
    void republish();
    // Asks for the counts and the search result, then reads the pages shown,
    // each when stale. The view's getters never call these: they read what
    // the latest answers left.
    void ensureCounts();
    void ensurePages();
    // The pages shown are out of date: read again, and an answer asked before
    // is not taken as the current one.
    void invalidatePages();
    // How many tiles the pages shown hold at most.
    int wantedTiles() const;
    // Asks the counter for what the pages shown lack (all of them when stale,
    // else the pages loaded since), one read at a time.
    void askPages();
    void tilesRead(quint64 ticket, bool ok, const QList<LibraryQuery::Tile> &tiles);
    // What the counts are asked for: the grid's list (the whole library while
    // searching, whose count is the result's) and the selection.
    LibraryQuery::Filter countFilter() const;
    LibraryQuery::Filter baseFilter() const;
    // The selection's shots, by the capsules and folders that exist now.
    LibraryQuery::Filter filterFor(const SidebarSelection &selection) const;
    // The search has a new result for the grid to read.
    void searchAnswered();
    // Asks the counter unless its latest answer is for the current filters and no save came since.
    void askCounts();
    void counted(quint64 ticket, bool ok, const LibraryCounter::Counts &counts);
    // The latest answers as the counts shown.
    void applyCounts();
    // Takes what is shown now as the content to keep while answers are awaited, and tells the view.
    void listsUpdated();
    // The filtered count, or no bound while it is not known.
    int filteredBound() const { return m_filteredCount < 0 ? std::numeric_limits<int>::max() : m_filteredCount; }
    void relayout();
    void showTilesNearViewport();
    void publish();
    // Runs `change`, then `observer` when the grid was on screen before and after it.
    void observed(const std::function<void()> &change, const std::function<void()> &observer) override;
    // Anything picked turns the grid compact.
    void pickingModeChanged();
    std::optional<QList<QUuid>> rankedIDs() override;
    LibraryQuery::Filter listFilter() const override { return baseFilter(); }
    bool visibleIsCurrent() const override;

    ModelContext &m_context;
    PreferencesService &m_prefs;
    LibraryActions &m_actions;
    LibraryTelemetry &m_telemetry;
    LibraryCounter &m_counter;
    struct CountAnswer {
        LibraryQuery::Filter filter;
        LibraryQuery::Filter scope;
        int total = 0;
        int filtered = 0;
        bool scopeHasAny = false;
    };
    std::optional<CountAnswer> m_counted;
    quint64 m_countTicket = 0; // asked, not answered yet
    CountAnswer m_countAsked;
    bool m_countDirty = false; // a save came after the latest ask
    // A read of tiles: the slice [from, from + limit) of a list, either the
    // filter's in date order or the search's ranking (`ids` its slice).
    struct PageAsk {
        bool ranked = false;
        LibraryQuery::Filter filter;
        QList<QUuid> ids;
        int from = 0;
        int limit = 0;
        quint64 generation = 0;
    };
    quint64 m_pageTicket = 0; // asked, not answered yet
    PageAsk m_pageAsked;
    quint64 m_pageGeneration = 0; // moves on each time the pages shown go out of date
    bool m_pageFailed = false;    // not asked again until something changes
    // How far the list behind the pages shown has been read (tiles, or
    // entries of the ranking), and whether it holds nothing more.
    int m_listRead = 0;
    bool m_listEnded = false;
    // The filter whose tiles the pages shown hold; none for a search's.
    std::optional<LibraryQuery::Filter> m_visibleFilter;
    LibraryTileModel *m_tiles;
    LibraryBanners *m_banners;
    LibrarySearchSession *m_search;
    LibraryPicking *m_picking;

    SidebarSelection m_selection;
    bool m_dropTargeted = false;
    DropInService *m_dropIn = nullptr;
    std::optional<QUuid> m_detailShot;
    int m_visibleCount = pageSize;
    int m_pagesLoaded = 0;

    // Rebuilt after any change of their inputs.
    bool m_countsStale = true;
    bool m_pagesStale = true;
    bool m_publishQueued = false;
    int m_total = -1;
    // Empty or not; nothing while not known.
    std::optional<bool> m_storeEmpty;
    std::optional<bool> m_scopeEmpty;
    int m_filteredCount = -1;
    std::optional<bool> m_filteredEmpty;
    MainContent m_lastContent = MainContent::Loading;
    std::optional<QList<QUuid>> m_ranked; // the search result, best first
    QList<LibraryQuery::Tile> m_visible;
    QList<QRectF> m_frames;
    QList<bool> m_clamped;
    double m_layoutWidth = 0;
    double m_layoutHeight = 0;
    double m_viewportTop = 0;
    double m_viewportHeight = 0;
};

} // namespace brisolt
