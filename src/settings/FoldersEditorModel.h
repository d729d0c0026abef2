#pragma once

#include "SettingsViewModel.h"
#include "app/CapsuleTaxonomy.h"
#include "capture/CapsuleDeletion.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QQmlEngine>
#include <QSet>
#include <functional>
#include <optional>

namespace brisolt {

class PreferencesService;

// The Folders tab: the stored folder list as rows (id, name) that follow the
// preferences whoever changes them, and the tab's add, rename, move and delete.
// A rename keeps the rows in place (only the name changes), so a field being
// typed into keeps its place.
//   QML: FoldersEditorModel { id: folders }  …  ListView { model: folders }
class FoldersEditorModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString newFolderName READ newFolderName WRITE setNewFolderName NOTIFY newFolderNameChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY newFolderNameChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)

public:
    // DeleteNoteRole: says the folder's delete did not finish, until it is asked again.
    enum Role { IdRole = Qt::UserRole + 1, NameRole, DeleteNoteRole };

    // Sends a folder's screenshots back to the inbox, then takes it off the
    // list (see brisolt::deleteFolder).
    using DeleteFolder = std::function<QCoro::Task<EntryDeletion>(QUuid)>;

    explicit FoldersEditorModel(QObject *parent = nullptr);
    FoldersEditorModel(PreferencesService &prefs, TrackEvent track, DeleteFolder remove, std::function<void()> fireSnapshot,
                       QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString newFolderName() const { return m_newFolderName; }
    void setNewFolderName(const QString &name);
    bool canAdd() const { return !m_newFolderName.trimmed().isEmpty(); }
    bool isEmpty() const { return m_rows.isEmpty(); }

    Q_INVOKABLE void addFolder();
    Q_INVOKABLE void rename(const QString &id, const QString &name);
    Q_INVOKABLE void moveFolder(const QString &id, int offset);
    Q_INVOKABLE void deleteFolder(const QString &id);

    // The one delete the program uses: over the library's context, off `prefs`.
    static DeleteFolder deleteInLibrary(PreferencesService &prefs);

Q_SIGNALS:
    void newFolderNameChanged();
    void isEmptyChanged();

private:
    void sync();
    int indexOf(const QUuid &id) const;
    QCoro::Task<> remove(QUuid folderID);
    void setUnfinished(const QUuid &id, bool unfinished);

    PreferencesService &m_prefs;
    TrackEvent m_track;
    DeleteFolder m_remove;
    std::function<void()> m_fireSnapshot;
    QList<Folder> m_rows;
    QSet<QUuid> m_unfinished;
    QString m_newFolderName;
};

} // namespace brisolt
