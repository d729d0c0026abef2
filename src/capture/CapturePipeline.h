#pragma once

#include "analysis/CloudVisionAnalyzer.h"
#include "app/CapsuleTaxonomy.h"
#include "capture/LibraryScan.h"
#include "capture/RouteSteps.h"
#include "platform/ModelContext.h"
#include "telemetry/AnalyticsEvent.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>
#include <functional>
#include <optional>

namespace brisolt {

class PipelineReporter;
class Screenshot;

// The one writer of Screenshot rows: it takes new image files in, files
// screenshots into capsules (with analysis), folders or the inbox, deletes
// them with their files, resumes interrupted routes and keeps the library in
// step with the files on disk. GUI thread only; it keeps no state besides its
// context and whether its disk was found full, and its operations report
// nothing to their callers.
class CapturePipeline : public QObject {
    Q_OBJECT

public:
    // What a route stores about a screenshot for one capsule.
    struct Processed {
        QString ocr;
        // The time limit cut the recognition short: how much it read.
        std::optional<OCRService::Cut> ocrCut;
        QString description;
        EmbeddingVector embedding;
        QStringList autoTags;
        QStringList sceneCategories;
        std::optional<QString> groupName;
        std::optional<QString> itemName;
        std::optional<CloudVisionAnalyzer::Usage> cloudUsage;
        // Set when the chosen road gave no answer: why.
        std::optional<AnalysisFailure> failure;
        // The capsule was deleted before a model was asked: nothing else is set.
        bool capsuleGone = false;
    };

    // What a route stores at most of what a model sends: enough for any real
    // screen, little enough for the library and its views. The recognised
    // text is kept whole: the recognition's time limit bounds it, and a word
    // far down a full-page capture must stay searchable.
    static constexpr qsizetype maxDescriptionCharacters = 1000;
    static constexpr qsizetype maxModelTags = 20;

    static constexpr qint64 maxRecoveryAttempts = 5;

    CapturePipeline(ModelContext &context, PipelineReporter &reporter, RouteSteps steps = {}, QObject *parent = nullptr);
    ~CapturePipeline() override;

    ModelContext &context() const { return m_context; }

    // Files one screenshot into a capsule with analysis. The key and the target
    // are saved before the analysis starts, so a quit during it leaves the row
    // marked for recovery; the result is applied to the row as it is then (a
    // row deleted meanwhile stays deleted, and a capsule deleted before or
    // during the analysis leaves the row where it was, a new one in the
    // inbox). An analysis that fails files a new row with a description from
    // its file; a row analysed or placed before keeps all of that (see
    // RouteFailure). Either way the row says why. Reports nothing to the caller.
    QCoro::Task<> route(Screenshot *shot, Capsule capsule);
    // Routes again, one after the other, the rows whose route did not finish,
    // each at most maxRecoveryAttempts times.
    QCoro::Task<> recoverInFlightRoutes(QList<Capsule> capsules);

    // The road of one route: nothing means the on-device model.
    std::unique_ptr<VisionAnalyzer> makeAnalyzer();
    QString ensureIdempotencyKey(Screenshot *shot);
    void persistRoutingTarget(const Capsule &capsule, Screenshot *shot);
    // Its work runs off the GUI thread; it resumes on the GUI thread between
    // the steps (where it asks whether the capsule still exists) and touches no row.
    static QCoro::Task<Processed> process(RouteSteps steps, QUrl file, std::shared_ptr<VisionAnalyzer> analyzer, Capsule capsule,
                                          QString idempotencyKey);
    // Lower-cased, trimmed, 1 to 40 characters, distinct, sorted.
    static QStringList normalizeTags(const QStringList &tags);
    void logUsage(const CloudVisionAnalyzer::Usage &usage, const QString &kind, const std::optional<QUuid> &screenshotID);

    // A new row for a file not stored yet, with its pixel size when readable.
    // The duplicate test and the insert run without a pause between them, so
    // two callers reaching the same file at once still make one row.
    void ingest(const QUrl &file);
    // The same for several files at once, stored in one save, so a burst of
    // screenshots costs the library one write and its views one update. When
    // that save fails, each file is taken in on its own, so one bad row costs
    // only itself. Returns, per file, the screenshot to show: its new row, or
    // the most recent one already stored for it; none where it failed.
    // Pixel sizes read beforehand (off the GUI thread) may be given; a file
    // missing from them is read here.
    using PixelSizes = QHash<QUrl, std::optional<QSize>>;
    QList<Screenshot *> ingestAll(const QList<QUrl> &files, const PixelSizes &sizes = {});
    static PixelSizes readPixelSizes(const QList<QUrl> &files);
    // Since an ingest failed for want of space on the library's disk, until
    // the next ingest is stored. Such a failure sends no crash report.
    bool isStoreFull() const { return m_storeFull; }
    bool isKnown(const QUrl &file);
    Screenshot *mostRecentShot(const QUrl &file);

