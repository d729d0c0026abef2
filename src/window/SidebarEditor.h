#pragma once

#include "app/CapsuleTaxonomy.h"
#include "authoring/CapsuleCreationFlowModel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace brisolt {

class AnalyticsEvent;
class ModelContext;
class PreferencesService;
class SidebarCoordinator;

// What the sidebar changes besides navigating: renaming capsules and folders
// through their alerts, deleting them, making a new folder, and making
// capsules through the new-capsule picker and then the composer. Capsules and
// folders change only through the preferences, the selection only through the
// coordinator; screenshots leave a deleted capsule or folder by key off the
// GUI thread, and a store that cannot save them stops the delete.
//   QML: SidebarEditor { id: editor }  …  editor.beginCapsuleRename(targetID)
class SidebarEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool renamingCapsule READ renamingCapsule NOTIFY renamingChanged)
    Q_PROPERTY(bool renamingFolder READ renamingFolder NOTIFY renamingChanged)
    Q_PROPERTY(QString renameDraft READ renameDraft WRITE setRenameDraft NOTIFY renameDraftChanged)
    Q_PROPERTY(bool showingCapsuleCreation READ showingCapsuleCreation NOTIFY sheetsChanged)
    // A new picker each time the sheet opens; null while it is closed.
    Q_PROPERTY(brisolt::CapsuleCreationFlowModel *creationFlow READ creationFlow NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingCapsuleComposer READ showingCapsuleComposer NOTIFY sheetsChanged)
    // What the composer is opened for; empty without a category.
    Q_PROPERTY(QString composerCategoryName READ composerCategoryName NOTIFY sheetsChanged)
    Q_PROPERTY(QString composerCategoryContext READ composerCategoryContext NOTIFY sheetsChanged)
    // The capsules and folders (ids as text) whose delete did not finish:
    // their rows say so until they are asked to go again.
    Q_PROPERTY(QStringList unfinishedDeletes READ unfinishedDeletes NOTIFY unfinishedDeletesChanged)

public:
    // Runs `then` after `ms` milliseconds unless `owner` is gone by then.
    using Schedule = std::function<void(int ms, QObject *owner, std::function<void()> then)>;

    struct Services {
        PreferencesService *prefs = nullptr;
        SidebarCoordinator *coordinator = nullptr;
        ModelContext *context = nullptr;
        std::function<void(const AnalyticsEvent &)> track;
        std::function<void()> fireSnapshot;
        Schedule schedule;

        // The shared preferences and coordinator, the library's context,
        // analytics, the forced statistics snapshot and a timer.
        static Services program();
    };

    // The pause between the picker closing and the composer opening.
    static constexpr int composerDelayMs = 150;

    explicit SidebarEditor(QObject *parent = nullptr);
    explicit SidebarEditor(Services services, QObject *parent = nullptr);
    ~SidebarEditor() override;

    std::optional<QUuid> renamingCapsuleID() const { return m_renamingCapsuleID; }
    std::optional<QUuid> renamingFolderID() const { return m_renamingFolderID; }
    bool renamingCapsule() const { return m_renamingCapsuleID.has_value(); }
    bool renamingFolder() const { return m_renamingFolderID.has_value(); }
    QString renameDraft() const { return m_renameDraft; }
    void setRenameDraft(const QString &draft);

    bool showingCapsuleCreation() const { return m_showingCapsuleCreation; }
    CapsuleCreationFlowModel *creationFlow() const { return m_creationFlow; }
    bool showingCapsuleComposer() const { return m_showingCapsuleComposer; }
    const std::optional<CapsuleCategory> &composerCategory() const { return m_composerCategory; }
    QString composerCategoryName() const;
    QString composerCategoryContext() const;

    // Rows hand in their id as text (the sidebar model's targetID).
    Q_INVOKABLE void beginCapsuleRename(const QString &capsuleID);
    Q_INVOKABLE void beginFolderRename(const QString &folderID);
    Q_INVOKABLE void commitCapsuleRename();
    Q_INVOKABLE void commitFolderRename();
    // "Cancel", Escape or any other way the alert goes away; the draft stays.
    Q_INVOKABLE void closeCapsuleRename();
    Q_INVOKABLE void closeFolderRename();

    // A delete that fails part-way keeps the capsule or folder and puts it
    // among unfinishedDeletes(); asked again, it finishes.
    Q_INVOKABLE void deleteCapsule(const QString &capsuleID);
    Q_INVOKABLE void deleteFolder(const QString &folderID);
    QStringList unfinishedDeletes() const;
    Q_INVOKABLE void createFolder();

    // The "Capsules" header's add button.
    Q_INVOKABLE void openCapsuleCreation();
    // The picker's close button, or the sheet dismissed.
    Q_INVOKABLE void closeCapsuleCreation();
    void createCapsule(const CapsuleTemplate &chosen);
    void openComposer(const std::optional<CapsuleCategory> &category);
    Q_INVOKABLE void saveComposedCapsules(const QList<brisolt::Capsule> &capsules);
    // The composer's own cancel: also forgets the category.
    Q_INVOKABLE void cancelComposer();
    // The sheet dismissed from outside (Escape): the category stays.
    Q_INVOKABLE void dismissComposer();

    // "New folder", else "New folder 2", "New folder 3"… the first no folder uses.
    static QString freeFolderName(const QList<Folder> &folders);

Q_SIGNALS:
    void renamingChanged();
    void renameDraftChanged();
    void sheetsChanged();
    void unfinishedDeletesChanged();

private:
    // The deletes' writes go on off the GUI thread; the selection, analytics
    // and snapshot follow once they are done.
    QCoro::Task<> removeCapsule(Capsule capsule);
    QCoro::Task<> removeFolder(QUuid folderID);
    void setShowingCapsuleCreation(bool showing);
    void track(const AnalyticsEvent &event);
    void fireSnapshot();
    void setUnfinished(const QUuid &id, bool unfinished);

    Services m_services;
    QSet<QUuid> m_unfinished;
    std::optional<QUuid> m_renamingCapsuleID;
    std::optional<QUuid> m_renamingFolderID;
    QString m_renameDraft;
    bool m_showingCapsuleCreation = false;
    QPointer<CapsuleCreationFlowModel> m_creationFlow;
    std::optional<CapsuleCategory> m_composerCategory;
    bool m_showingCapsuleComposer = false;
};

} // namespace brisolt
