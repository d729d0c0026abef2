#include "Keychain.h"

#include "app/Log.h"
#include "platform/WorkerPool.h"

#include <QCoroFuture>

#include <map>
#include <mutex>
#include <optional>

namespace brisolt {

namespace {

SecretStore *g_override = nullptr;
// Made on first use; destroyed after main(), when the worker that calls it
// has been joined, or never, when a call of the worker's was left to the
// process's end.
std::unique_ptr<SecretStore> g_real;

// Accounts whose last write the store has not (yet) taken, whether it still
// waits or failed, and whether for want of a keyring service; a later write
// or erase that the store takes clears it. Asked at the program's end, when
// no failure reaches the user any more.
std::mutex g_unsavedMutex;
std::map<QString, bool> g_unsaved;

void noteWrite(const QString &account, const std::optional<SecretStore::Outcome> &answer)
{
    std::lock_guard lock(g_unsavedMutex);
    if (answer && answer->ok)
        g_unsaved.erase(account);
    else
        g_unsaved[account] = answer && answer->noKeyring();
}

SecretStore &store()
{
    if (g_override)
        return *g_override;
    if (!g_real)
        g_real = SecretStore::secretService(Keychain::service);
    return *g_real;
}

// One thread, so calls keep their order. A call still waiting on the user's
// keyring prompt when the program ends is never cut short: the keyring
// daemon does not live through a prompt dismissed by its caller.
WorkerPool &worker()
{
    static WorkerPool pool("keyring");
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

QList<Keychain::Unsaved> Keychain::finish(std::chrono::milliseconds within)
{
    if (worker().waitForDone(within)) {
        worker().stop();
    } else {
        Log::warning(Log::auth(),
                     QStringLiteral("keyring call still waiting at quit within_ms=%1; left to the program's end").arg(within.count()));
        worker().abandon();
        // The call left running still uses it.
        [[maybe_unused]] SecretStore *left = g_real.release();
    }
    std::lock_guard lock(g_unsavedMutex);
    QList<Unsaved> unsaved;
    for (const auto &[account, noKeyring] : g_unsaved)
        unsaved.append({account, noKeyring});
    return unsaved;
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
    noteWrite(account, std::nullopt);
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
            const SecretStore::Outcome outcome = target->set(account, value);
            noteWrite(account, outcome);
            return outcome;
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
    QFuture<SecretStore::Outcome> future = worker().run(
        [target, account] {
            const SecretStore::Outcome outcome = target->remove(account);
            // Nothing of the account is left to save.
            if (outcome.ok)
                noteWrite(account, outcome);
            return outcome;
        },
        closed());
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
