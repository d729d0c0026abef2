#include "CapturePipeline.h"

#include "analysis/AnalysisPool.h"
#include "analysis/Embeddings.h"
#include "analysis/ScreenshotTagger.h"
#include "analysis/TextPrefix.h"
#include "app/Library.h"
#include "app/Log.h"
#include "app/Screenshot.h"
#include "app/UsageLog.h"
#include "capture/LibraryScan.h"
#include "capture/PipelineReporter.h"
#include "capture/RouteFailure.h"
#include "platform/HeapRelease.h"
#include "platform/ImageLoader.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace brisolt {

namespace {

QString idText(const QUuid &id)
{
    return uuidString(id);
}

FetchDescriptor byFileURL(const QUrl &file)
{
    return FetchDescriptor(Field(QStringLiteral("fileURL")) == file).withLimit(1);
}

QFuture<std::pair<QString, EmbeddingVector>> describeAndEmbed(RouteSteps::Describe describe, RouteSteps::Embed embed, QString path,
                                                              QList<SceneClassifier::Classification> scenes, QString ocr, bool answered,
                                                              QString description, QStringList autoTags)
{
    return QtConcurrent::run(analysisPool(), [=] {
        const QString text = answered ? description : describe(path, scenes, ocr);
        return std::make_pair(text, embed(text, ocr, autoTags));
    });
}

} // namespace

