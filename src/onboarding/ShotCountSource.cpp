#include "ShotCountSource.h"

#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "platform/ModelContext.h"

#include <QDir>

namespace brisolt {

namespace {

std::unique_ptr<ShotCountSource> &programSource()
{
    static std::unique_ptr<ShotCountSource> source;
    return source;
}

} // namespace

ShotCountSource &ShotCountSource::program()
{
    auto &source = programSource();
    if (!source)
        source = std::make_unique<WatchedFolderShotCount>(PreferencesService::shared());
    return *source;
}

void ShotCountSource::setProgram(std::unique_ptr<ShotCountSource> source)
{
    programSource() = std::move(source);
}

StoreShotCount::StoreShotCount(ModelContext &context, QObject *parent)
    : ShotCountSource(parent)
    , m_context(context)
{
    connect(&m_context, &ModelContext::didSave, this, [this](const ModelContext::Changes &changes) {
        if (changes.touches(Screenshot::entitySchema()))
            recount();
    });
    connect(&m_context, &ModelContext::didRollback, this, &StoreShotCount::recount);
    recount();
}

void StoreShotCount::recount()
{
    // A failed count keeps the last one: a store error is no new screenshot.
    const std::optional<int> count = m_context.fetchCount<Screenshot>();
    if (!count || *count == m_count)
        return;
    m_count = *count;
    Q_EMIT countChanged(m_count);
}

WatchedFolderShotCount::WatchedFolderShotCount(PreferencesService &prefs, QObject *parent)
    : ShotCountSource(parent)
    , m_prefs(prefs)
{
    connect(&m_prefs, &PreferencesService::watchedFolderChanged, this, &WatchedFolderShotCount::follow);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &WatchedFolderShotCount::recount);
    follow();
}

int WatchedFolderShotCount::countImages(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    static const QStringList patterns = {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                         QStringLiteral("*.heic"), QStringLiteral("*.tiff")};
    // Hidden files are left out by the default filter, as the pipeline leaves them out.
    QDir dir(folder, QString(), QDir::NoSort, QDir::Files);
    dir.setNameFilters(patterns);
    return int(dir.entryList().size());
}

void WatchedFolderShotCount::follow()
{
    const QUrl url = m_prefs.watchedFolder();
    const QString folder = url.isLocalFile() ? url.toLocalFile() : QString();
    if (folder != m_folder) {
        if (!m_folder.isEmpty())
            m_watcher.removePath(m_folder);
        m_folder = folder;
        if (!m_folder.isEmpty())
            m_watcher.addPath(m_folder);
    }
    recount();
}

void WatchedFolderShotCount::recount()
{
    const int count = countImages(m_folder);
    if (count == m_count)
        return;
    m_count = count;
    Q_EMIT countChanged(count);
}

} // namespace brisolt
