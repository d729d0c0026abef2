#include "CapsuleDeletion.h"

#include "app/Log.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "capture/CapturePipeline.h"
#include "capture/PipelineReporter.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

namespace brisolt {

std::optional<qsizetype> deleteCapsule(ModelContext &context, PreferencesService &prefs, const QUuid &capsuleID)
{
    const QString id = uuidString(capsuleID);
    const auto shots = context.fetch<Screenshot>(FetchDescriptor(Field(QStringLiteral("capsuleID")) == capsuleID));
    if (!shots) {
        Log::error(Log::pipeline(), QStringLiteral("capsule delete stopped, fetch failed capsule=%1 err=%2").arg(id, context.lastError()));
        return std::nullopt;
    }
    for (Screenshot *shot : *shots) {
        shot->setCapsuleID(std::nullopt);
        shot->setGroupName(std::nullopt);
        shot->setItemName(std::nullopt);
    }
    if (!shots->isEmpty() && !context.save()) {
        Log::error(Log::pipeline(),
                   QStringLiteral("capsule delete stopped, save failed capsule=%1 count=%2 err=%3")
                       .arg(id)
                       .arg(shots->size())
                       .arg(context.lastError()));
        context.rollback();
        return std::nullopt;
    }
    prefs.mutateCapsules([&](QList<Capsule> &list) { list.removeIf([&](const Capsule &c) { return c.id == capsuleID; }); });
    Log::info(Log::pipeline(), QStringLiteral("capsule deleted capsule=%1 unfiled=%2").arg(id).arg(shots->size()));
    return shots->size();
}

std::optional<int> unfileFolder(ModelContext &context, const QUuid &folderID)
{
    CapturePipeline pipeline(context, PipelineReporter::program());
    return pipeline.unfileFolder(folderID);
}

} // namespace brisolt
