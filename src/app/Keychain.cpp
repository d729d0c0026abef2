#include "Keychain.h"

#include "app/Log.h"

#include <QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace brisolt {

namespace {

SecretStore *g_override = nullptr;

SecretStore &store()
{
    if (g_override)
        return *g_override;
    static const std::unique_ptr<SecretStore> real = SecretStore::secretService(Keychain::service);
    return *real;
}

// One thread, so calls keep their order. Never deleted: a call still waiting
// on the user's keyring prompt must not hold up the program's exit.
QThreadPool &worker()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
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

QCoro::Task<std::optional<QString>> Keychain::get(QString account)
{
    SecretStore *target = &store();
    QFuture<Read> future = QtConcurrent::run(&worker(), [target, account] {
        Read read;
        read.value = target->get(account, &read.outcome);
        return read;
    });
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
    QFuture<SecretStore::Outcome> future = QtConcurrent::run(&worker(), [target, account, value] { return target->set(account, value); });
    const SecretStore::Outcome result = co_await future;
    if (!result.ok)
        Log::error(Log::auth(), QStringLiteral("Keychain set failed account=%1 status=%2").arg(account).arg(qint32(result.status)));
    co_return result;
}

QCoro::Task<SecretStore::Outcome> Keychain::erase(QString account)
{
    SecretStore *target = &store();
    QFuture<SecretStore::Outcome> future = QtConcurrent::run(&worker(), [target, account] { return target->remove(account); });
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
