#pragma once

#include "app/OnboardingCompletion.h"

#include "telemetry/AnalyticsEvent.h"

#include <QObject>
#include <QQmlEngine>
#include <functional>
#include <optional>

namespace brisolt {

class Clock;
class PreferencesService;
class UserDefaults;

// The five first-run steps, in the order they are shown.
class OnboardingStep {
    Q_GADGET
public:
    enum Value { Welcome = 0, HowItWorks = 1, Preferences = 2, Capsules = 3, TryIt = 4 };
    Q_ENUM(Value)
    static constexpr int count = 5;
    // None outside 0…4.
    static std::optional<Value> fromRawValue(int raw);
};

// The sequence of the first-run flow. The steps decide by themselves when the
// user is done and call advance() (the last one finish()); the flow only moves
// on, reports the run and records when it was completed.
//   QML: OnboardingFlowModel { } — step, panelSize, panelPadding; advance(), finish()
class OnboardingFlow : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(OnboardingFlowModel)
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(int panelSize READ panelSize NOTIFY stepChanged)
    Q_PROPERTY(int panelPadding READ panelPadding NOTIFY stepChanged)
    Q_PROPERTY(bool finished READ isFinished NOTIFY finishedChanged)

public:
    static constexpr const char *kCompletedAtKey = OnboardingCompletion::kCompletedAtKey;

    // Over the program's shared preferences, defaults, clock and analytics.
    explicit OnboardingFlow(QObject *parent = nullptr);
    OnboardingFlow(PreferencesService &prefs, UserDefaults &defaults, const Clock &clock, TrackEvent track, QObject *parent = nullptr);

    int step() const { return m_step; }
    // The design system's PanelSize and PanelPadding of the current step.
    int panelSize() const;
    int panelPadding() const;
    bool isFinished() const { return m_finished; }
    int capsuleCountAtCapsuleStepEntry() const { return m_capsuleCountAtCapsuleStepEntry; }
    std::optional<qint64> startedAtMs() const { return m_startedAtMs; }

    // One step on; on the last step the same as finish().
    Q_INVOKABLE void advance();
    // Reports the run, records the completion time and marks onboarding as
    // completed. Runs once per flow: a second press changes nothing.
    Q_INVOKABLE void finish();
    // The flow came on screen: the first time only, the run starts.
    Q_INVOKABLE void markStarted();
    void recordCompletionTime();

    // How long ago onboarding was completed, once: the first call after a
    // completion returns the milliseconds (0 if the clock went back) and
    // removes the record; without a record (or a record below 1) nothing.
    static std::optional<qint64> consumeMsSinceOnboarding();
    static std::optional<qint64> consumeMsSinceOnboarding(UserDefaults &defaults, const Clock &clock);

Q_SIGNALS:
    void stepChanged();
    void finishedChanged();

private:
    void stepChangedTo(int step);

    PreferencesService &m_prefs;
    UserDefaults &m_defaults;
    const Clock &m_clock;
    TrackEvent m_track;
    int m_step = OnboardingStep::Welcome;
    std::optional<qint64> m_startedAtMs;
    int m_capsuleCountAtCapsuleStepEntry = 0;
    bool m_finished = false;
};

} // namespace brisolt
