#pragma once

#include "library/LibraryActions.h"

namespace brisolt {

class LibraryService;

// The library window's actions over its library service: filing through the
// service's pipeline (none until the launch task configures it) and watching
// through the service.
class PipelineLibraryActions final : public LibraryActions {
public:
    explicit PipelineLibraryActions(LibraryService &service)
        : m_service(service)
    {
    }

    bool hasPipeline() const override;
    void assign(Screenshot *shot, const std::optional<Capsule> &capsule) override;
    void routeThen(Screenshot *shot, const std::optional<Capsule> &capsule, QObject *receiver, std::function<void()> done) override;
    void move(Screenshot *shot, const std::optional<Folder> &folder) override;
    void remove(Screenshot *shot) override;
    void bulkDelete(const QList<qint64> &keys) override;
    void bulkMove(const QList<qint64> &keys, const std::optional<Folder> &folder) override;
    void bulkMove(const QList<qint64> &keys, const Capsule &capsule) override;
    void stopWatching() override;
    void startWatching() override;
    bool isWatchedFolderUnavailable() const override;
    void onWatchingChanged(QObject *receiver, std::function<void()> changed) override;
    bool isStoreFull() const override;
    void onStoreFullChanged(QObject *receiver, std::function<void()> changed) override;

private:
    LibraryService &m_service;
};

} // namespace brisolt
