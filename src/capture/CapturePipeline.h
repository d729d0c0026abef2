#pragma once

#include "app/CapsuleTaxonomy.h"
#include "telemetry/AnalyticsEvent.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>
#include <optional>

namespace brisolt {

class ModelContext;
class PipelineReporter;
class Screenshot;

// The one writer of Screenshot rows: it takes new image files in, files
// screenshots into capsules (with analysis), folders or the inbox, deletes
// them with their files, resumes interrupted routes and keeps the library in
// step with the files on disk. GUI thread only; it keeps no state besides its
// context, and its operations report nothing to their callers.
class CapturePipeline : public QObject {
    Q_OBJECT

public:
    explicit CapturePipeline(ModelContext &context, PipelineReporter &reporter, QObject *parent = nullptr);
    ~CapturePipeline() override;

    ModelContext &context() const { return m_context; }

    // A new row for a file not stored yet, with its pixel size when readable.
    // The duplicate test and the insert run without a pause between them, so
    // two callers reaching the same file at once still make one row.
    void ingest(const QUrl &file);
    bool isKnown(const QUrl &file);
    Screenshot *mostRecentShot(const QUrl &file);

    // Filing. No folder / no capsule means the inbox.
    void move(Screenshot *shot, const std::optional<Folder> &folder);
    // Deletes the row, then (after a successful save) its file. (`delete` is a keyword.)
    void remove(Screenshot *shot);
    void bulkDelete(const QList<Screenshot *> &shots);
    void bulkMove(const QList<Screenshot *> &shots, const std::optional<Folder> &folder);
    void bulkMove(const QList<Screenshot *> &shots, const std::optional<Capsule> &capsule);

    // Upkeep. The prune leaves everything alone while the watched folder is
    // missing (an unmounted volume, a renamed folder): its files are then only
    // out of reach, not gone.
    void pruneMissingFiles(const QUrl &watchedFolder);
    void backfillDimensions();

    // "shot.routed" (path "hud"), and once after onboarding "onboarding.first_shot_routed".
    void trackRouted(RouteDestination destination, bool isAIRouting, const std::optional<QUuid> &targetID);

private:
    bool removeRegularFile(const QUrl &file);
    // Changes every row, then saves once; a failure is logged and rolled back.
    bool saveBulk(const QList<Screenshot *> &shots, const std::function<void(Screenshot *)> &place, const char *what);

    ModelContext &m_context;
    PipelineReporter &m_reporter;
};

} // namespace brisolt
