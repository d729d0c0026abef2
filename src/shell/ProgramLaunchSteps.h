#pragma once

#include "LaunchSequence.h"
#include "app/Library.h"
#include "backend/AuthService.h"
#include "backend/BalanceService.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/StatsSnapshot.h"

namespace brisolt {

// The launch steps over the program's real services. Services that are not in
// the program yet are left as no-ops here and join as they arrive.
class ProgramLaunchSteps final : public LaunchSteps {
public:
    void startCrashReporter() override { CrashReporter::start(); }
    void startAnalytics() override { Analytics::start(); }
    bool analyticsIsStarted() const override { return Analytics::isStarted(); }
    // Creating the account session loads the stored identity and moves a legacy API key.
    std::optional<QString> currentUserId() override { return AuthService::shared().currentUserId(); }
    void identify(const QString &userId) override { Analytics::identify(userId); }
    void trackAppStarted(bool isFirstLaunch) override { Analytics::track(AnalyticsEvent::appStarted(isFirstLaunch)); }

    void configureLibrary() override {}
    void fireStatsSnapshot() override
    {
        StatsSnapshot::shared().setContext(&Library::context());
        StatsSnapshot::shared().fire(false);
    }
    void startWatching() override { m_watching = true; }
    void stopWatching() override { m_watching = false; }
    bool isWatching() const override { return m_watching; }
    QCoro::Task<> refreshBalance() override { return BalanceService::shared().refresh(); }
    QCoro::Task<> recoverInFlightRoutes(QList<Capsule>) override { co_return; }

private:
    bool m_watching = false;
};

} // namespace brisolt
