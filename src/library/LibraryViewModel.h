#pragma once

#include "analysis/LibrarySearch.h"
#include "library/MasonryLayout.h"
#include "library/SidebarSelection.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace brisolt {

class LibraryActions;
class LibraryTelemetry;
class LibrarySearchService;
class LiveQueryModel;
class ModelContext;
class PreferencesService;
class Screenshot;
class LibraryViewModel;

// The name of what a capsule, group, item or folder selection shows: the
// capsule's or folder's current name ("Capsule" / "Folder" when it is gone),
// the group or item name as selected. Empty for the other selections.
QString selectionName(const SidebarSelection &selection, const PreferencesService &prefs);

// The tiles of the visible page with their masonry frames, for the grid view.
class LibraryTileModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { ShotRole = Qt::UserRole + 1, IdRole, FileURLRole, XRole, YRole, WidthRole, HeightRole, ClampedRole, SelectedRole };

    explicit LibraryTileModel(LibraryViewModel &owner);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    friend class LibraryViewModel;
    void update(const QList<Screenshot *> &shots, const QList<QRectF> &frames, const QList<bool> &clamped);
    void refreshSelection();

    LibraryViewModel &m_owner;
    QList<Screenshot *> m_shots;
    QList<QRectF> m_frames;
    QList<bool> m_clamped;
};

// The library grid: every screenshot newest first, narrowed to the sidebar
// selection, searched in one of two scopes and shown a page of 50 at a time,
// with the grid's empty states, footer, density and tile actions.
//
// The observers of selection, scope, text and open detail act only while the
// grid itself is on screen: with an empty state or the no-results view in its
// place they reset nothing and start or cancel no search report.
class LibraryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchFieldChanged)
    Q_PROPERTY(int searchScope READ searchScopeValue WRITE setSearchScopeValue NOTIFY searchScopeChanged)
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
    Q_PROPERTY(bool isSelectionMode READ isSelectionMode NOTIFY selectionModeChanged)
    Q_PROPERTY(bool isWatchedFolderUnavailable READ isWatchedFolderUnavailable NOTIFY bannersChanged)
    Q_PROPERTY(QString watchedFolderPath READ watchedFolderPath NOTIFY bannersChanged)
    Q_PROPERTY(QString detailShotID READ detailShotID NOTIFY detailShotChanged)

public:
    static constexpr int pageSize = 50;
    static constexpr int searchReportDelayMs = 600;

    enum class MainContent { EmptyStore, EmptySelection, NoResults, Grid };
    Q_ENUM(MainContent)

    // The pause before a search is reported; tests fire it by hand.
    class ReportTimer {
    public:
        virtual ~ReportTimer() = default;
        virtual void start(int ms, std::function<void()> fire) = 0;
        virtual void cancel() = 0;
    };

    // The program's: the shared context, preferences, actions and telemetry.
    explicit LibraryViewModel(QObject *parent = nullptr);
    LibraryViewModel(ModelContext &context, PreferencesService &prefs, LibraryActions &actions,
                     LibraryTelemetry &telemetry, std::unique_ptr<ReportTimer> timer = {}, QObject *parent = nullptr);
    ~LibraryViewModel() override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    SearchScope searchScope() const { return m_scope; }
    void setSearchScope(SearchScope scope);
    SidebarSelection selection() const { return m_selection; }
    void setSelection(const SidebarSelection &selection);

    // The chain of lists the grid shows.
    QList<Screenshot *> screenshots();
    QList<Screenshot *> scopedShots();
    QList<Screenshot *> filteredShots();
    QList<Screenshot *> visibleShots();
    QList<Screenshot *> selectedShots();
    MainContent mainContent();

    int totalCount();
    int filteredCount();
    int visibleCount();
    int visibleCountSetting() const { return m_visibleCount; }
    int pagesLoadedThisView() const { return m_pagesLoaded; }
    int loadMoreCount();
    QString loadMoreTitle();
    QString loadMoreHelp();
    QString footerText();
    QString emptyMessage() const;
    int heroContext() const; // DesignMetrics::HeroContext
    QString heroName() const;

    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void resetPaging();
    void searchTextChanged(const QString &text);
    void trackSearchPerformed(const SidebarSelection &selection, SearchScope scope);
    void trackDetailOpened(const std::optional<QUuid> &id);

    // Clicks on tiles; Shift extends from the anchor, Ctrl toggles.
    Q_INVOKABLE void handleTap(const QString &shotID, bool shift = false, bool command = false);
    Q_INVOKABLE void toggleSelection(const QString &shotID);
    Q_INVOKABLE bool isSelected(const QString &shotID) const;
    QSet<QUuid> selectedIDs() const { return m_selectedIDs; }
    bool isSelectionMode() const { return !m_selectedIDs.isEmpty(); }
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
    double layoutHeight();
    LibraryTileModel *tiles() { return m_tiles; }

    // Banners.
    bool isWatchedFolderUnavailable() const;
    QString watchedFolderPath() const;
    // Backend routing on, not dismissed, a known balance above 0 and at most
    // 10 credits (50 once the user has topped up).
    Q_INVOKABLE void pickWatchedFolder(const QUrl &folder);
    Q_INVOKABLE void refreshBanners() { Q_EMIT bannersChanged(); }

    // The tile's hover menu and actions.
    Q_INVOKABLE QVariantList tileMenu(const QString &shotID);
    Q_INVOKABLE void moveToCapsule(const QString &shotID, const QString &capsuleID);
    Q_INVOKABLE void moveToFolder(const QString &shotID, const QString &folderID);
    Q_INVOKABLE void deleteConfirmed(const QString &shotID);
    Q_INVOKABLE QStringList shownTags(const QStringList &tags) const;
    Q_INVOKABLE QString moreTagsText(const QStringList &tags) const;

    Screenshot *shot(const QString &shotID);

    // Searches through the service from now on, off this thread; the results
    // replace the grid's when they arrive. The service must outlive this.
    void useSearchService(LibrarySearchService *service);

