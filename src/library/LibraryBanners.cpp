#include "library/LibraryBanners.h"
#include "app/PreferencesService.h"
#include "library/LibraryActions.h"
#include "platform/ModelContext.h"
#include <QFileInfo>
#include <QSqlDatabase>

namespace brisolt {

LibraryBanners::LibraryBanners(ModelContext &context, PreferencesService &prefs, LibraryActions &actions, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_prefs(prefs)
    , m_actions(actions)
{
    connect(&m_prefs, &PreferencesService::watchedFolderChanged, this, &LibraryBanners::changed);
    connect(&m_prefs, &PreferencesService::saveErrorChanged, this, &LibraryBanners::changed);
    // A watch that ends on its own means the folder went away.
    m_actions.onWatchingChanged(this, [this] { Q_EMIT changed(); });
    m_actions.onStoreFullChanged(this, [this] { Q_EMIT changed(); });
}

bool LibraryBanners::isWatchedFolderUnavailable() const
{
    // As stored: a folder that does not resolve at launch is the one to show missing.
    const QUrl folder = m_prefs.storedWatchedFolder();
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder.toLocalFile());
    // Also a folder that is there but not the one watched: the empty mount
    // point of a drive that is away.
    return (!info.exists() && !info.isSymLink()) || m_actions.isWatchedFolderUnavailable();
}

QString LibraryBanners::watchedFolderPath() const
{
    const QUrl folder = m_prefs.storedWatchedFolder();
    return folder.isEmpty() ? QString() : folder.toLocalFile();
}

bool LibraryBanners::isNotRecording() const
{
    return m_actions.isStoreFull();
}

QString LibraryBanners::libraryFolderPath() const
{
    const QString file = m_context.database().databaseName();
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

QString LibraryBanners::settingsSaveError() const
{
    return m_prefs.saveError();
}

QString LibraryBanners::settingsFilePath() const
{
    return m_prefs.defaultsFilePath();
}

void LibraryBanners::pickWatchedFolder(const QUrl &folder)
{
    if (folder.isEmpty())
        return;
    m_actions.stopWatching();
    m_prefs.setWatchedFolder(folder);
    m_actions.startWatching();
    Q_EMIT changed();
}

} // namespace brisolt
