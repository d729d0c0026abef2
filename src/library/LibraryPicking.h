#pragma once

#include "library/GridSelection.h"
#include "library/LibraryQuery.h"
#include "telemetry/AnalyticsEvent.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace brisolt {

class LibraryActions;
class LibraryTelemetry;
class ModelContext;
class PreferencesService;

// The screenshots picked in the grid, and what the selection bar does with
// them: the count, the move menu, delete after a confirmation.
//
// Ids stay picked when the grid lists something else; the bulk actions act
// only on those the grid lists when the action starts, read as row keys off
// the GUI thread. The bar counts every picked id, but what offers an action
// (the delete dialog, the move menu) counts the shots it would act on, and
// with none of them listed, delete and move are not offered.
class LibraryPicking : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isSelectionMode READ isSelectionMode NOTIFY selectionModeChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedIDsChanged)
    Q_PROPERTY(QString selectedCountText READ selectedCountText NOTIFY selectedIDsChanged)
    Q_PROPERTY(int listedSelectedCount READ listedSelectedCount NOTIFY listedSelectedChanged)
    Q_PROPERTY(QString bulkDeleteTitle READ bulkDeleteTitle NOTIFY listedSelectedChanged)
    Q_PROPERTY(QString bulkDeleteButtonTitle READ bulkDeleteButtonTitle NOTIFY listedSelectedChanged)
    Q_PROPERTY(bool bulkDeleteEnabled READ bulkDeleteEnabled NOTIFY listedSelectedChanged)
    Q_PROPERTY(QString bulkMoveTitle READ bulkMoveTitle NOTIFY listedSelectedChanged)
    Q_PROPERTY(bool confirmingBulkDelete READ confirmingBulkDelete WRITE setConfirmingBulkDelete NOTIFY confirmingBulkDeleteChanged)
    Q_PROPERTY(bool bulkMoveEnabled READ bulkMoveEnabled NOTIFY bulkMenuChanged)

public:
    // A list's ids in its order and as a set, both made on the reader's
    // lane: a set of 100,000 ids takes tens of milliseconds to build.
    struct ListedIds {
        QList<QUuid> order;
        QSet<QUuid> set;
    };
    using IdsRead = QFuture<std::optional<ListedIds>>;

    // What the selection needs of the grid it picks from.
    class Grid {
    public:
        virtual ~Grid() = default;
        // The tiles on the pages shown, in the grid's order: Shift ranges run over these.
        virtual QList<QUuid> visibleIDs() = 0;
        // The search result the grid lists, best first; nothing while it
        // lists no search or awaits the first answer.
        virtual std::optional<QList<QUuid>> rankedIDs() = 0;
        virtual bool isSearching() const = 0;
        // What the grid lists, as the library is read for it.
        virtual LibraryQuery::Filter listFilter() const = 0;
        // The tiles on the pages shown are those of the list the grid shows
        // now, not tiles kept on screen while another list is read.
        virtual bool visibleIsCurrent() const = 0;
    };

    LibraryPicking(Grid &grid, ModelContext &context, PreferencesService &prefs, LibraryActions &actions, LibraryTelemetry &telemetry,
                   QObject *parent = nullptr);

    // A click on a tile; Shift extends from the anchor, Ctrl toggles.
    GridSelection::Tap tap(const QUuid &id, bool shift, bool command);
    Q_INVOKABLE void toggleSelection(const QString &shotID);
    Q_INVOKABLE bool isSelected(const QString &shotID) const;
    bool contains(const QUuid &id) const { return m_picked.contains(id); }
    QSet<QUuid> selectedIDs() const { return m_picked.ids(); }
    std::optional<QUuid> lastSelectedID() const { return m_picked.anchor(); }
    bool isSelectionMode() const { return !m_picked.isEmpty(); }

    // Every shot the grid lists, also beyond the pages loaded.
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    int selectedCount() const { return int(m_picked.count()); }
    QString selectedCountText() const;
    // How many selected shots the grid lists, the ones a bulk action acts
    // on; -1 while that is being read after the list changed.
    int listedSelectedCount() const { return m_listedKnown ? m_listed : -1; }
    // The grid lists something else now, or the library changed: the
    // listed selection is counted again.
    void listChanged();
    QString bulkDeleteTitle() const;
    QString bulkDeleteButtonTitle() const;
    bool bulkDeleteEnabled() const { return listedSelectedCount() > 0; }
    bool confirmingBulkDelete() const { return m_confirmingBulkDelete; }
    void setConfirmingBulkDelete(bool confirming);
    // The Delete key and the bar's button: asks only while selected shots are listed.
    Q_INVOKABLE void requestBulkDelete();
    // Each acts on the selected shots the grid lists, clears the selection and
    // reports the action, also when there was no pipeline to act.
    Q_INVOKABLE void confirmBulkDelete();
    Q_INVOKABLE void bulkMoveToCapsule(const QString &capsuleID);
    Q_INVOKABLE void bulkMoveToFolder(const QString &folderID);
    Q_INVOKABLE void bulkSendToInbox();
    // What a bulk action asks of the actions, with the keys it acts on.
    using BulkCall = std::function<void(LibraryActions &, const QList<qint64> &)>;
    // The bar's move menu, entries as in the tile's; disabled with no capsule
    // and no folder, or no selected shot listed. Headed by bulkMoveTitle.
    Q_INVOKABLE QVariantList bulkMenu() const;
    QString bulkMoveTitle() const;
    bool bulkMoveEnabled() const;

    // The selected screenshots the grid lists (a search: its result); the
    // bulk actions act on these. Read as keys off the GUI thread.
    QCoro::Task<QList<qint64>> selectedKeys();

Q_SIGNALS:
    void selectedIDsChanged();
    void selectionModeChanged();
    void confirmingBulkDeleteChanged();
    void bulkMenuChanged();
    void listedSelectedChanged();

private:
    // After every change of the selection. `listedDelta`: how the number of
    // listed selected shots changed, when that is known without a read.
    void pickedChanged(bool modeBefore, std::optional<int> listedDelta = std::nullopt);
    // Counts the listed selection afresh; unknown meanwhile unless `keepShown`.
    void recount(bool keepShown);
    QCoro::Task<> readListed(quint64 ticket);
    void setListed(std::optional<int> count);
    QCoro::Task<> bulk(BulkActionKind kind, BulkCall call);

    Grid &m_grid;
    ModelContext &m_context;
    PreferencesService &m_prefs;
    LibraryActions &m_actions;
    LibraryTelemetry &m_telemetry;
    GridSelection m_picked;
    // A select all of the whole list reads its ids off the GUI thread; the
    // selection takes them once they are in, unless it changed meanwhile.
    std::optional<IdsRead> m_selectingAll;
    quint64 m_selectAllTicket = 0;
    QCoro::Task<> finishSelectAll(IdsRead reading, quint64 ticket, LibraryQuery::Filter filter);
    bool m_confirmingBulkDelete = false;
    // The listed selected shots: the latest count, whether it is current, and
    // the count under way (a newer one drops an older one's answer).
    int m_listed = 0;
    bool m_listedKnown = true;
    quint64 m_listedTicket = 0;
};

} // namespace brisolt
