#pragma once

#include "app/CapsuleTaxonomy.h"
#include "platform/Clock.h"
#include "platform/ModelContext.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

namespace brisolt {

class AnalyticsService;
class PreferencesService;
class Screenshot;
class UserDefaults;

// One picture of the library and a few settings, sent as the "stats.snapshot"
// event and as person properties. On its own at most once an hour (the library
// window asks when it opens); actions that reshape the library force one:
//
//     StatsSnapshot::shared().fire(true);
class StatsSnapshot {
public:
    static constexpr auto throttleKey = "brisolt.lastStatsSnapshotMs";
    static constexpr double throttleSeconds = 3600;

    StatsSnapshot(PreferencesService &prefs, AnalyticsService &analytics, UserDefaults &defaults, Clock &clock = Clock::system());
    static StatsSnapshot &shared();

    // Set by the library window's launch task; until then fire() does nothing.
    void setContext(ModelContext *context) { m_context = context; }
    ModelContext *context() const { return m_context; }
    // Where "byok_enabled" comes from: the account's cloud API key, if any.
    void setCloudAPIKeyProvider(std::function<std::optional<QString>()> provider) { m_cloudAPIKey = std::move(provider); }

    void fire(bool force = false);

    // (event properties, person properties)
    std::pair<QJsonObject, QJsonObject> makeProperties() const;

    // How many screenshots sit where, as far as the snapshot reports it.
    struct Tally {
        qint64 total = 0;
        qint64 inbox = 0;
        qint64 withCapsule = 0;
        qint64 withFolder = 0;
        QHash<QUuid, qint64> capsules;
        QHash<QUuid, qint64> folders;
        QHash<QUuid, QHash<QString, qint64>> groups; // by capsule, then exact group name
        void add(const std::optional<QUuid> &capsule, const std::optional<QUuid> &folder, const std::optional<QString> &group,
                 qint64 shots);
    };
    static QJsonObject capsuleEntry(const Capsule &capsule, const Tally &tally);
    // Share of part in whole in whole percent, halves away from zero.
    static qint64 pct(qint64 part, qint64 whole);

private:
    Tally tally() const;

    PreferencesService &m_prefs;
    AnalyticsService &m_analytics;
    UserDefaults &m_defaults;
    Clock &m_clock;
    QPointer<ModelContext> m_context;
    std::function<std::optional<QString>()> m_cloudAPIKey;
};

} // namespace brisolt
