#include "CapturePipeline.h"

#include "analysis/Embeddings.h"
#include "app/Log.h"
#include "app/Screenshot.h"
#include "capture/PipelineReporter.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

} // namespace

CapturePipeline::CapturePipeline(ModelContext &context, PipelineReporter &reporter, QObject *parent)
    : QObject(parent), m_context(context), m_reporter(reporter)
{
}

CapturePipeline::~CapturePipeline() = default;

// MARK: ingest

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

void CapturePipeline::ingest(const QUrl &file)
{
    if (isKnown(file))
        return;
    auto *shot = new Screenshot(file, Date::now());
    if (const auto size = imagePixelSize(file.toLocalFile())) {
        shot->setPixelWidth(size->width());
        shot->setPixelHeight(size->height());
    }
    const QUuid id = shot->id();
    const QString name = file.fileName();
    m_context.insert(shot);
    if (!m_context.save()) {
        const QString error = m_context.lastError();
        Log::error(Log::pipeline(), QStringLiteral("ingest save failed shot=%1 name=%2 err=%3")
                                        .arg(idText(id), Log::priv(name), error));
        CrashReporter::Context context;
        context.shotId = id;
        m_reporter.capture(CrashReporter::Error{QStringLiteral("SaveError"), error}, CrashReportTag::IngestSaveFailed, context);
        m_reporter.track(AnalyticsEvent::errorIngestFailed(IngestErrorCategory::SwiftdataSave));
        m_context.rollback();
        return;
    }
    Log::info(Log::pipeline(), QStringLiteral("ingested shot=%1 name=%2").arg(idText(id), Log::priv(name)));
    m_reporter.track(AnalyticsEvent::shotIngested());
}

// MARK: filing and deletion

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
    Log::info(Log::pipeline(), QStringLiteral("moved-to-folder shot=%1 folder=%2 folder_name=%3")
                                   .arg(id, idText(folder->id), Log::priv(folder->name)));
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
    if (!m_context.save()) {
        Log::error(Log::pipeline(), QStringLiteral("delete save failed shot=%1 err=%2").arg(id, m_context.lastError()));
        m_context.rollback();
        return;
    }
    removeRegularFile(file); // a file that is already gone or cannot go is left as it is
    Log::info(Log::pipeline(), QStringLiteral("deleted shot=%1 name=%2").arg(id, Log::priv(file.fileName())));
    m_reporter.track(AnalyticsEvent::shotDeleted(DeletePath::Library, wasRouted));
}

void CapturePipeline::bulkDelete(const QList<Screenshot *> &shots)
{
    if (shots.isEmpty())
        return;
    QList<QUrl> files;
    for (Screenshot *shot : shots)
        files.append(shot->fileURL());
    if (!saveBulk(shots, [this](Screenshot *shot) { m_context.remove(shot); }, "delete"))
        return;
    for (const QUrl &file : files)
        removeRegularFile(file);
    Log::info(Log::pipeline(), QStringLiteral("bulk deleted count=%1").arg(shots.size()));
}

bool CapturePipeline::saveBulk(const QList<Screenshot *> &shots, const std::function<void(Screenshot *)> &place, const char *what)
{
    for (Screenshot *shot : shots)
        place(shot);
    if (m_context.save())
        return true;
    Log::error(Log::pipeline(), QStringLiteral("bulk %1 save failed count=%2 err=%3")
                                    .arg(QLatin1String(what))
                                    .arg(shots.size())
                                    .arg(m_context.lastError()));
    m_context.rollback();
    return false;
}

void CapturePipeline::bulkMove(const QList<Screenshot *> &shots, const std::optional<Folder> &folder)
{
    if (shots.isEmpty())
        return;
    const auto place = [&](Screenshot *shot) {
        shot->setFolderID(folder ? std::optional<QUuid>(folder->id) : std::nullopt);
        shot->setCapsuleID(std::nullopt);
        shot->setGroupName(std::nullopt);
        shot->setItemName(std::nullopt);
    };
    if (!saveBulk(shots, place, "folder move"))
        return;
    Log::info(Log::pipeline(), QStringLiteral("bulk moved-to-folder count=%1 folder=%2 folder_name=%3")
                                   .arg(shots.size())
                                   .arg(folder ? idText(folder->id) : QStringLiteral("inbox"),
                                        Log::priv(folder ? folder->name : QStringLiteral("Needs Screening"))));
}

void CapturePipeline::bulkMove(const QList<Screenshot *> &shots, const std::optional<Capsule> &capsule)
{
    if (shots.isEmpty())
        return;
    const auto place = [&](Screenshot *shot) {
        shot->setCapsuleID(capsule ? std::optional<QUuid>(capsule->id) : std::nullopt);
        shot->setFolderID(std::nullopt);
        shot->setGroupName(std::nullopt);
        shot->setItemName(std::nullopt);
    };
    if (!saveBulk(shots, place, "capsule move"))
        return;
    Log::info(Log::pipeline(), QStringLiteral("bulk moved-to-capsule count=%1 capsule=%2 capsule_name=%3")
                                   .arg(shots.size())
                                   .arg(capsule ? idText(capsule->id) : QStringLiteral("inbox"),
                                        Log::priv(capsule ? capsule->name : QStringLiteral("Needs Screening"))));
}

// MARK: upkeep

void CapturePipeline::pruneMissingFiles(const QUrl &watchedFolder)
{
    if (!watchedFolder.isEmpty() && !QFileInfo(watchedFolder.toLocalFile()).isDir()) {
        Log::info(Log::pipeline(), QStringLiteral("prune skipped: watched folder missing"));
        return;
    }
    const auto rows = m_context.fetch<Screenshot>();
    if (!rows)
        return;
    int deleted = 0;
    for (Screenshot *shot : *rows) {
        if (!QFileInfo::exists(shot->fileURL().toLocalFile())) {
            m_context.remove(shot);
            ++deleted;
        }
    }
    if (deleted == 0)
        return;
    m_context.save(); // a failure leaves the deletions pending until the next save
    Log::info(Log::pipeline(), QStringLiteral("pruned missing-file rows count=%1").arg(deleted));
}

void CapturePipeline::backfillDimensions()
{
    const auto rows = m_context.fetch<Screenshot>(FetchDescriptor(Field(QStringLiteral("pixelWidth")).isNull()));
    if (!rows || rows->isEmpty())
        return;
    int filled = 0;
    for (Screenshot *shot : *rows) {
        const QString path = shot->fileURL().toLocalFile();
        if (!QFileInfo::exists(path))
            continue;
        const auto size = imagePixelSize(path);
        if (!size)
            continue;
        shot->setPixelWidth(size->width());
        shot->setPixelHeight(size->height());
        ++filled;
    }
    m_context.save();
    if (filled > 0)
        Log::info(Log::pipeline(), QStringLiteral("backfilled dimensions count=%1").arg(filled));
}

} // namespace brisolt
