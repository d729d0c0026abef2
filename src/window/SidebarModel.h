#pragma once

#include "app/CapsuleTaxonomy.h"
#include "library/LibraryQuery.h"
#include "library/SidebarSelection.h"
#include "platform/ModelContext.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSqlDatabase>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace brisolt {

class LibraryCounter;
class PreferencesService;
class SidebarCoordinator;

// The sidebar's rows, top to bottom: "All Screenshots", "Needs screening", the
// capsules with their open groups and items, then the folders, each with a
// section header. Counts are grouped in SQL once, off the GUI thread, then kept
// in step with every save by the rows it wrote; until the first count is in,
// rows show no number and groups and items (which show only with screenshots)
// no row. A save that lands while that count is read has it read again, so
// no number shown is a save behind or counts one twice. A group or item without screenshots has no row. The "Settings" row
// sits below the list and is not one of these rows.
class SidebarModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int allCount READ allCount NOTIFY countsChanged)
    Q_PROPERTY(int inboxCount READ inboxCount NOTIFY countsChanged)
    Q_PROPERTY(bool countsKnown READ countsKnown NOTIFY countsChanged)
    Q_PROPERTY(bool settingsSelected READ settingsSelected NOTIFY selectionChanged)
    // The capsules and folders (ids as text) whose delete did not finish; their
    // rows carry unfinishedDeleteNote() as `deleteNote`. Bound to the editor's.
    Q_PROPERTY(QStringList unfinishedDeletes READ unfinishedDeletes WRITE setUnfinishedDeletes NOTIFY unfinishedDeletesChanged)

public:
    enum class RowType { Fixed, Header, Capsule, Group, Item, Folder };
    Q_ENUM(RowType)
    enum Role {
        TypeRole = Qt::UserRole + 1,
        TitleRole,
        SymbolRole,
        CountRole,
        IconSizeRole,
        BadgeRole,
        DisclosureRole,
        ExpandedRole,
        IndentRole,
        SelectedRole,
        SelectionRole,
        TargetIDRole,
        DeleteNoteRole,
    };

    // Where a screenshot is filed, as far as the counts care.
    struct Placement {
        std::optional<QUuid> capsule;
        std::optional<QUuid> folder;
        std::optional<QString> group;
        std::optional<QString> item;
        bool operator==(const Placement &) const = default;
    };
    // Counts read once from the store, then moved by each saved row.
    struct Counts {
        int all = 0;
        // By capsule and folder id together (a null id: none): which of them
        // are unfiled depends on the capsules and folders that exist.
        QHash<std::pair<QUuid, QUuid>, int> placements;
        QHash<QUuid, int> capsules;
        QHash<QUuid, int> folders;
        QHash<QString, int> groups; // group key (composed name)
        QHash<QString, int> items;  // group key + "\n" + item name (composed)
        int capsule(const QUuid &id) const { return capsules.value(id); }
        int folder(const QUuid &id) const { return folders.value(id); }
        int group(const QUuid &capsule, const QString &group) const;
        int item(const QUuid &capsule, const QString &group, const QString &item) const;
        // The shots in none of these capsules and folders.
        int unfiled(const QList<Capsule> &existingCapsules, const QList<Folder> &existingFolders) const;
        void add(const Placement &placement, int delta);
        void add(const Counts &other);
    };
    static std::optional<Counts> count(QSqlDatabase db);
    static Counts counted(const QList<LibraryQuery::PlacementCount> &grouped);

    struct Row {
        RowType type = RowType::Fixed;
        QString title;
        QString symbol;
        std::optional<int> count;
        int iconSize = 14;
        bool badge = false;
        bool disclosure = false;
        bool expanded = false;
        int indent = 0;
        SidebarSelection selection;
        QString targetID;
        QString groupKey;
        QString deleteNote; // a capsule or folder whose delete did not finish
        friend bool operator==(const Row &, const Row &) = default;
    };

    explicit SidebarModel(QObject *parent = nullptr);
    // Counts through `counter`, or through one of its own over the context's file.
    SidebarModel(ModelContext &context, PreferencesService &prefs, SidebarCoordinator &coordinator, QObject *parent = nullptr,
                 LibraryCounter *counter = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<Row> &rows() const { return m_rows; }
    const Counts &counts() const { return m_counts; }

    // 0 until the counts are known.
    int allCount() const { return m_counts.all; }
    // The shots in no capsule and no folder that exists.
    int inboxCount() const;
    bool countsKnown() const { return m_countsKnown; }
    bool settingsSelected() const;
    QStringList unfinishedDeletes() const { return m_unfinishedDeletes; }
    void setUnfinishedDeletes(const QStringList &ids);

    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void selectSettings();
    Q_INVOKABLE void toggleDisclosure(int row);
    // The row for a selection, -1 when none shows it.
    Q_INVOKABLE int rowOf(const brisolt::SidebarSelection &selection) const;

    // Opens the rows above a newly selected capsule, group or item.
    void expandAncestors(const SidebarSelection &selection);

Q_SIGNALS:
    void countsChanged();
    void selectionChanged();
    void unfinishedDeletesChanged();

private:
    static Placement placement(const QVariantList &values);
    void storeSaved(const ModelContext::Changes &changes);
    void startCounting();
    void placementsCounted(quint64 ticket, bool ok, const QList<LibraryQuery::PlacementCount> &grouped);
    void placesChanged();
    void rebuild();
    QList<Row> buildRows() const;

    ModelContext &m_context;
    PreferencesService &m_prefs;
    SidebarCoordinator &m_coordinator;
    Counts m_counts;
    LibraryCounter *m_counter;
    bool m_countsKnown = false;
    quint64 m_countTicket = 0; // asked, not answered yet
    bool m_savedWhileCounting = false;
    QList<Row> m_rows;
    QStringList m_unfinishedDeletes;
};

} // namespace brisolt
