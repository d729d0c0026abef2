#include "Keychain.h"

#include "app/Log.h"
#include "platform/WorkerPool.h"

#include <QCoroFuture>

namespace brisolt {

namespace {

SecretStore *g_override = nullptr;
// Made on first use; destroyed after main(), when the worker that calls it
// has long been joined.
std::unique_ptr<SecretStore> g_real;

SecretStore &store()
{
    if (g_override)
        return *g_override;
    if (!g_real)
        g_real = SecretStore::secretService(Keychain::service);
    return *g_real;
}

// One thread, so calls keep their order. A call still waiting on the user's
// keyring prompt when the program ends is cut short, so that it cannot hold
// up the end nor outlive it.
WorkerPool &worker()
{
    static WorkerPool pool("keyring");
    [[maybe_unused]] static const bool hooked = [] {
        pool.setStopHook([] {
            if (SecretStore *inUse = g_override ? g_override : g_real.get())
                inUse->cancelCalls();
        });
        return true;
    }();
    return pool;
}

SecretStore::Outcome closed()
{
    return {false, -1, QStringLiteral("the keyring was closed at the program's end")};
}

struct Read {
    std::optional<QString> value;
    SecretStore::Outcome outcome;
};

} // namespace

void Keychain::setStore(SecretStore *s)
{
    // Calls already made finish against the store they were made to.
    worker().waitForDone();
    g_override = s;
}

void Keychain::finish(std::chrono::milliseconds within)
{
    if (!worker().waitForDone(within))
        Log::info(Log::auth(), QStringLiteral("keyring calls cut short at quit within_ms=%1").arg(within.count()));
    worker().stop();
}

QCoro::Task<std::optional<QString>> Keychain::get(QString account)
{
    SecretStore *target = &store();
    QFuture<Read> future = worker().run(
        [target, account] {
            Read read;
            read.value = target->get(account, &read.outcome);
            return read;
        },
        Read{std::nullopt, closed()});
    const Read read = co_await future;
    // A missing item is normal; a Secret Service that cannot be reached is not.
    if (!read.outcome.ok)
        Log::error(Log::auth(),
                   QStringLiteral("Keychain get failed account=%1 status=%2 error=%3")
                       .arg(account)
                       .arg(read.outcome.status)
                       .arg(read.outcome.message));
    co_return read.value;
}

QCoro::Task<SecretStore::Outcome> Keychain::write(QString value, QString account)
{
    SecretStore *target = &store();
    QFuture<SecretStore::Outcome> future = worker().run(
        [target, account, value] {
#ifdef BRISOLT_DEVELOPER_SWITCHES
            // BRISOLT_DEVELOPER_KEYRING_PAUSE_MS=n: each write is held n ms
            // first (less once the program ends), as a slow keyring would hold
            // it, so a quit can be placed while one is under way.
            static const int pauseMs = qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_KEYRING_PAUSE_MS");
            if (pauseMs > 0)
                worker().rest(pauseMs);
#endif
            return target->set(account, value);
        },
        closed());
    const SecretStore::Outcome result = co_await future;
    if (!result.ok)
        Log::error(Log::auth(), QStringLiteral("Keychain set failed account=%1 status=%2").arg(account).arg(qint32(result.status)));
    co_return result;
}

QCoro::Task<SecretStore::Outcome> Keychain::erase(QString account)
{
    SecretStore *target = &store();
    QFuture<SecretStore::Outcome> future = worker().run([target, account] { return target->remove(account); }, closed());
    const SecretStore::Outcome result = co_await future;
    co_return result;
}

QCoro::Task<bool> Keychain::set(QString value, QString account)
{
    QCoro::Task<SecretStore::Outcome> writing = write(std::move(value), std::move(account));
    const SecretStore::Outcome result = co_await std::move(writing);
    co_return result.ok;
}

QCoro::Task<bool> Keychain::remove(QString account)
{
    QCoro::Task<SecretStore::Outcome> erasing = erase(std::move(account));
    const SecretStore::Outcome result = co_await std::move(erasing);
    co_return result.ok;
}

} // namespace brisolt
