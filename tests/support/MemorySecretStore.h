#pragma once

#include "platform/SecretStore.h"

#include <QHash>

namespace brisolt {

// Secrets kept in memory; it can be told to refuse writes, be unavailable,
// stay locked as a keyring does when its unlock prompt is dismissed, or have
// no keyring at all.
class MemorySecretStore : public SecretStore {
public:
    std::optional<QString> get(const QString &account, Outcome *failure = nullptr) override
    {
        if (failure)
            *failure = unavailable ? Outcome{false, failStatus, QStringLiteral("the test store is unavailable")}
                : locked           ? notUnlocked()
                                   : Outcome{true, 0, {}};
        if (unavailable || locked || !items.contains(account))
            return std::nullopt;
        return items.value(account);
    }
    Outcome set(const QString &account, const QString &secret) override
    {
        ++writes;
        if (noKeyring && !unavailable)
            return {false, 19, QStringLiteral("the test store has no keyring"), false, true};
        if (locked && !unavailable)
            return notUnlocked();
        if (unavailable || failWrites)
            return {false, failStatus, QStringLiteral("refused by the test store")};
        items.insert(account, secret);
        return {true, 0, {}};
    }
    Outcome remove(const QString &account) override
    {
        ++writes;
        if (locked && !unavailable)
            return notUnlocked();
        if (unavailable || failWrites)
            return {false, failStatus, QStringLiteral("refused by the test store")};
        items.remove(account);
        return {true, 0, {}};
    }

    QHash<QString, QString> items;
    bool failWrites = false;
    bool unavailable = false;
    bool locked = false;
    // No keyring to write into: the prompt to create one was dismissed.
    bool noKeyring = false;
    int failStatus = -1;
    // Writes and removals asked of it (each one a prompt, were it locked);
    // read once they have answered.
    int writes = 0;

private:
    static Outcome notUnlocked() { return {false, 2, QStringLiteral("the test keyring was not unlocked"), true}; }
};

} // namespace brisolt
