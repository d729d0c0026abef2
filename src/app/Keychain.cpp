#include "Keychain.h"

#include "app/Log.h"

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

} // namespace

void Keychain::setStore(SecretStore *s)
{
    g_override = s;
}

std::optional<QString> Keychain::get(const QString &account)
{
    SecretStore::Outcome failure;
    auto value = store().get(account, &failure);
    // A missing item is normal; a Secret Service that cannot be reached is not.
    if (!failure.ok)
        Log::error(Log::auth(), QStringLiteral("Keychain get failed account=%1 status=%2 error=%3")
                                    .arg(account)
                                    .arg(failure.status)
                                    .arg(failure.message));
    return value;
}

bool Keychain::set(const QString &value, const QString &account)
{
    const SecretStore::Outcome result = store().set(account, value);
    if (result.ok)
        return true;
    Log::error(Log::auth(), QStringLiteral("Keychain set failed account=%1 status=%2").arg(account).arg(qint32(result.status)));
    return false;
}

bool Keychain::remove(const QString &account)
{
    return store().remove(account).ok;
}

} // namespace brisolt