CapturePipeline::CapturePipeline(ModelContext &context, PipelineReporter &reporter, RouteSteps steps, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_contextAlive(&context)
    , m_reporter(reporter)
    , m_steps(std::move(steps))
{
    // The text of rows deleted one by one (a delete in the library, a reset
    // of the library) leaves the search's index right after, not only at the
    // next launch.
    connect(&context, &ModelContext::didSave, this, [this](const ModelContext::Changes &changes) {
        const auto isShot = [](const PersistentModel *row) { return &row->entity() == &Screenshot::entitySchema(); };
        if (std::any_of(changes.deleted.cbegin(), changes.deleted.cend(), isShot))
            tidySearchIndex();
    });
}

CapturePipeline::~CapturePipeline() = default;

// ingest

bool CapturePipeline::isKnown(const QUrl &file)
{
    // A failed count lets the file through as new.
    return m_context.fetchCount<Screenshot>(byFileURL(file)).value_or(0) > 0;
}

Screenshot *CapturePipeline::mostRecentShot(const QUrl &file)
{
    const auto rows = m_context.fetch<Screenshot>(byFileURL(file));
    return rows && !rows->isEmpty() ? rows->first() : nullptr;
}

namespace {

Screenshot *newShot(const QUrl &file, const CapturePipeline::PixelSizes &sizes = {})
{
    auto *shot = new Screenshot(file, Date::now());
    const auto known = sizes.constFind(file);
    if (const auto size = known != sizes.cend() ? *known : ImageLoader::pixelSize(file.toLocalFile())) {
        shot->setPixelWidth(size->width());
        shot->setPixelHeight(size->height());
    }
    return shot;
}

} // namespace

CapturePipeline::PixelSizes CapturePipeline::readPixelSizes(const QList<QUrl> &files)
{
    PixelSizes sizes;
    for (const QUrl &file : files)
        sizes.insert(file, ImageLoader::pixelSize(file.toLocalFile()));
    return sizes;
}

QList<Screenshot *> CapturePipeline::ingestAll(const QList<QUrl> &files, const PixelSizes &sizes)
{
    QList<QUrl> unknown;
    for (const QUrl &file : files) {
        if (!unknown.contains(file) && !isKnown(file))
            unknown.append(file);
    }
    QHash<QUrl, Screenshot *> fresh;
    if (unknown.size() == 1) {
        ingestOne(unknown.first(), sizes); // with its own failure report
    } else if (!unknown.isEmpty()) {
        for (const QUrl &file : unknown) {
            Screenshot *shot = newShot(file, sizes);
            m_context.insert(shot);
            fresh.insert(file, shot);
        }
        if (m_context.save()) {
            setStoreFull(false);
            for (const QUrl &file : unknown) {
                Log::info(Log::pipeline(),
                          QStringLiteral("ingested shot=%1 name=%2").arg(idText(fresh.value(file)->id()), Log::priv(file.fileName())));
                m_reporter.track(AnalyticsEvent::shotIngested());
            }
        } else if (m_context.lastErrorIsStorageFull()) {
            // Each file alone would fail the same way.
            Log::error(Log::pipeline(),
                       QStringLiteral("ingest batch save failed count=%1 err=%2").arg(unknown.size()).arg(m_context.lastError()));
            m_context.rollback();
            fresh.clear();
            for (qsizetype i = 0; i < unknown.size(); ++i)
                m_reporter.track(AnalyticsEvent::errorIngestFailed(IngestErrorCategory::LibrarySave));
            setStoreFull(true);
        } else {
            Log::error(Log::pipeline(),
                       QStringLiteral("ingest batch save failed count=%1 err=%2, taking the files one by one")
                           .arg(unknown.size())
                           .arg(m_context.lastError()));
            m_context.rollback();
            fresh.clear();
            for (const QUrl &file : unknown)
                ingestOne(file, sizes);
        }
    }
    QList<Screenshot *> shown;
    for (const QUrl &file : files)
        shown.append(fresh.contains(file) ? fresh.value(file) : mostRecentShot(file));
    return shown;
}

void CapturePipeline::ingest(const QUrl &file)
{
    ingestOne(file, {});
}

void CapturePipeline::setStoreFull(bool full)
{
    if (m_storeFull == full)
        return;
    m_storeFull = full;
    if (full)
        Log::error(Log::pipeline(), QStringLiteral("library disk full, new screenshots are not recorded"));
    else
        Log::info(Log::pipeline(), QStringLiteral("library disk has space again, new screenshots are recorded"));
    Q_EMIT storeFullChanged();
}

void CapturePipeline::ingestOne(const QUrl &file, const PixelSizes &sizes)
{
    if (isKnown(file))
        return;
    Screenshot *shot = newShot(file, sizes);
    const QUuid id = shot->id();
    const QString name = file.fileName();
    m_context.insert(shot);
    if (!m_context.save()) {
        const QString error = m_context.lastError();
        const bool full = m_context.lastErrorIsStorageFull();
        Log::error(Log::pipeline(), QStringLiteral("ingest save failed shot=%1 name=%2 err=%3").arg(idText(id), Log::priv(name), error));
        // A full disk is the user's to free, not a fault to report.
        if (!full) {
            CrashReporter::Context context;
            context.shotId = id;
            m_reporter.capture(CrashReporter::Error{QStringLiteral("SaveError"), error}, CrashReportTag::IngestSaveFailed, context);
        }
        m_reporter.track(AnalyticsEvent::errorIngestFailed(IngestErrorCategory::LibrarySave));
        m_context.rollback();
        if (full)
            setStoreFull(true);
        return;
    }
    setStoreFull(false);
    Log::info(Log::pipeline(), QStringLiteral("ingested shot=%1 name=%2").arg(idText(id), Log::priv(name)));
    m_reporter.track(AnalyticsEvent::shotIngested());
}

// routing

std::unique_ptr<VisionAnalyzer> CapturePipeline::makeAnalyzer()
{
    const bool useBackend = m_steps.useBackend && m_steps.useBackend();
    if (useBackend && m_steps.isSignedIn && m_steps.isSignedIn())
        return m_steps.backendAnalyzer ? m_steps.backendAnalyzer() : nullptr;
    if (useBackend)
        Log::error(Log::pipeline(), QStringLiteral("useBackend enabled but no auth — falling back"));
    if (m_steps.cloudAPIKey) {
        if (const auto key = m_steps.cloudAPIKey(); key && m_steps.cloudAnalyzer)
            return m_steps.cloudAnalyzer(*key);
    }
    return nullptr;
}

QString CapturePipeline::ensureIdempotencyKey(Screenshot *shot)
{
    if (const auto key = shot->routingIdempotencyKey(); key && !key->isEmpty())
        return *key;
    const QString key = uuidString(QUuid::createUuid());
    shot->setRoutingIdempotencyKey(key);
    if (shot->modelContext() && !m_context.save())
        Log::error(Log::pipeline(),
                   QStringLiteral("persist idempotency-key failed shot=%1 err=%2").arg(idText(shot->id()), m_context.lastError()));
    return key;
}

void CapturePipeline::persistRoutingTarget(const Capsule &capsule, Screenshot *shot)
{
    shot->setRoutingTargetCapsuleID(capsule.id);
    if (shot->modelContext() && !m_context.save())
        Log::error(Log::pipeline(),
                   QStringLiteral("persist routing target failed shot=%1 err=%2").arg(idText(shot->id()), m_context.lastError()));
}

QStringList CapturePipeline::normalizeTags(const QStringList &tags)
{
    QSet<QString> seen;
    QStringList kept;
    for (const QString &tag : tags) {
        const QString t = tag.toLower().trimmed().normalized(QString::NormalizationForm_C);
        const qsizetype length = characterCount(t);
        if (length == 0 || length > 40 || seen.contains(t))
            continue;
        seen.insert(t);
        kept.append(t);
    }
    // By Unicode scalar values: UTF-16 order would put characters above the
    // surrogate range before those encoded with surrogates.
    std::sort(kept.begin(), kept.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    return kept;
}

QCoro::Task<CapturePipeline::Processed> CapturePipeline::process(RouteSteps steps, QUrl file, std::shared_ptr<VisionAnalyzer> analyzer,
                                                                 Capsule capsule, QString idempotencyKey)
{
    const QString path = file.toLocalFile();
    // Both start at once and run side by side; each delivers exactly once.
    QCoro::Task<OCRService::Reading> textTask = steps.recognizeText(path);
    QCoro::Task<QList<SceneClassifier::Classification>> scenesTask = steps.classifyScenes(path);
    const OCRService::Reading recognized = co_await std::move(textTask);
    const QList<SceneClassifier::Classification> scenes = co_await std::move(scenesTask);
    const QString ocr = recognized.text;

    Processed result;
    // Recognising a full page takes seconds: a capsule deleted meanwhile is
    // asked about again here, before a model is (on the backend road, a paid
    // call), on the GUI thread the recognition resumed on.
    if (steps.capsuleExists && !steps.capsuleExists(capsule.id)) {
        result.capsuleGone = true;
        co_return result;
    }
    result.ocr = ocr;
    result.ocrCut = recognized.cut;
    for (const auto &scene : scenes)
        result.sceneCategories.append(scene.identifier);
    const QString filename = file.fileName();

    std::optional<Analysis> answer;
    if (recognized.tooLarge) {
        // Said with its size, as the card and the tile say it.
        result.failure = AnalysisFailure::tooLarge(*recognized.tooLarge);
    } else if (recognized.unreadable) {
        // Nothing can be learned from a picture that cannot be decoded; a
        // model would only guess from the file's name. The shot is filed
        // with the fallback and says why, rather than as a picture without text.
        result.failure = AnalysisFailure::of(AnalysisFailure::Kind::unreadableImage);
    } else if (analyzer) {
        const std::optional<QString> key = idempotencyKey;
        Analyzed<CloudVisionAnalyzer::Result> remote = co_await analyzer->analyze(file, filename, capsule, key);
        if (remote) {
            answer = remote->analysis;
            result.cloudUsage = remote->usage;
        } else {
            result.failure = remote.failure();
        }
    } else {
        Analyzed<Analysis> local = co_await steps.analyzeOnDevice(ocr, result.sceneCategories, filename, capsule);
        if (local)
            answer = std::move(*local);
        else
            result.failure = local.failure();
    }
    const QStringList heuristic = ScreenshotTagger::tags(scenes, ocr);

    if (answer) {
        // Asked for two or three; a model that sends thousands is cut short.
        result.autoTags = normalizeTags(answer->tags.mid(0, maxModelTags) + heuristic);
        if (const auto group = capsule.taxonomy.group(answer->groupName)) {
            result.groupName = group->name;
            result.itemName = capsule.taxonomy.canonicalItem(answer->itemName, group->name);
        } else if (!answer->groupName.isEmpty()) {
            Log::error(Log::pipeline(),
                       QStringLiteral("LLM returned unknown group capsule=%1 llm_group=%2 capsule_name=%3 filename=%4")
                           .arg(idText(capsule.id), Log::priv(answer->groupName), Log::priv(capsule.name), Log::priv(filename)));
        }
        result.description = characterPrefix(answer->description, maxDescriptionCharacters);
    } else {
        result.autoTags = heuristic;
    }

    // The description (composed when the model gave none) and the embedding
    // are made on the analysis threads.
    const bool answered = answer.has_value();
    const QString answeredDescription = result.description;
    auto made = co_await describeAndEmbed(steps.describe, steps.embed, path, scenes, ocr, answered, answeredDescription, result.autoTags);
    result.description = made.first;
    result.embedding = std::move(made.second);
    co_return result;
}

void CapturePipeline::logUsage(const CloudVisionAnalyzer::Usage &usage, const QString &kind, const std::optional<QUuid> &screenshotID)
{
    m_context.insert(new UsageLog(kind, usage.model, usage.inputTokens, usage.outputTokens, screenshotID));
    m_context.save(); // a usage record that cannot be saved is not worth a rollback
}

QCoro::Task<> CapturePipeline::route(Screenshot *shot, Capsule capsule)
{
    if (m_steps.accountKnown) {
        // Until the secret store has answered, the road cannot be chosen.
        const QUuid waitingId = shot->id();
        const QPointer<CapturePipeline> waiting(this);
        QCoro::Task<> known = m_steps.accountKnown();
        co_await std::move(known);
        if (!waiting || !m_contextAlive)
            co_return;
        shot = m_context.find<Screenshot>(waitingId);
        if (!shot) {
            Log::info(Log::pipeline(), QStringLiteral("route dropped, screenshot deleted shot=%1").arg(idText(waitingId)));
            co_return;
        }
    }
    // A capsule deleted before the analysis starts costs no model call (on the
    // backend road, a paid one) and leaves the row as it was.
    if (m_steps.capsuleExists && !m_steps.capsuleExists(capsule.id)) {
        Log::info(Log::pipeline(),
                  QStringLiteral("route dropped, capsule deleted shot=%1 capsule=%2").arg(idText(shot->id()), idText(capsule.id)));
        co_return;
    }
    std::shared_ptr<VisionAnalyzer> analyzer = makeAnalyzer();
    const QString key = ensureIdempotencyKey(shot);
    persistRoutingTarget(capsule, shot);
    const QUrl file = shot->fileURL();
    const QUuid id = shot->id();

    const QPointer<CapturePipeline> self(this);
    Processed processed = co_await process(m_steps, file, analyzer, capsule, key);
    if (!self || !m_contextAlive)
        co_return; // the library closed while the analysis ran

    // The row as it is now: the user may have deleted it meanwhile.
    Screenshot *row = m_context.find<Screenshot>(id);
    if (!row) {
        Log::info(Log::pipeline(), QStringLiteral("route dropped, screenshot deleted shot=%1").arg(idText(id)));
    } else if (processed.capsuleGone || (m_steps.capsuleExists && !m_steps.capsuleExists(capsule.id))) {
        leaveInInbox(row, capsule.id);
    } else if (processed.failure && hasEarlierAnalysis(*row, capsule)) {
        keepEarlierAnalysis(row, capsule, *processed.failure);
    } else {
        row->setOcrText(processed.ocr);
        row->setOcrCut(processed.ocrCut ? std::optional(processed.ocrCut->code()) : std::nullopt);
        row->setAiDescription(processed.description);
        row->setEmbeddingData(embeddingData(processed.embedding));
        row->setEmbedderId(processed.embedding.empty() || !m_steps.embedderId ? QString() : m_steps.embedderId());
        row->setAutoTags(processed.autoTags);
        row->setSceneCategories(processed.sceneCategories);
        row->setCapsuleID(capsule.id);
        row->setFolderID(std::nullopt);
        row->setGroupName(processed.groupName);
        row->setItemName(processed.itemName);
        row->setAnalysisFailure(processed.failure ? std::optional(processed.failure->code()) : std::nullopt);
        row->setRoutingTargetCapsuleID(std::nullopt);
        row->setRoutingAttempts(0);
        if (!m_context.save()) {
            Log::error(Log::pipeline(), QStringLiteral("route save failed shot=%1 err=%2").arg(idText(id), m_context.lastError()));
            m_context.rollback();
        } else {
            Log::info(Log::pipeline(),
                      QStringLiteral("routed shot=%1 capsule=%2 name=%3 capsule_name=%4 group=%5 item=%6")
                          .arg(idText(id), idText(capsule.id), Log::priv(file.fileName()), Log::priv(capsule.name),
                               Log::priv(processed.groupName.value_or(QStringLiteral("?"))),
                               Log::priv(processed.itemName.value_or(QStringLiteral("?")))));
            if (processed.failure)
                Log::info(Log::pipeline(),
                          QStringLiteral("routed without analysis shot=%1 reason=%2").arg(idText(id), processed.failure->code()));
            trackRouted(RouteDestination::Capsule, true, capsule.id);
        }
    }
    if (processed.cloudUsage)
        logUsage(*processed.cloudUsage, QStringLiteral("routing"), id);
}

bool CapturePipeline::hasEarlierAnalysis(const Screenshot &row, const Capsule &capsule)
{
    if (RouteFailure::holdsModelDescription(row))
        return true;
    if (row.capsuleID() == capsule.id)
        return row.groupName() || row.itemName();
    // Into another capsule, a group its taxonomy does not know goes, and with it the item.
    return row.groupName() && capsule.taxonomy.group(*row.groupName());
}

void CapturePipeline::keepEarlierAnalysis(Screenshot *row, const Capsule &capsule, const AnalysisFailure &failure)
{
    // The file-name fallback is worth less than what the row holds: an earlier
    // answer of a model, or a group and item the user may have set by hand.
    // Only the failure is new, so the card and the sheet can say why.
    if (row->capsuleID() != capsule.id) {
        // Into another capsule: its own taxonomy decides what stays placed.
        const auto group = row->groupName() ? capsule.taxonomy.group(*row->groupName()) : std::nullopt;
        row->setGroupName(group ? std::optional(group->name) : std::nullopt);
        row->setItemName(group && row->itemName() ? capsule.taxonomy.canonicalItem(*row->itemName(), group->name) : std::nullopt);
    }
    row->setCapsuleID(capsule.id);
    row->setFolderID(std::nullopt);
    row->setAnalysisFailure(RouteFailure{failure, true}.code());
    row->setRoutingTargetCapsuleID(std::nullopt);
    row->setRoutingAttempts(0);
    const QString id = idText(row->id());
    if (!m_context.save()) {
        Log::error(Log::pipeline(), QStringLiteral("route save failed shot=%1 err=%2").arg(id, m_context.lastError()));
        m_context.rollback();
        return;
    }
    Log::info(Log::pipeline(),
              QStringLiteral("re-analysis failed, earlier analysis kept shot=%1 capsule=%2 reason=%3")
                  .arg(id, idText(capsule.id), failure.code()));
    trackRouted(RouteDestination::Capsule, true, capsule.id);
}

void CapturePipeline::leaveInInbox(Screenshot *row, const QUuid &deletedCapsuleID)
{
    // Nothing is filed under the dead id; the route is over, so recovery has nothing to resume.
    row->setRoutingTargetCapsuleID(std::nullopt);
    row->setRoutingAttempts(0);
    if (!m_context.save()) {
        Log::error(Log::pipeline(), QStringLiteral("route end save failed shot=%1 err=%2").arg(idText(row->id()), m_context.lastError()));
        m_context.rollback();
    }
    Log::info(Log::pipeline(),
              QStringLiteral("route dropped, capsule deleted shot=%1 capsule=%2").arg(idText(row->id()), idText(deletedCapsuleID)));
}

QCoro::Task<> CapturePipeline::recoverInFlightRoutes(QList<Capsule> capsules)
{
    const auto rows = m_context.fetch<Screenshot>(FetchDescriptor(Field(QStringLiteral("routingTargetCapsuleID")).isNotNull()));
    if (!rows) {
        const QString error = m_context.lastError();
        Log::error(Log::pipeline(), QStringLiteral("recovery fetch failed err=%1").arg(error));
        m_reporter.capture(CrashReporter::Error{QStringLiteral("FetchError"), error}, CrashReportTag::RecoveryFetchFailed, {});
        co_return;
    }
    if (rows->isEmpty())
        co_return;
    Log::info(Log::pipeline(), QStringLiteral("recovery: found %1 in-flight route(s)").arg(rows->size()));

    // Rows are held by id: one deleted by the user while an earlier one is
    // being routed is passed over.
    QList<QUuid> ids;
    for (Screenshot *shot : *rows)
        ids.append(shot->id());
    const QPointer<CapturePipeline> self(this);
    for (const QUuid &id : ids) {
        if (!self || !m_contextAlive)
            co_return;
        Screenshot *shot = m_context.find<Screenshot>(id);
        if (!shot)
            continue;
        const std::optional<QUuid> target = shot->routingTargetCapsuleID();
        const auto capsule = std::find_if(capsules.cbegin(), capsules.cend(), [&](const Capsule &c) { return target && c.id == *target; });
        if (capsule == capsules.cend()) {
            Log::error(Log::pipeline(),
                       QStringLiteral("recovery: skipping shot=%1 target_capsule=%2 reason=capsule_not_found")
                           .arg(idText(id), target ? idText(*target) : QStringLiteral("nil")));
            continue;
        }
        const qint64 attempts = shot->routingAttempts();
        if (attempts >= maxRecoveryAttempts) {
            Log::error(Log::pipeline(),
                       QStringLiteral("recovery: skipping shot=%1 attempts=%2 cap=%3 reason=attempts_exhausted")
                           .arg(idText(id))
                           .arg(attempts)
                           .arg(maxRecoveryAttempts));
            continue;
        }
        shot->setRoutingAttempts(attempts + 1);
        if (!m_context.save())
            Log::error(Log::pipeline(), QStringLiteral("recovery: persist attempt counter failed err=%1").arg(m_context.lastError()));
        Log::info(Log::pipeline(),
                  QStringLiteral("recovery: routing shot=%1 capsule=%2 attempt=%3/%4")
                      .arg(idText(id), idText(capsule->id))
                      .arg(attempts + 1)
                      .arg(maxRecoveryAttempts));
        co_await route(shot, *capsule);
    }
}

// filing and deletion

QCoro::Task<> CapturePipeline::assign(Screenshot *shot, std::optional<Capsule> capsule)
{
    if (capsule) {
        shot->setFolderID(std::nullopt);
        co_await route(shot, std::move(*capsule));
        co_return;
    }
    shot->setCapsuleID(std::nullopt);
    shot->setFolderID(std::nullopt);
    shot->setGroupName(std::nullopt);
    shot->setItemName(std::nullopt);
    shot->setAnalysisFailure(std::nullopt);
    m_context.save();
    Log::info(Log::pipeline(), QStringLiteral("sent-to-inbox shot=%1").arg(idText(shot->id())));
}

void CapturePipeline::trackRouted(RouteDestination destination, bool isAIRouting, const std::optional<QUuid> &targetID)
{
    m_reporter.track(AnalyticsEvent::shotRouted(destination, isAIRouting, RoutePath::Hud, targetID));
    if (const auto ms = m_reporter.consumeMsSinceOnboarding())
        m_reporter.track(AnalyticsEvent::onboardingFirstShotRouted(destination, isAIRouting, *ms));
}

void CapturePipeline::move(Screenshot *shot, const std::optional<Folder> &folder)
{
    shot->setFolderID(folder ? std::optional<QUuid>(folder->id) : std::nullopt);
    shot->setCapsuleID(std::nullopt);
    shot->setGroupName(std::nullopt);
    shot->setItemName(std::nullopt);
    shot->setAnalysisFailure(std::nullopt);
    const QString id = idText(shot->id());
    if (!m_context.save()) {
        Log::error(Log::pipeline(), QStringLiteral("folder move save failed shot=%1 err=%2").arg(id, m_context.lastError()));
        m_context.rollback();
        return;
    }
    if (!folder) {
        Log::info(Log::pipeline(), QStringLiteral("sent-to-inbox shot=%1").arg(id));
        trackRouted(RouteDestination::Inbox, false, std::nullopt);
        return;
    }
    Log::info(Log::pipeline(),
              QStringLiteral("moved-to-folder shot=%1 folder=%2 folder_name=%3").arg(id, idText(folder->id), Log::priv(folder->name)));
    trackRouted(RouteDestination::Folder, false, folder->id);
}

bool CapturePipeline::removeRegularFile(const QUrl &file)
{
    // Only a plain file is ever removed, and never a folder's contents: a
    // stored path that now names a folder, a link or a device stays untouched.
    const QByteArray path = QFile::encodeName(file.toLocalFile());
    struct stat st {};
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::unlink(path.constData()) == 0;
}

void CapturePipeline::remove(Screenshot *shot)
{
    const QUrl file = shot->fileURL();
    const QString id = idText(shot->id());
    const bool wasRouted = shot->capsuleID().has_value() || shot->folderID().has_value();
    m_context.remove(shot);
    // The file goes before the row's deletion is committed: see bulkDelete.
    // A file that is already gone or cannot go is left as it is.
    if (!m_context.save([this, file] { removeRegularFile(file); })) {
        Log::error(Log::pipeline(), QStringLiteral("delete save failed shot=%1 err=%2").arg(id, m_context.lastError()));
        m_context.rollback();
        return;
    }
    Log::info(Log::pipeline(), QStringLiteral("deleted shot=%1 name=%2").arg(id, Log::priv(file.fileName())));
    m_reporter.track(AnalyticsEvent::shotDeleted(DeletePath::Library, wasRouted));
}

namespace {

// Where rows stood, which the sidebar counts follow.
const QList<int> &placementFields()
{
    static const QList<int> fields{Screenshot::CapsuleIDField, Screenshot::FolderIDField, Screenshot::GroupNameField,
                                   Screenshot::ItemNameField};
    return fields;
}

QVariant optionalId(const std::optional<QUuid> &id)
{
    return id ? QVariant(*id) : QVariant();
}

// Every filing of many rows leaves no group, item or failed analysis behind.
QHash<int, QVariant> placedAt(const std::optional<QUuid> &capsule, const std::optional<QUuid> &folder)
{
    return {{Screenshot::CapsuleIDField, optionalId(capsule)},
            {Screenshot::FolderIDField, optionalId(folder)},
            {Screenshot::GroupNameField, QVariant()},
            {Screenshot::ItemNameField, QVariant()},
            {Screenshot::AnalysisFailureField, QVariant()}};
}

// Whether a save files a screenshot where `field` holds `id`.
bool filesInto(const ModelContext::Changes &changes, int field, const QUuid &id)
{
    const QVariant there(id);
    for (const QList<PersistentModel *> *rows : {&changes.inserted, &changes.updated}) {
        for (const PersistentModel *row : *rows) {
            if (&row->entity() == &Screenshot::entitySchema() && static_cast<const Screenshot *>(row)->value(field) == there)
                return true;
        }
    }
    return changes.keyed.entity == &Screenshot::entitySchema() && !changes.keyed.updated.isEmpty()
        && changes.keyed.values.value(field) == there;
}

void removeChunkFiles(const QList<QVariantList> &before)
{
    for (const QVariantList &row : before)
        CapturePipeline::removeRegularFile(row.value(Screenshot::FileURLField).toUrl()); // one that cannot go does not stop the others
}

} // namespace

QCoro::Task<> CapturePipeline::bulkDelete(QList<qint64> keys)
{
    if (keys.isEmpty())
        co_return;
    // A chunk's files are removed once its rows' deletion is written and
    // before it is committed. A delete cut short (the program killed, a
    // failed save) thus leaves at most rows whose file is missing, which the
    // next start's prune removes, and never a file whose row is gone, which
    // the next start would take in again as a new screenshot.
    const QPointer<CapturePipeline> self(this);
    const qsizetype asked = keys.size();
    auto writing =
        m_context.removeKeys(Screenshot::entitySchema(), std::move(keys), placementFields(), {Screenshot::FileURLField}, &removeChunkFiles);
    const ModelContext::KeyedResult result = co_await writing;
    if (!self)
        co_return;
    releaseFreeHeap(); // as after a bulk move
    if (!result.ok)
        Log::error(Log::pipeline(),
                   QStringLiteral("bulk delete save failed count=%1 err=%2").arg(asked - result.written).arg(result.error));
    if (result.written > 0) {
        Log::info(Log::pipeline(), QStringLiteral("bulk deleted count=%1").arg(result.written));
        tidySearchIndex();
    }
}

QCoro::Task<> CapturePipeline::tidySearchIndex()
{
    const QPointer<CapturePipeline> self(this);
    auto tidying = m_context.repeatInRounds(Library::searchUpkeep());
    const ModelContext::KeyedResult result = co_await tidying;
    if (!self)
        co_return;
    if (!result.ok)
        Log::error(Log::pipeline(), QStringLiteral("search index upkeep failed err=%1").arg(result.error));
    else if (result.written > 0)
        Log::info(Log::pipeline(), QStringLiteral("search index upkeep count=%1").arg(result.written));
}

QCoro::Task<> CapturePipeline::bulkMove(QList<qint64> keys, std::optional<Folder> folder)
{
    const std::optional<QUuid> id = folder ? std::optional<QUuid>(folder->id) : std::nullopt;
    return moveKeys(std::move(keys), placedAt(std::nullopt, id), QStringLiteral("folder"), id,
                    folder ? folder->name : QStringLiteral("Needs Screening"));
}

QCoro::Task<> CapturePipeline::bulkMove(QList<qint64> keys, std::optional<Capsule> capsule)
{
    const std::optional<QUuid> id = capsule ? std::optional<QUuid>(capsule->id) : std::nullopt;
    return moveKeys(std::move(keys), placedAt(id, std::nullopt), QStringLiteral("capsule"), id,
                    capsule ? capsule->name : QStringLiteral("Needs Screening"));
}

QCoro::Task<> CapturePipeline::moveKeys(QList<qint64> keys, QHash<int, QVariant> placement, QString kind, std::optional<QUuid> to,
                                        QString toName)
{
    if (keys.isEmpty())
        co_return;
    const QPointer<CapturePipeline> self(this);
    const qsizetype asked = keys.size();
    auto writing = m_context.updateKeys(Screenshot::entitySchema(), std::move(keys), std::move(placement), placementFields());
    const ModelContext::KeyedResult result = co_await writing;
    if (!self)
        co_return;
    // The selection's ids and keys and the views' re-reads of the whole
    // action are freed by now; give the heap they took back.
    releaseFreeHeap();
    if (!result.ok) {
        Log::error(Log::pipeline(), QStringLiteral("bulk %1 move save failed count=%2 err=%3").arg(kind).arg(asked).arg(result.error));
        co_return;
    }
    Log::info(Log::pipeline(),
              QStringLiteral("bulk moved-to-%1 count=%2 %1=%3 %1_name=%4")
                  .arg(kind)
                  .arg(result.written)
                  .arg(to ? idText(*to) : QStringLiteral("inbox"), Log::priv(toName)));
}

QCoro::Task<std::optional<int>> CapturePipeline::unfileCapsule(QUuid capsuleID)
{
    return unfile(
        Screenshot::CapsuleIDField, capsuleID,
        {{Screenshot::CapsuleIDField, QVariant()}, {Screenshot::GroupNameField, QVariant()}, {Screenshot::ItemNameField, QVariant()}},
        QStringLiteral("capsule"));
}

QCoro::Task<std::optional<int>> CapturePipeline::unfileFolder(QUuid folderID)
{
    return unfile(Screenshot::FolderIDField, folderID, {{Screenshot::FolderIDField, QVariant()}}, QStringLiteral("folder"));
}

QCoro::Task<std::optional<int>> CapturePipeline::unfile(int field, QUuid id, QHash<int, QVariant> placement, QString what)
{
    const QPointer<CapturePipeline> self(this);
    const QString column = Screenshot::entitySchema().fields[field].name;
    // Only rows still filed there when their chunk is written: a shot moved
    // elsewhere since its key was read keeps its new place.
    const QHash<int, QVariant> stillThere{{field, QVariant(id)}};
    int moved = 0;
    qsizetype left = 0;
    // A read off the GUI thread is a moment old when its answer comes: a
    // save of this thread in between (a route ending) may have filed a shot
    // there. Such saves are heard as they are told, with no statement on the
    // GUI thread, and send the delete round again.
    auto filedMeanwhile = std::make_shared<bool>(false);
    const QMetaObject::Connection hearing =
        connect(&m_context, &ModelContext::didSave, this, [filedMeanwhile, field, id](const ModelContext::Changes &changes) {
            if (filesInto(changes, field, id))
                *filedMeanwhile = true;
        });
    const auto stopHearing = qScopeGuard([hearing] { QObject::disconnect(hearing); });
    // A route that ends while a pass runs may still file a shot there (the
    // capsule is listed until the delete is done): the next pass takes it.
    for (int pass = 0; pass < unfilePasses; ++pass) {
        *filedMeanwhile = false;
        auto reading = LibraryScan::keysFiledIn(m_context.reader(), column, id);
        const std::optional<QList<qint64>> keys = co_await reading;
        if (!self)
            co_return std::nullopt;
        if (!keys) {
            Log::error(Log::pipeline(), QStringLiteral("unfile %1 read failed %1=%2 moved=%3").arg(what, idText(id)).arg(moved));
            co_return std::nullopt;
        }
        if (keys->isEmpty()) {
            // The caller takes the capsule or folder off its list in this
            // same turn, so nothing can be filed there in between.
            if (!*filedMeanwhile) {
                releaseFreeHeap(); // as after a bulk move
                Log::info(Log::pipeline(), QStringLiteral("unfiled %1=%2 count=%3").arg(what, idText(id)).arg(moved));
                co_return moved;
            }
            left = 1;
            continue;
        }
        left = keys->size();
        auto writing = m_context.updateKeys(Screenshot::entitySchema(), *keys, placement, placementFields(), stillThere);
        const ModelContext::KeyedResult result = co_await writing;
        if (!self)
            co_return std::nullopt;
        moved += result.written;
        if (!result.ok) {
            Log::error(Log::pipeline(),
                       QStringLiteral("unfile %1 save failed %1=%2 moved=%3 err=%4").arg(what, idText(id)).arg(moved).arg(result.error));
            co_return std::nullopt;
        }
    }
    Log::error(Log::pipeline(),
               QStringLiteral("unfile %1 unfinished %1=%2 moved=%3: still being filed there, at least %4 left")
                   .arg(what, idText(id))
                   .arg(moved)
                   .arg(left));
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> CapturePipeline::removeAllRecords()
{
    const QPointer<CapturePipeline> self(this);
    auto reading = LibraryScan::everyKey(m_context.reader());
    const std::optional<QList<qint64>> keys = co_await reading;
    if (!self)
        co_return std::nullopt;
    if (!keys) {
        Log::error(Log::pipeline(), QStringLiteral("remove all records read failed"));
        co_return std::nullopt;
    }
    // No chunk hook: the files stay where they are.
    auto writing = m_context.removeKeys(Screenshot::entitySchema(), *keys, placementFields(), {}, {});
    const ModelContext::KeyedResult result = co_await writing;
    if (!self)
        co_return std::nullopt;
    releaseFreeHeap();
    if (result.written > 0)
        tidySearchIndex();
    if (!result.ok) {
        Log::error(Log::pipeline(),
                   QStringLiteral("remove all records save failed removed=%1 left=%2 err=%3")
                       .arg(result.written)
                       .arg(keys->size() - result.written)
                       .arg(result.error));
        co_return std::nullopt;
    }
    Log::info(Log::pipeline(), QStringLiteral("removed all records count=%1").arg(result.written));
    co_return result.written;
}

// upkeep

namespace {

constexpr int upkeepBatch = 500;
// Batches of the turning of sizes (a thousand rows each) between two notes
// of how far it has got: a killed run looks at no more than that again.
constexpr int turnedBatchesPerMark = 10;
// The prune reads and deletes its rows on the GUI thread: a batch of 500
// held the loop 120-180 ms on a quiet machine, and a quit arriving then
// waited for it.
constexpr int pruneBatch = 100;

QCoro::Task<> nextTurn(int afterMs = 0)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(afterMs);
    co_await timer;
}

// Between two batches of the launch tidy.
QCoro::Task<> nextBatch()
{
#ifdef BRISOLT_DEVELOPER_SWITCHES
    // BRISOLT_DEVELOPER_UPKEEP_PAUSE_MS=n: each batch of the prune is said
    // once saved and the next comes n ms later, so a quit can be placed
    // while the prune goes on.
    static const int pauseMs = qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_UPKEEP_PAUSE_MS");
    return nextTurn(pauseMs);
#else
    return nextTurn();
#endif
}

bool folderMissing(const QUrl &watchedFolder)
{
    return !watchedFolder.isEmpty() && !QFileInfo(watchedFolder.toLocalFile()).isDir();
}

// Says why the prune must hold off, if it must.
bool pruneHeldOff(const QUrl &watchedFolder, const std::function<bool()> &outOfReach)
{
    if (folderMissing(watchedFolder)) {
        Log::info(Log::pipeline(), QStringLiteral("prune skipped: watched folder missing"));
        return true;
    }
    if (outOfReach && outOfReach()) {
        Log::info(Log::pipeline(), QStringLiteral("prune skipped: watched folder unavailable"));
        return true;
    }
    return false;
}

} // namespace

QCoro::Task<> CapturePipeline::pruneMissingFiles(QUrl watchedFolder, std::function<bool()> outOfReach)
{
    if (pruneHeldOff(watchedFolder, outOfReach))
        co_return;
    const QPointer<ModelContext> context(&m_context);
    auto scan = LibraryScan::missingFiles(m_context.reader());
    const QList<LibraryScan::Found> missing = co_await scan;
    int deleted = 0;
    for (qsizetype from = 0; from < missing.size(); from += pruneBatch) {
        if (from > 0)
            co_await nextBatch();
        if (ModelContext::isGone(context))
            co_return;
        // The folder may have gone while the files were looked at.
        if (pruneHeldOff(watchedFolder, outOfReach))
            break;
        int removed = 0;
        for (const LibraryScan::Found &found : missing.mid(from, pruneBatch)) {
            auto *shot = static_cast<Screenshot *>(m_context.rowForKey(Screenshot::entitySchema(), found.key));
            if (!shot || shot->isDeleted() || QFileInfo::exists(shot->fileURL().toLocalFile()))
                continue;
            m_context.remove(shot);
            ++removed;
        }
        if (removed > 0 && m_context.save()) { // a failure leaves the deletions pending until the next save
            deleted += removed;
#ifdef BRISOLT_DEVELOPER_SWITCHES
            if (qEnvironmentVariableIsSet("BRISOLT_DEVELOPER_UPKEEP_PAUSE_MS"))
                Log::info(Log::pipeline(), QStringLiteral("prune batch saved count=%1").arg(removed));
#endif
        }
    }
    Log::info(Log::pipeline(), QStringLiteral("pruned missing-file rows count=%1").arg(deleted));
    // What deletes left in the search's index, also those of an earlier run.
    if (!ModelContext::isGone(context))
        tidySearchIndex();
}

QCoro::Task<std::optional<int>> CapturePipeline::setSizes(QList<LibraryScan::Found> found, SizeWanted wanted)
{
    const QPointer<ModelContext> context(&m_context);
    int set = 0;
    for (qsizetype from = 0; from < found.size(); from += upkeepBatch) {
        if (from > 0)
            co_await nextTurn();
        if (ModelContext::isGone(context))
            co_return std::nullopt;
        for (const LibraryScan::Found &row : found.mid(from, upkeepBatch)) {
            auto *shot = static_cast<Screenshot *>(m_context.rowForKey(Screenshot::entitySchema(), row.key));
            if (!shot || shot->isDeleted() || !wanted(*shot, row))
                continue;
            shot->setPixelWidth(row.size.width());
            shot->setPixelHeight(row.size.height());
            ++set;
        }
        m_context.save();
    }
    co_return set;
}

QCoro::Task<> CapturePipeline::backfillDimensions()
{
    const QPointer<ModelContext> context(&m_context);
    auto scan = LibraryScan::readableSizes(m_context.reader());
    QList<LibraryScan::Found> sizes = co_await scan;
    // Filled meanwhile, by an ingest of the same file.
    const SizeWanted missing = [](const Screenshot &shot, const LibraryScan::Found &) { return !shot.pixelWidth(); };
    QCoro::Task<std::optional<int>> filling = setSizes(std::move(sizes), missing);
    const std::optional<int> filled = co_await filling;
    if (!filled || ModelContext::isGone(context))
        co_return; // the library closed
    if (*filled > 0)
        Log::info(Log::pipeline(), QStringLiteral("backfilled dimensions count=%1").arg(*filled));
}

QCoro::Task<> CapturePipeline::turnSizesUpright(QUrl watchedFolder, std::function<bool()> outOfReach)
{
    const QPointer<ModelContext> context(&m_context);
    // A file out of reach would pass for one stored right, and the pass does
    // not come back to a row it has looked at: it waits for a start that
    // reaches them.
    const auto heldOff = [&] {
        if (!folderMissing(watchedFolder) && !(outOfReach && outOfReach()))
            return false;
        Log::info(Log::pipeline(), QStringLiteral("turning dimensions upright held off: watched folder out of reach"));
        return true;
    };
    auto asking = LibraryScan::pendingPass(m_context.reader(), Library::turnSizesUprightPass);
    const std::optional<LibraryScan::PendingPass> pending = co_await asking;
    if (!pending || ModelContext::isGone(context) || heldOff())
        co_return;
    Log::info(Log::pipeline(),
              QStringLiteral("turning dimensions upright after_key=%1 last_key=%2").arg(pending->doneThrough).arg(pending->lastKey));
    qint64 after = pending->doneThrough;
    int turned = 0;
    QList<LibraryScan::Found> found;
    for (int batches = 1;; ++batches) {
        auto reading = LibraryScan::turnedSizes(m_context.reader(), after, pending->lastKey);
        const LibraryScan::TurnedBatch batch = co_await reading;
        if (ModelContext::isGone(context) || !batch.complete || heldOff())
            co_return; // what was found and not written is looked at again next time
        found.append(batch.turned);
        after = batch.lookedThrough;
        // The rows found are written a few batches at a time, fewer writes
        // for the views to follow, and then how far the pass has got.
        if (!batch.end && found.size() < upkeepBatch && batches % turnedBatchesPerMark != 0)
            continue;
        QCoro::Task<std::optional<int>> turning = turnStoredSizes(std::exchange(found, {}));
        const std::optional<int> written = co_await turning;
        if (!written)
            co_return;
        turned += *written;
        const QString pass = Library::turnSizesUprightPass;
        const QList<ModelContext::Statement> mark{
            batch.end ? ModelContext::Statement{QStringLiteral(R"(DELETE FROM "LibraryUpkeep" WHERE "pass" = ?)"), {pass}}
                      : ModelContext::Statement{QStringLiteral(R"(UPDATE "LibraryUpkeep" SET "doneThrough" = ? WHERE "pass" = ?)"),
                                                {after, pass}}};
        QCoro::Task<ModelContext::KeyedResult> marking = m_context.writeInOrder(mark);
        const ModelContext::KeyedResult marked = co_await marking;
        // A quit stops the writes: the rest is done at a later start.
        if (ModelContext::isGone(context) || m_context.threadsStopped())
            co_return;
        if (!marked.ok) {
            Log::error(Log::pipeline(), QStringLiteral("turning dimensions upright: progress not saved err=%1").arg(marked.error));
            co_return;
        }
        if (batch.end)
            break;
    }
    Log::info(Log::pipeline(), QStringLiteral("turned dimensions upright count=%1").arg(turned));
}

QCoro::Task<std::optional<int>> CapturePipeline::turnStoredSizes(QList<LibraryScan::Found> found)
{
    // One write by key per size stored, since its rows all take the same
    // values; a row whose size changed since it was read keeps the new one.
    QMap<std::pair<int, int>, QList<qint64>> bySize;
    for (const LibraryScan::Found &row : std::as_const(found))
        bySize[{row.stored.width(), row.stored.height()}].append(row.key);
    const QPointer<ModelContext> context(&m_context);
    int turned = 0;
    for (auto it = bySize.cbegin(); it != bySize.cend(); ++it) {
        const qint64 width = it.key().first;
        const qint64 height = it.key().second;
        QHash<int, QVariant> upright{{Screenshot::PixelWidthField, height}, {Screenshot::PixelHeightField, width}};
        QHash<int, QVariant> unturned{{Screenshot::PixelWidthField, width}, {Screenshot::PixelHeightField, height}};
        QCoro::Task<ModelContext::KeyedResult> writing =
            m_context.updateKeys(Screenshot::entitySchema(), it.value(), std::move(upright), {}, std::move(unturned));
        const ModelContext::KeyedResult written = co_await writing;
        if (ModelContext::isGone(context) || m_context.threadsStopped())
            co_return std::nullopt;
        if (!written.ok) {
            Log::error(Log::pipeline(), QStringLiteral("turning dimensions upright failed err=%1").arg(written.error));
            co_return std::nullopt;
        }
        turned += written.written;
    }
    co_return turned;
}

} // namespace brisolt
