#pragma once

#include "BackendPeer.h"
#include "backend/AuthService.h"
#include "backend/TelemetrySeam.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QCoro/QCoroTimer>

namespace brisolt::test {

// A keyring in memory: what the account session stores and removes, in order.
struct MemorySecrets {
    QHash<QString, QString> items;
    QStringList removed;
    bool refuseWrites = false;

    AuthService::SecretItems secretItems()
    {
        return {[this](const QString &account) {
                    return items.contains(account) ? std::optional<QString>(items.value(account)) : std::nullopt;
                },
                [this](const QString &text, const QString &account) {
                    if (refuseWrites)
                        return false;
                    items.insert(account, text);
                    return true;
                },
                [this](const QString &account) {
                    removed.append(account);
                    items.remove(account);
                    return true;
                }};
    }
};

// Every analytics event the services send.
struct RecordedEvents {
    QList<AnalyticsEvent> events;

    std::function<void(const AnalyticsEvent &)> tracker()
    {
        return [this](const AnalyticsEvent &e) { events.append(e); };
    }
    QStringList names() const
    {
        QStringList out;
        for (const AnalyticsEvent &e : events)
            out.append(e.name());
        return out;
    }
    // The properties of the first event of that name; empty when there is none.
    QJsonObject first(const QString &name) const
    {
        for (const AnalyticsEvent &e : events)
            if (e.name() == name)
                return e.properties().value_or(QJsonObject());
        return {};
    }
    QList<AnalyticsEvent> named(const QString &name) const
    {
        QList<AnalyticsEvent> out;
        for (const AnalyticsEvent &e : events)
            if (e.name() == name)
                out.append(e);
        return out;
    }
};

inline QCoro::Task<> noWait(std::chrono::milliseconds)
{
    co_return;
}

} // namespace brisolt::test
