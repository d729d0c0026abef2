#include "ShotCountSource.h"

#include "app/Library.h"
#include "app/Screenshot.h"
#include "platform/ModelContext.h"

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
        source = std::make_unique<StoreShotCount>(Library::context());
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
        if (!changes.touches(Screenshot::entitySchema()))
            return;
        // A write by key says how many rows it removed: no need to count them all again.
        const bool keyedOnly = changes.inserted.isEmpty() && changes.updated.isEmpty() && changes.deleted.isEmpty();
        if (keyedOnly && m_count >= changes.keyed.deleted.size()) {
            if (!changes.keyed.deleted.isEmpty()) {
                m_count -= int(changes.keyed.deleted.size());
                Q_EMIT countChanged(m_count);
            }
            return;
        }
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

} // namespace brisolt
