#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace brisolt {

// Secrets of one service, one text per account: the desktop's Secret Service
// (libsecret) here, doubles in the tests. A call can wait on the user (a
// keyring to unlock or create) for as long as the user takes; it is never
// cut short from here, since Debian 12's keyring daemon aborts when a call
// waiting on its prompt is cancelled.
class SecretStore {
public:
    struct Outcome {
        bool ok = false;
        int status = 0;  // the failing call's error code, 0 on success
        QString message; // why it failed; never contains the secret
        // The store is there but its keyring stayed locked: the user dismissed
        // the prompt to unlock it. Asking again asks the user again.
        bool notUnlocked = false;
        // The store is there but has no keyring to keep the item in: the user
        // dismissed the prompt to create one. Asking again asks again.
        bool notCreated = false;

        // Refused for neither reason above: no keyring service took the call.
        bool noKeyring() const { return !ok && !notUnlocked && !notCreated; }
    };

    virtual ~SecretStore() = default;

    // Absent when there is no such item or it cannot be read; `failure`, when
    // given, tells an unreadable item (ok false) from a missing one.
    virtual std::optional<QString> get(const QString &account, Outcome *failure = nullptr) = 0;
    // Stores or replaces the item. A failed write keeps the previous item.
    virtual Outcome set(const QString &account, const QString &secret) = 0;
    // ok when the item is gone afterwards, also when there was none.
    virtual Outcome remove(const QString &account) = 0;

    // The Secret Service under `service` (attributes "service" and "account"),
    // new items going into `collection` (an alias or an object path; the
    // default keyring unless said). With no Secret Service, every read is
    // absent and every write fails.
    static std::unique_ptr<SecretStore> secretService(const QString &service, const QString &collection = {});
};

} // namespace brisolt
