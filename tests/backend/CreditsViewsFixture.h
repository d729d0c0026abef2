#pragma once

#include "BackendFixtures.h"
#include "backend/CreditsBanners.h"
#include "backend/CreditsSheets.h"
#include "backend/TopUpService.h"

#include "RecordingDesktopServices.h"

namespace brisolt::test {

// The credits views' models over a scripted backend, with a desktop that
// only records what it is asked to open.
struct CreditsViewsFixture : CreditsFixture {
    RecordingDesktopServices desktop;
    std::unique_ptr<TopUpService> topUp;
    std::unique_ptr<CreditsSheets> sheets;
    std::unique_ptr<CreditsBanners> banners;

    explicit CreditsViewsFixture(bool signedIn = true)
        : CreditsFixture(signedIn)
    {
        TopUpService::Timing timing;
        timing.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(20)); };
        topUp = std::make_unique<TopUpService>(
            client(), *balance, preferences, desktop, recorded.tracker(), [] {}, clock, timing);
        sheets = std::make_unique<CreditsSheets>(ui, *topUp);
        banners = std::make_unique<CreditsBanners>(ui, *balance, preferences);
        peer.respond("/checkout/session", 200, "{\"url\": \"https://pay.example/c/7\", \"sessionId\": \"cs_7\"}");
        serveBalances({5});
    }
    ~CreditsViewsFixture()
    {
        // Stop polling before the backend goes away.
        topUp->cancel();
    }
};

} // namespace brisolt::test
