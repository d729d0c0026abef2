#pragma once

#include "platform/SecretStore.h"

#include <QHash>

namespace brisolt {

// Secrets kept in memory; it can be told to refuse writes or be unavailable.
class MemorySecretStore : public SecretStore {
public:
    std::optional<QString> get(const QString &account, Outcome *failure = nullptr) override
    {
        if (failure)
            *failure = unavailable ? Outcome{false, failStatus, QStringLiteral("the test store is unavailable")} : Outcome{true, 0, {}};
        if (unavailable || !items.contains(account))
            return std::nullopt;
        return items.value(account);
    }
    Outcome set(const QString &account, const QString &secret) override
    {
        if (unavailable || failWrites)
            return {false, failStatus, QStringLiteral("refused by the test store")};
        items.insert(account, secret);
        return {true, 0, {}};
    }
    Outcome remove(const QString &account) override
    {
        if (unavailable || failWrites)
            return {false, failStatus, QStringLiteral("refused by the test store")};
        items.remove(account);
        return {true, 0, {}};
    }

    QHash<QString, QString> items;
    bool failWrites = false;
    bool unavailable = false;
    int failStatus = -1;
};

} // namespace brisolt