Q_SIGNALS:
    void searchFieldChanged();
    void searchScopeChanged();
    void selectionChanged();
    void listsChanged();
    void heroChanged();
    void densityChanged();
    void layoutChanged();
    void selectionModeChanged();
    void bannersChanged();
    void detailShotChanged();

private:
    int searchScopeValue() const { return int(m_scope); }
    void setSearchScopeValue(int scope) { setSearchScope(SearchScope(scope)); }
    int mainContentValue() { return int(mainContent()); }

    void sourceChanged();
    void ensureFresh();
    QList<Screenshot *> scope(const QList<Screenshot *> &all, const SidebarSelection &selection) const;
    QList<Screenshot *> search(const QList<Screenshot *> &base, const QString &text);
    // Ranked here and now, on this thread.
    QList<Screenshot *> filtered(const SidebarSelection &selection, SearchScope scope, const QString &text);
    // From the search service: its latest answer, asking again when the text,
    // the filter or the rows changed since.
    QList<Screenshot *> rankedByService(const QList<Screenshot *> &all, const SidebarSelection &filter, const QString &text);
    void searchFinished(quint64 ticket, const QList<QUuid> &ids);
    void relayout();
    void publish();
    // Runs `change`, then `observer` when the grid was on screen before and after it.
    void observed(const std::function<void()> &change, const std::function<void()> &observer);
    void setSelectedIDs(const QSet<QUuid> &ids);

    ModelContext &m_context;
    PreferencesService &m_prefs;
    LibraryActions &m_actions;
    LibraryTelemetry &m_telemetry;
    std::unique_ptr<ReportTimer> m_timer;
    LiveQueryModel *m_source;
    LibrarySearch m_search;
    // The program's grid searches off this thread; without it (tests of the
    // lists) the search runs inline.
    LibrarySearchService *m_searchService = nullptr;
    struct ServiceAnswer {
        QString text;
        SidebarSelection filter;
        QList<QUuid> ids;
    };
    std::optional<ServiceAnswer> m_answer;
    bool m_answerStale = false;
    quint64 m_askedTicket = 0;
    QString m_askedText;
    SidebarSelection m_askedFilter;
    LibraryTileModel *m_tiles;

    QString m_searchText;
    SearchScope m_scope = SearchScope::Section;
    SidebarSelection m_selection;
    QSet<QUuid> m_selectedIDs;
    std::optional<QUuid> m_lastSelectedID;
    std::optional<QUuid> m_detailShot;
    int m_visibleCount = pageSize;
    int m_pagesLoaded = 0;
    bool m_reportPending = false;

    // Derived lists, rebuilt after any change of their inputs.
    bool m_dirty = true;
    bool m_publishQueued = false;
    QList<Screenshot *> m_scoped;
    QList<Screenshot *> m_filtered;
    double m_layoutWidth = 0;
    double m_layoutHeight = 0;
};

} // namespace brisolt
