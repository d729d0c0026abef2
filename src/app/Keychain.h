#pragma once

#include "platform/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace brisolt {

// The application's secrets: one UTF-8 text per account ("backend.session_token",
// "byok.cloud_api_key", …) under the service "org.brisolt.Brisolt" of the
// desktop's Secret Service.
//
// The secret store can take any time to answer (it may first ask the user to
// create or unlock a keyring), so every call runs on a worker thread of its
// own and the GUI thread only awaits the result. Calls run one at a time in
// the order they were made: a read made after a write sees the write.
class Keychain {
public:
    static inline const QString service = QStringLiteral("org.brisolt.Brisolt");

    // The stored text, or none when absent or unreadable.
    static QCoro::Task<std::optional<QString>> get(QString account);
    // True when stored. A failed write is logged and keeps the previous item.
    static QCoro::Task<bool> set(QString value, QString account);
    // True when the item is gone afterwards, also when there was none.
    // (`delete` is a C++ keyword.)
    static QCoro::Task<bool> remove(QString account);
    // The same two with the store's whole answer, for callers that tell the
    // user why (a keyring left locked is not a keyring missing).
    static QCoro::Task<SecretStore::Outcome> write(QString value, QString account);
    static QCoro::Task<SecretStore::Outcome> erase(QString account);

    // The program's end: the calls made so far get up to `within` to finish
    // (a key typed just before the quit is kept where the keyring is open),
    // and the worker is joined. A call still waiting then (on a prompt the
    // user has not answered, say) is left to the process's end, never cut
    // short: the keyring daemon aborts when a call waiting on its prompt is
    // cancelled. Every later call fails at once without reaching the store.
    // The accounts whose last write the store has not taken, so that the
    // next start can say so, and why.
    struct Unsaved {
        QString account;
        // No keyring service took the write; otherwise the keyring had not
        // (its prompt still up, or dismissed).
        bool noKeyring = false;
    };
    static QList<Unsaved> finish(std::chrono::milliseconds within);

    // Tests put a store of their own (or one that never answers) here; null
    // goes back to the Secret Service. Waits for the calls already made, so
    // a store may go once it is replaced. It is called from the worker thread.
    static void setStore(SecretStore *store);
};

} // namespace brisolt
