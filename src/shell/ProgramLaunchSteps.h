#pragma once

#include "LaunchSequence.h"

namespace brisolt {

// The launch steps over the program's real services. Services that are not in
// the program yet are left as no-ops here and join as they arrive.
class ProgramLaunchSteps final : public LaunchSteps {
public:
    void startCrashReporter() override {}
    void startAnalytics() override {}
    bool analyticsIsStarted() const override { return false; }
    std::optional<QString> currentUserId() override { return std::nullopt; }
    void identify(const QString &) override {}
    void trackAppStarted(bool) override {}

    void configureLibrary() override {}
    void fireStatsSnapshot() override {}
    void startWatching() override { m_watching = true; }
    void stopWatching() override { m_watching = false; }
    bool isWatching() const override { return m_watching; }
    QCoro::Task<> refreshBalance() override { co_return; }
    QCoro::Task<> recoverInFlightRoutes(QList<Capsule>) override { co_return; }

private:
    bool m_watching = false;
};

} // namespace brisolt
