#pragma once

#include "platform/SecretStore.h"

#include <QString>
#include <optional>

namespace brisolt {

// The application's secrets: one UTF-8 text per account ("backend.session_token",
// "byok.cloud_api_key", …) under the service "org.brisolt.Brisolt" of the
// desktop's Secret Service. Call from the GUI thread.
class Keychain {
public:
    static inline const QString service = QStringLiteral("org.brisolt.Brisolt");

    // The stored text, or none when absent or unreadable.
    static std::optional<QString> get(const QString &account);
    // True when stored. A failed write is logged and keeps the previous item.
    static bool set(const QString &value, const QString &account);
    // True when the item is gone afterwards, also when there was none.
    // (`delete` is a C++ keyword.)
    static bool remove(const QString &account);

    // Tests put a MemorySecretStore here; null goes back to the Secret Service.
    // The store must outlive its use.
    static void setStore(SecretStore *store);
};

} // namespace brisolt
