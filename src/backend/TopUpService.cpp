/*
 * Runs one top-up attempt at a time. startCheckout asks the backend for a checkout session, checks
 * its URL, takes a fresh balance as the baseline, opens the page in the browser, then polls the
 * balance until it rises above that baseline or the poll window ends. Progress is published as a
 * State through assignNotifying, and m_initiatedAtMs times the attempt for analytics until it
 * ends. Each polling run holds a shared PollTask whose cancelled flag lets a newer checkout, or
 * cancel(), stop an older loop suspended mid-sleep or mid-refresh.
 */
#include "TopUpService.h"

#include "BalanceService.h"
#include "Notifying.h"
#include "app/PreferencesService.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "telemetry/StatsSnapshot.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

namespace brisolt {

static QCoro::Task<> sleepFor(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
}

TopUpService::TopUpService(BackendClient client, BalanceService &balance, PreferencesService &preferences, DesktopServices &desktop,
                           Tracker track, std::function<void()> fireStatsSnapshot, const Clock &clock, Timing timing, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_balance(balance)
    , m_preferences(preferences)
    , m_desktop(desktop)
    , m_track(std::move(track))
    , m_fireStatsSnapshot(std::move(fireStatsSnapshot))
    , m_clock(clock)
    , m_timing(std::move(timing))
{
    // The default sleep is filled in after m_timing has been moved in, so an injected sleep is
    // kept.
    if (!m_timing.sleep)
        m_timing.sleep = sleepFor;
}

TopUpService &TopUpService::shared()
{
    static TopUpService *instance = new TopUpService(
        BackendClient::shared(), BalanceService::shared(), PreferencesService::shared(), DesktopServices::system(), Analytics::track,
        [] { StatsSnapshot::shared().fire(true); }, Clock::system(), Timing{});
    return *instance;
}

TopUpService *TopUpService::create(QQmlEngine *, QJSEngine *)
{
    TopUpService *service = &shared();
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

void TopUpService::setState(State state)
{
    assignNotifying(this, m_state, std::move(state), &TopUpService::stateChanged);
}

qint64 TopUpService::msSinceInitiated() const
{
    // Returns 0 when no attempt is being timed.
    return m_initiatedAtMs ? m_clock.nowMs() - *m_initiatedAtMs : 0;
}

// Only a well-formed https address from the backend is handed to the browser.
static bool acceptableCheckoutUrl(const QUrl &url)
{
    // Rejects addresses that strict parsing marked invalid, any scheme other than https, and
    // addresses with no host.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QCoro::Task<> TopUpService::startCheckout(TopUpSource source)
{
    // A second start is ignored while a session is being created or a payment awaited; from any
    // other phase it starts over.
    if (m_state.phase == Phase::waiting || m_state.phase == Phase::creatingSession)
        co_return;
    setState(State::creatingSession());
    // Timing starts before the network call, so the time reported when checkout opens includes
    // creating the session.
    m_initiatedAtMs = m_clock.nowMs();
    m_track(AnalyticsEvent::topupInitiated(source));

    QPointer<TopUpService> self(this);
    const BackendClient client = m_client;
    BackendClient::Result<BackendClient::CheckoutSession> session = co_await client.createCheckoutSession();
    if (!self)
        co_return;
    if (!session.ok()) {
        setState(State::failed(session.error().errorDescription()));
        m_track(AnalyticsEvent::errorTopupFailed(TopUpErrorCategory::CheckoutCreation));
        co_return;
    }
    const QUrl url(session.value().url, QUrl::StrictMode);
    if (!acceptableCheckoutUrl(url)) {
        setState(State::failed(QStringLiteral("Backend returned an invalid checkout URL")));
        m_track(AnalyticsEvent::errorTopupFailed(TopUpErrorCategory::CheckoutCreation));
        co_return;
    }

    // A cached balance can be stale (or missing); compared with a fresh one,
    // a rise seen later really is this purchase.
    co_await m_balance.refresh();
    if (!self)
        co_return;
    // With no balance known, the baseline is 0.
    const qint64 baseline = m_balance.credits().value_or(0);

    m_desktop.openUrl(url);
    m_track(AnalyticsEvent::topupCheckoutOpened(msSinceInitiated()));
    // The state switches to waiting only after the browser is asked to open the page, and polling
    // starts right after.
    setState(State::waiting(session.value().sessionId));
    startPolling(baseline);
}

void TopUpService::startPolling(qint64 baseline)
{
    // The old coroutine holds its own shared_ptr, so setting the flag still stops its loop after
    // the reset below.
    if (m_pollTask)
        m_pollTask->cancelled = true;
    // pollWindow's count is added to nowMs as milliseconds: at 1000 with a window of 300000, the
    // deadline is 301000.
    const qint64 deadline = m_clock.nowMs() + qint64(m_timing.pollWindow.count());
    m_pollTask = std::make_shared<PollTask>();
    QCoro::Task<> running = poll(QPointer<TopUpService>(this), m_pollTask, deadline, baseline);
    Q_UNUSED(running); // runs on its own; cancel() stops it through its PollTask
}

QCoro::Task<> TopUpService::poll(QPointer<TopUpService> self, std::shared_ptr<PollTask> task, qint64 deadlineMs, qint64 baseline)
{
    // The deadline is checked only here, so the sleep and refresh of a last pass can end after it.
    while (self && !task->cancelled && self->m_clock.nowMs() < deadlineMs) {
        const BackendClient::Sleeper sleep = self->m_timing.sleep;
        co_await sleep(self->m_timing.pollInterval);
        if (!self || task->cancelled)
            co_return;
        co_await self->m_balance.refresh();
        if (!self)
            co_return;
        const qint64 balance = self->m_balance.credits().value_or(0);
        // Worked example: a baseline of 20 and a balance of 120 give succeeded(100), and
        // credits_granted is 100.
        if (balance > baseline) {
            TopUpService &service = *self;
            service.setState(State::succeeded(balance - baseline));
            // A newer checkout's polling is not this one's to clear.
            if (service.m_pollTask == task)
                service.m_pollTask.reset();
            // The flag is read before it is set, so is_first_topup is true only on the first
            // success.
            const bool firstTopUp = !service.m_preferences.hasToppedUp();
            if (firstTopUp)
                service.m_preferences.setHasToppedUp(true);
            service.m_track(AnalyticsEvent::topupCompleted(kAmountPence, balance - baseline, firstTopUp, service.msSinceInitiated()));
            if (service.m_fireStatsSnapshot)
                service.m_fireStatsSnapshot();
            service.m_initiatedAtMs.reset();
            co_return;
        }
    }
    // A cancelled run stops here because cancel() has already set idle and sent its own event.
    if (!self || task->cancelled)
        co_return;
    // The page never led to a purchase we could see.
    self->setState(State::idle());
    if (self->m_pollTask == task)
        self->m_pollTask.reset();
    // A poll window that ends without a rise counts as a webhook timeout.
    self->m_track(AnalyticsEvent::errorTopupFailed(TopUpErrorCategory::WebhookTimeout));
    self->m_initiatedAtMs.reset();
}

void TopUpService::cancel()
{
    // Flagging the task stops its loop at its next check, and resetting it lets a later
    // startPolling create a fresh one.
    if (m_pollTask) {
        m_pollTask->cancelled = true;
        m_pollTask.reset();
    }
    // The cancelled event is sent only while an attempt is being timed, so cancelling with nothing
    // under way just sets idle.
    if (m_initiatedAtMs) {
        m_track(AnalyticsEvent::topupCancelled(msSinceInitiated()));
        m_initiatedAtMs.reset();
    }
    setState(State::idle());
}

} // namespace brisolt
