#pragma once

#include "MemorySecretStore.h"
#include "platform/SecretStore.h"

#include <condition_variable>
#include <mutex>

namespace brisolt::test {

// A secret store that answers only once opened, as the desktop's does while
// its keyring waits to be unlocked. Until then every call blocks the thread
// that made it (the secret store's worker, never the GUI thread).
class GatedSecretStore : public SecretStore {
public:
    ~GatedSecretStore() override { open(); }

    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Calls that have reached the store, answered or not.
    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    std::optional<QString> get(const QString &account, Outcome *failure = nullptr) override
    {
        wait();
        return items.get(account, failure);
    }
    Outcome set(const QString &account, const QString &secret) override
    {
        wait();
        return items.set(account, secret);
    }
    Outcome remove(const QString &account) override
    {
        wait();
        return items.remove(account);
    }

    MemorySecretStore items; // what it holds; touch only while no call is pending

private:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_changed.wait(lock, [this] { return m_open; });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_calls = 0;
};

} // namespace brisolt::test
