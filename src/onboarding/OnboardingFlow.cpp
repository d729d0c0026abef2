/*
 * Steps the first-run flow through the five OnboardingStep values and reports it to analytics.
 * advance() moves one step and records the capsule count on entry to Capsules. finish() is reached
 * from the last advance() or directly, and uses that count and the start time from markStarted()
 * for the completion event. It then records the completion time and sets the onboarding-completed
 * preference.
 */
#include "OnboardingFlow.h"

#include "app/OnboardingCompletion.h"

#include "app/PreferencesService.h"
#include "design/DesignMetrics.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "telemetry/Analytics.h"

namespace brisolt {

std::optional<OnboardingStep::Value> OnboardingStep::fromRawValue(int raw)
{
    // Example: 4 maps to TryIt, while 5 or -1 give nullopt.
    if (raw < Welcome || raw > TryIt)
        return std::nullopt;
    return Value(raw);
}

OnboardingFlow::OnboardingFlow(QObject *parent)
    : OnboardingFlow(PreferencesService::shared(), UserDefaults::standard(), Clock::system(), &Analytics::track, parent)
{
}

OnboardingFlow::OnboardingFlow(PreferencesService &prefs, UserDefaults &defaults, const Clock &clock, TrackEvent track, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_track(std::move(track))
{
}

int OnboardingFlow::panelSize() const
{
    switch (m_step) {
    // Steps not named here share the medium size and the standard padding.
    case OnboardingStep::HowItWorks: return DesignMetrics::XLarge;
    case OnboardingStep::Preferences: return DesignMetrics::Large;
    default: return DesignMetrics::Medium;
    }
}

int OnboardingFlow::panelPadding() const
{
    switch (m_step) {
    case OnboardingStep::Welcome: return DesignMetrics::Airy;
    case OnboardingStep::TryIt: return DesignMetrics::Compact;
    default: return DesignMetrics::Standard;
    }
}

void OnboardingFlow::advance()
{
    if (m_finished)
        return;
    if (m_step == OnboardingStep::TryIt) {
        finish();
        return;
    }
    // Safe because TryIt, the last value, is handled above, so m_step stays within 0…4.
    m_step += 1;
    stepChangedTo(m_step);
    Q_EMIT stepChanged();
}

void OnboardingFlow::stepChangedTo(int step)
{
    // This baseline lets finish() tell whether the Capsules step added any capsules.
    if (step == OnboardingStep::Capsules)
        m_capsuleCountAtCapsuleStepEntry = int(m_prefs.capsules().size());
}

void OnboardingFlow::markStarted()
{
    // Only the first call counts: later calls keep the original start time and send no second
    // started event.
    if (m_startedAtMs)
        return;
    m_startedAtMs = m_clock.nowMs();
    m_track(AnalyticsEvent::onboardingStarted());
}

void OnboardingFlow::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // Without markStarted() the duration is reported as 0.
    const qint64 totalDurationMs = m_startedAtMs ? m_clock.nowMs() - *m_startedAtMs : 0;
    // Counts equal means no capsule was added since the Capsules step was entered; if it was never
    // entered the baseline is 0.
    const bool didSkipCapsuleStep = m_prefs.capsules().size() == m_capsuleCountAtCapsuleStepEntry;
    m_track(AnalyticsEvent::onboardingCompleted(totalDurationMs, didSkipCapsuleStep));
    recordCompletionTime();
    // Listeners see finished before the completion preference is set.
    Q_EMIT finishedChanged();
    m_prefs.setHasCompletedOnboarding(true);
}

void OnboardingFlow::recordCompletionTime()
{
    OnboardingCompletion::record(m_defaults, m_clock);
}

std::optional<qint64> OnboardingFlow::consumeMsSinceOnboarding()
{
    return consumeMsSinceOnboarding(UserDefaults::standard(), Clock::system());
}

std::optional<qint64> OnboardingFlow::consumeMsSinceOnboarding(UserDefaults &defaults, const Clock &clock)
{
    return OnboardingCompletion::consumeMsSince(defaults, clock);
}

} // namespace brisolt
