/*
 * Supplies a fallback adapter that offers no pipeline and does nothing, plus a process-wide
 * pointer to the installed adapter. Also gives the default routeThen, which assigns and then calls
 * back.
 */
#include "library/LibraryActions.h"

namespace brisolt {

namespace {

class NoPipeline final : public LibraryActions {
public:
    bool hasPipeline() const override { return false; }
    void assign(Screenshot *, const std::optional<Capsule> &) override {}
    void move(Screenshot *, const std::optional<Folder> &) override {}
    void remove(Screenshot *) override {}
    void bulkDelete(const QList<qint64> &) override {}
    void bulkMove(const QList<qint64> &, const std::optional<Folder> &) override {}
    void bulkMove(const QList<qint64> &, const Capsule &) override {}
    void stopWatching() override {}
    void startWatching() override {}
};

LibraryActions *&installed()
{
    static LibraryActions *actions = nullptr;
    return actions;
}

} // namespace

void LibraryActions::routeThen(Screenshot *shot, const std::optional<Capsule> &capsule, QObject *receiver, std::function<void()> done)
{
    // Taken before assign, so a receiver destroyed during the assign is noticed and done is
    // skipped.
    const QPointer<QObject> alive(receiver);
    assign(shot, capsule);
    if (alive)
        done();
}

LibraryActions &LibraryActions::shared()
{
    static NoPipeline none;
    // A null install, as after setShared(nullptr), falls back to the do-nothing adapter.
    LibraryActions *actions = installed();
    return actions ? *actions : none;
}

void LibraryActions::setShared(LibraryActions *actions)
{
    installed() = actions;
}

} // namespace brisolt
