#pragma once

#include "app/CapsuleTaxonomy.h"
#include "platform/Clock.h"
#include "platform/ModelContext.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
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
//
// The library is grouped off the GUI thread, on the reader's background lane,
// and the event is built and sent once the counts are in, with the settings
// and lists as they are then. Fires that come meanwhile send at most one more.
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

    // (event properties, person properties), once the library is counted.
    QCoro::Task<std::pair<QJsonObject, QJsonObject>> makeProperties() const;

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
    // Shots that share a capsule, folder and group, as stored.
    struct Placed {
        std::optional<QUuid> capsule;
        std::optional<QUuid> folder;
        std::optional<QString> group;
        qint64 shots = 0;
    };
    using Placements = QList<Placed>;
    // Grouped in SQL, on whichever thread owns `db`; nothing when the read fails.
    static std::optional<Placements> readPlacements(QSqlDatabase &db);
    // The context's placements: at once from memory while it holds edits not
    // saved yet, else read on the reader's background lane.
    QFuture<std::optional<Placements>> placements() const;
    // By the capsules and folders that exist now; a failed read counts as an empty library.
    Tally tally(const std::optional<Placements> &placed) const;
    std::pair<QJsonObject, QJsonObject> makeProperties(const Tally &counted) const;
    QCoro::Task<> send();

    PreferencesService &m_prefs;
    AnalyticsService &m_analytics;
    UserDefaults &m_defaults;
    Clock &m_clock;
    QPointer<ModelContext> m_context;
    std::function<std::optional<QString>()> m_cloudAPIKey;
    bool m_sending = false;   // counting for a snapshot on its way
    bool m_sendAgain = false; // a forced fire came meanwhile
    // Gone with this: a count that comes back later sends nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace brisolt