    // Filing. No folder / no capsule means the inbox.
    void move(Screenshot *shot, const std::optional<Folder> &folder);
    // With a capsule: out of its folder and routed. Without: to the inbox,
    // quietly (no analytics, a failed save is left pending).
    QCoro::Task<> assign(Screenshot *shot, std::optional<Capsule> capsule);
    // Deletes the row and its file; the file goes before the row's deletion
    // is committed, so a delete cut short never leaves a file without its row.
    // (`delete` is a keyword.)
    void remove(Screenshot *shot);
    // A plain file only, never a folder's contents, a link or a device. Any thread.
    static bool removeRegularFile(const QUrl &file);
    // The same for many rows, by key, written off the GUI thread without
    // reading the rows in: a chunk at a time, each chunk's files removed
    // before its deletion is committed. Rows that are gone are skipped.
    QCoro::Task<> bulkDelete(QList<qint64> keys);
    static constexpr int deleteChunk = ModelContext::keyChunk;
    // Into a folder (none: the inbox) or a capsule without analysis (none:
    // the inbox), off the GUI thread, a chunk per commit: cut short, each
    // row is either moved whole or as it was.
    QCoro::Task<> bulkMove(QList<qint64> keys, std::optional<Folder> folder);
    QCoro::Task<> bulkMove(QList<qint64> keys, std::optional<Capsule> capsule);
    // Before a capsule or folder is deleted: every screenshot filed in it
    // goes back to the inbox (out of a capsule, its group and item go too;
    // other placement stays), its keys read and its rows written off the GUI
    // thread, a chunk per commit; a row moved elsewhere meanwhile is left
    // where it went. Returns how many moved once a last look finds none left
    // there and no save since has filed one there: the caller takes the
    // capsule or folder off its list before returning to the event loop.
    // None when the store failed or shots kept being filed there (logged):
    // the capsule or folder should then stay, and each row is either moved
    // or as it was.
    QCoro::Task<std::optional<int>> unfileCapsule(QUuid capsuleID);
    QCoro::Task<std::optional<int>> unfileFolder(QUuid folderID);
    // Every screenshot record goes, by key off the GUI thread, a chunk per
    // commit; the image files stay. How many went, or none when the store
    // failed part-way (logged; the rows not reached stay).
    QCoro::Task<std::optional<int>> removeAllRecords();

    // Upkeep. The prune leaves everything alone while the watched folder is
    // missing (an unmounted volume, a renamed folder) or `outOfReach` says its
    // files are away (see FolderReach): they are then only out of reach, not
    // gone. Both look at every file on a worker thread and change the rows
    // found in batches, letting the event loop run between.
    QCoro::Task<> pruneMissingFiles(QUrl watchedFolder, std::function<bool()> outOfReach = {});
    QCoro::Task<> backfillDimensions();
    // Turns upright, once, the sizes that earlier versions stored unturned
    // (see LibraryScan::turnedSizes): the library notes how far it has got,
    // and that it is done. Off the GUI thread: the files' headers are read a
    // batch at a time on the reader's background lane, the sizes written by
    // key. Held off, like the prune, while the files are out of reach.
    QCoro::Task<> turnSizesUpright(QUrl watchedFolder, std::function<bool()> outOfReach = {});

    // "shot.routed" (path "hud"), and once after onboarding "onboarding.first_shot_routed".
    void trackRouted(RouteDestination destination, bool isAIRouting, const std::optional<QUuid> &targetID);

Q_SIGNALS:
    void storeFullChanged();

private:
    using SizeWanted = std::function<bool(const Screenshot &, const LibraryScan::Found &)>;
    // Sets the size found for each row `wanted` still (looked at on the GUI
    // thread), in batches with the event loop between: how many were set,
    // nothing when the library closed meanwhile.
    QCoro::Task<std::optional<int>> setSizes(QList<LibraryScan::Found> found, SizeWanted wanted);
    // How many of the rows found took their size turned; none when a write failed (logged).
    QCoro::Task<std::optional<int>> turnStoredSizes(QList<LibraryScan::Found> found);
    // Takes the searched text of deleted rows out of the search's index, off
    // the GUI thread, after the deletes are done.
    QCoro::Task<> tidySearchIndex();
    // Places the rows of `keys` as `placement` says; `kind` and the target
    // name only tell the log where they went.
    QCoro::Task<> moveKeys(QList<qint64> keys, QHash<int, QVariant> placement, QString kind, std::optional<QUuid> to, QString toName);
    void ingestOne(const QUrl &file, const PixelSizes &sizes);
    void setStoreFull(bool full);
    // Whether a failed analysis into `capsule` would undo work: the row holds
    // a model's description, or a group or item that stays placed there.
    static bool hasEarlierAnalysis(const Screenshot &row, const Capsule &capsule);
    // The end of a route whose analysis failed on such a row.
    void keepEarlierAnalysis(Screenshot *row, const Capsule &capsule, const AnalysisFailure &failure);
    // The end of a route whose capsule was deleted while it ran.
    void leaveInInbox(Screenshot *row, const QUuid &deletedCapsuleID);
    // The rows whose `field` holds `id`, set to `placement` by key, pass
    // after pass until a last look finds none; `what` names them in the log.
    QCoro::Task<std::optional<int>> unfile(int field, QUuid id, QHash<int, QVariant> placement, QString what);
    // Passes before a capsule or folder that shots keep being filed into is
    // given up on (the delete then did not finish).
    static constexpr int unfilePasses = 4;

    ModelContext &m_context;
    QPointer<ModelContext> m_contextAlive;
    PipelineReporter &m_reporter;
    RouteSteps m_steps;
    bool m_storeFull = false;
};

} // namespace brisolt
