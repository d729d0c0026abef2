#include "CapsuleDeletion.h"

#include "app/Log.h"
#include "app/PreferencesService.h"
#include "capture/CapturePipeline.h"
#include "capture/PipelineReporter.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

#include <QPointer>
#include <QSet>

namespace brisolt {

namespace {

// Capsules and folders whose delete is under way: a second press on
// "Delete" while the first still writes starts nothing.
class Underway {
public:
    explicit Underway(const QUuid &id)
        : m_id(id)
        , m_taken(!ids().contains(id))
    {
        ids().insert(id);
    }
    ~Underway()
    {
        if (m_taken)
            ids().remove(m_id);
    }
    Underway(const Underway &) = delete;
    Underway &operator=(const Underway &) = delete;
    // False when another delete of the same id holds it.
    bool taken() const { return m_taken; }

private:
    static QSet<QUuid> &ids()
    {
        static QSet<QUuid> held;
        return held;
    }
    QUuid m_id;
    bool m_taken;
};

// Named outcomes: g++ 12 mishandles braced temporaries in coroutines.
EntryDeletion underwayElsewhere()
{
    return {EntryDeletion::Outcome::Underway, 0};
}

EntryDeletion unfinished()
{
    return {EntryDeletion::Outcome::Unfinished, 0};
}

EntryDeletion deletedWith(qsizetype unfiled)
{
    return {EntryDeletion::Outcome::Deleted, unfiled};
}

} // namespace

QCoro::Task<EntryDeletion> deleteCapsule(ModelContext &context, PreferencesService &prefs, QUuid capsuleID)
{
    const Underway underway(capsuleID);
    if (!underway.taken())
        co_return underwayElsewhere();
    const QPointer<PreferencesService> prefsAlive(&prefs);
    // Lives in this frame for as long as the writes go on.
    CapturePipeline pipeline(context, PipelineReporter::program());
    auto unfiling = pipeline.unfileCapsule(capsuleID);
    const std::optional<int> unfiled = co_await unfiling;
    const QString id = uuidString(capsuleID);
    if (!unfiled || !prefsAlive) {
        Log::error(Log::pipeline(), QStringLiteral("capsule delete stopped capsule=%1").arg(id));
        co_return unfinished();
    }
    // In the turn of the last look that found none of its shots left.
    prefs.mutateCapsules([&](QList<Capsule> &list) { list.removeIf([&](const Capsule &c) { return c.id == capsuleID; }); });
    Log::info(Log::pipeline(), QStringLiteral("capsule deleted capsule=%1 unfiled=%2").arg(id).arg(*unfiled));
    co_return deletedWith(*unfiled);
}

QCoro::Task<EntryDeletion> deleteFolder(ModelContext &context, PreferencesService &prefs, QUuid folderID)
{
    const Underway underway(folderID);
    if (!underway.taken())
        co_return underwayElsewhere();
    const QPointer<PreferencesService> prefsAlive(&prefs);
    CapturePipeline pipeline(context, PipelineReporter::program());
    auto unfiling = pipeline.unfileFolder(folderID);
    const std::optional<int> unfiled = co_await unfiling;
    if (!unfiled || !prefsAlive) {
        Log::error(Log::pipeline(), QStringLiteral("folder delete stopped folder=%1").arg(uuidString(folderID)));
        co_return unfinished();
    }
    prefs.mutateFolders([&](QList<Folder> &list) { list.removeIf([&](const Folder &f) { return f.id == folderID; }); });
    co_return deletedWith(*unfiled);
}

bool markUnfinishedDelete(QSet<QUuid> &unfinished, const QUuid &id, bool isUnfinished)
{
    if (unfinished.contains(id) == isUnfinished)
        return false;
    if (isUnfinished)
        unfinished.insert(id);
    else
        unfinished.remove(id);
    return true;
}

QString unfinishedDeleteNote()
{
    return QStringLiteral("The delete didn\u2019t finish. Choose Delete again to finish it.");
}

} // namespace brisolt
