#include "library/PipelineLibraryActions.h"

#include "capture/CapturePipeline.h"
#include "capture/LibraryService.h"

namespace brisolt {

bool PipelineLibraryActions::hasPipeline() const
{
    return m_service.pipeline() != nullptr;
}

void PipelineLibraryActions::assign(Screenshot *shot, const std::optional<Capsule> &capsule)
{
    // Started and left to run: a route outlives the tile that asked for it.
    if (CapturePipeline *pipeline = m_service.pipeline())
        pipeline->assign(shot, capsule);
}

void PipelineLibraryActions::routeThen(Screenshot *shot, const std::optional<Capsule> &capsule, QObject *receiver,
                                       std::function<void()> done)
{
    CapturePipeline *pipeline = m_service.pipeline();
    if (!pipeline) {
        done();
        return;
    }
    // The task runs on in the service's pipeline; only the note that it ended
    // is tied to the receiver, and dropped if the receiver went first.
    QCoro::Task<> work = capsule ? pipeline->route(shot, *capsule) : pipeline->assign(shot, std::nullopt);
    QCoro::connect(std::move(work), receiver, std::move(done));
}

void PipelineLibraryActions::move(Screenshot *shot, const std::optional<Folder> &folder)
{
    if (CapturePipeline *pipeline = m_service.pipeline())
        pipeline->move(shot, folder);
}

void PipelineLibraryActions::remove(Screenshot *shot)
{
    if (CapturePipeline *pipeline = m_service.pipeline())
        pipeline->remove(shot);
}

// Each is started and left to run: the pipeline owns the work.
void PipelineLibraryActions::bulkDelete(const QList<qint64> &keys)
{
    if (CapturePipeline *pipeline = m_service.pipeline())
        pipeline->bulkDelete(keys);
}

void PipelineLibraryActions::bulkMove(const QList<qint64> &keys, const std::optional<Folder> &folder)
{
    if (CapturePipeline *pipeline = m_service.pipeline())
        pipeline->bulkMove(keys, folder);
}

void PipelineLibraryActions::bulkMove(const QList<qint64> &keys, const Capsule &capsule)
{
    if (CapturePipeline *pipeline = m_service.pipeline())
        pipeline->bulkMove(keys, std::optional<Capsule>(capsule));
}

void PipelineLibraryActions::stopWatching()
{
    m_service.stopWatching();
}

void PipelineLibraryActions::startWatching()
{
    m_service.startWatching();
}

bool PipelineLibraryActions::isWatchedFolderUnavailable() const
{
    return m_service.isWatchedFolderUnavailable();
}

void PipelineLibraryActions::onWatchingChanged(QObject *receiver, std::function<void()> changed)
{
    QObject::connect(&m_service, &LibraryService::isWatchingChanged, receiver, changed);
    QObject::connect(&m_service, &LibraryService::watchedFolderUnavailableChanged, receiver, std::move(changed));
}

bool PipelineLibraryActions::isStoreFull() const
{
    return m_service.isStoreFull();
}

void PipelineLibraryActions::onStoreFullChanged(QObject *receiver, std::function<void()> changed)
{
    QObject::connect(&m_service, &LibraryService::isStoreFullChanged, receiver, std::move(changed));
}

} // namespace brisolt
