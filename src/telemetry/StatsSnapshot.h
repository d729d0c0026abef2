#pragma once

#include "app/CapsuleTaxonomy.h"
#include "platform/Clock.h"
#include "platform/ModelContext.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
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

    static bool isInInbox(const Screenshot &shot);
    static QJsonObject capsuleEntry(const Capsule &capsule, const QList<Screenshot *> &shots);
    static QJsonObject groupEntry(const CapsuleGroup &group, const QList<Screenshot *> &capsuleShots);
    // Share of part in whole in whole percent, halves away from zero.
    static qint64 pct(qint64 part, qint64 whole);

private:
    PreferencesService &m_prefs;
    AnalyticsService &m_analytics;
    UserDefaults &m_defaults;
    Clock &m_clock;
    QPointer<ModelContext> m_context;
    std::function<std::optional<QString>()> m_cloudAPIKey;
};

} // namespace brisolt
