#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace brisolt {

// Secrets of one service, one text per account. Implementations: the desktop's
// Secret Service (libsecret) and an in-memory double for tests.
class SecretStore {
public:
    struct Outcome {
        bool ok = false;
        int status = 0;    // the failing call's error code, 0 on success
        QString message;   // why it failed; never contains the secret
    };

    virtual ~SecretStore() = default;

    // Absent when there is no such item or it cannot be read; `failure`, when
    // given, tells an unreadable item (ok false) from a missing one.
    virtual std::optional<QString> get(const QString &account, Outcome *failure = nullptr) = 0;
    // Stores or replaces the item. A failed write keeps the previous item.
    virtual Outcome set(const QString &account, const QString &secret) = 0;
    // ok when the item is gone afterwards, also when there was none.
    virtual Outcome remove(const QString &account) = 0;

    // The Secret Service under `service` (attributes "service" and "account").
    // With no Secret Service, every read is absent and every write fails.
    static std::unique_ptr<SecretStore> secretService(const QString &service);
};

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
