#pragma once

#include "LaunchSequence.h"
#include "analysis/SentenceEmbedder.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "backend/AuthService.h"
#include "backend/BalanceService.h"
#include "capture/CaptureCardQueue.h"
#include "capture/CapturePipeline.h"
#include "capture/LibraryService.h"
#include "capture/PipelineReporter.h"
#include "capture/StaleEmbeddings.h"
#include "hud/CaptureHUDController.h"
#include "hud/PipelineCaptureActions.h"
#include "library/DropInService.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/StatsSnapshot.h"

namespace brisolt {

// The launch steps over the program's real services. Services that are not in
// the program yet are left as no-ops here and join as they arrive.
class ProgramLaunchSteps final : public LaunchSteps {
public:
    ProgramLaunchSteps() = default;
    // With recognition given up after `recognitionLimit` instead of the
    // program's own limit: for a build that reads far slower than the program.
    explicit ProgramLaunchSteps(std::chrono::milliseconds recognitionLimit)
        : m_recognitionLimit(recognitionLimit)
    {
    }

    void startCrashReporter() override { CrashReporter::start(); }
    void startAnalytics() override { Analytics::start(); }
    bool analyticsIsStarted() const override { return Analytics::isStarted(); }
    // Creating the account session starts loading the stored identity (and
    // moving a legacy API key); the user is known once it has loaded.
    QCoro::Task<std::optional<QString>> currentUserId() override
    {
        AuthService &auth = AuthService::shared();
        co_await auth.storedValuesLoaded();
        co_return auth.currentUserId();
    }
    void identify(const QString &userId) override { Analytics::identify(userId); }
    void trackAppStarted(bool isFirstLaunch) override { Analytics::track(AnalyticsEvent::appStarted(isFirstLaunch)); }

    bool libraryIsOpen() override { return Library::store().isOpen(); }
    void configureLibrary() override { m_library.configure(Library::context()); }
    void reEmbedStaleScreenshots() override
    {
        StaleEmbeddings::refresh(Library::store(), []() -> const SentenceEmbedder & { return SentenceEmbedder::shared(); });
    }
    void fireStatsSnapshot() override
    {
        StatsSnapshot &snapshot = StatsSnapshot::shared();
        snapshot.setContext(&Library::context());
        // Read at each snapshot: the key can be set or cleared at any time in the settings.
        snapshot.setCloudAPIKeyProvider([] { return AuthService::shared().cloudAPIKey(); });
        snapshot.fire(false);
    }
    void startWatching() override
    {
        m_library.startWatching();
        // A copy into the folder that the program was killed during left its
        // temporary file there, which nothing takes in.
        DropInService::shared().removeLeftParts(PreferencesService::shared().watchedFolder());
    }
    void stopWatching() override { m_library.stopWatching(); }
    bool isWatching() const override { return m_library.isWatching(); }
    QUrl watchedFolder() const override { return m_library.watchedFolder(); }
    QCoro::Task<> refreshBalance() override { return BalanceService::shared().refresh(); }
    QCoro::Task<> recoverInFlightRoutes(QList<Capsule> capsules) override
    {
        // A pipeline of its own over the library's context, for this one run.
        CapturePipeline pipeline(Library::context(), PipelineReporter::program(),
                                 RouteSteps::standard(PreferencesService::shared(), m_recognitionLimit));
        co_await pipeline.recoverInFlightRoutes(std::move(capsules));
    }

    LibraryService &library() { return m_library; }

private:
    std::chrono::milliseconds m_recognitionLimit = OCRService::defaultTimeLimit;
    // Each new screenshot goes to the capture HUD.
    CaptureHUDCardQueue m_cards{CaptureHUDController::shared()};
    LibraryService m_library{PreferencesService::shared(), m_cards, PipelineReporter::program(),
                             RouteSteps::standard(PreferencesService::shared(), m_recognitionLimit)};
};

} // namespace brisolt
