/*
 * Tests OnboardingFlow, the five-step onboarding sequence, using a test clock and a callback that
 * records each analytics event. The flow advances step by step, and each step has its own panel
 * size and padding. Finishing marks onboarding as completed in the preferences, stores the
 * completion time in the defaults and emits a completed event. That event carries the time since
 * markStarted and whether the capsule count changed during the capsule step. The static
 * consumeMsSinceOnboarding reads the stored time once and returns how much time has passed since
 * it.
 */
#include "app/PreferencesService.h"
#include "authoring/CapsuleCategory.h"
#include "design/DesignMetrics.h"
#include "onboarding/OnboardingFlow.h"
#include "platform/UserDefaults.h"

#include "TestClock.h"
#include "TestEnvironment.h"

#include <QtTest>

using namespace brisolt;

namespace {

struct Recorded {
    QString name;
    QJsonObject properties;
};

// One run's worth of services over a throw-away defaults file.
struct Fixture {
    test::TestEnvironment env;
    UserDefaults defaults{env.path(QStringLiteral("defaults.json"))};
    PreferencesService prefs{defaults, {}};
    test::TestClock clock;
    QList<Recorded> events;
    // The callback captures this and appends each event, turning absent properties into an empty
    // object so the tests can always read them.
    OnboardingFlow flow{prefs, defaults, clock, [this](const AnalyticsEvent &e) {
                            events.append({e.name(), e.properties().value_or(QJsonObject())});
                        }};

    QStringList names() const
    {
        QStringList list;
        for (const auto &e : events)
            list.append(e.name);
        return list;
    }
    // This only advances while the flow is below the target step, so walking to TryIt stops there
    // without finishing.
    void walkTo(int step)
    {
        while (flow.step() < step)
            flow.advance();
    }
    void addCapsule()
    {
        // Adds a copy of the first template of the first category.
        prefs.mutateCapsules([](QList<Capsule> &list) { list.append(CapsuleCategory::all().first().specifics.first().makeCapsule()); });
    }
};

} // namespace

class TestOnboardingFlow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsFromRawValues()
    {
        // Only raw values 0 to 4 map to steps; -1 and 5 give nullopt.
        QCOMPARE(OnboardingStep::fromRawValue(0), std::optional(OnboardingStep::Welcome));
        QCOMPARE(OnboardingStep::fromRawValue(4), std::optional(OnboardingStep::TryIt));
        QCOMPARE(OnboardingStep::fromRawValue(-1), std::nullopt);
        QCOMPARE(OnboardingStep::fromRawValue(5), std::nullopt);
    }

    void walksFiveStepsWithTheirPanels()
    {
        Fixture f;
        QSignalSpy changes(&f.flow, &OnboardingFlow::stepChanged);
        // Expected panel size and padding for each step, indexed by step number.
        const QList<QPair<int, int>> panels = {
            {DesignMetrics::Medium, DesignMetrics::Airy},    {DesignMetrics::XLarge, DesignMetrics::Standard},
            {DesignMetrics::Large, DesignMetrics::Standard}, {DesignMetrics::Medium, DesignMetrics::Standard},
            {DesignMetrics::Medium, DesignMetrics::Compact},
        };
        for (int step = 0; step < 5; ++step) {
            QCOMPARE(f.flow.step(), step);
            QCOMPARE(f.flow.panelSize(), panels[step].first);
            QCOMPARE(f.flow.panelPadding(), panels[step].second);
            QVERIFY(!f.prefs.hasCompletedOnboarding());
            f.flow.advance();
        }
        // The fifth advance finished the flow instead of moving on.
        QCOMPARE(changes.count(), 4);
        QCOMPARE(f.flow.step(), int(OnboardingStep::TryIt));
        QVERIFY(f.prefs.hasCompletedOnboarding());
        QCOMPARE(f.names(), QStringList{"onboarding.completed"});
    }

    void startsOncePerFlow()
    {
        Fixture f;
        f.flow.markStarted();
        f.clock.advanceMs(5000);
        // The second markStarted is ignored, so the start time stays 5000 ms before now.
        f.flow.markStarted();
        QCOMPARE(f.names(), QStringList{"onboarding.started"});
        // The started event carries no properties.
        QVERIFY(f.events.first().properties.isEmpty());
        QCOMPARE(f.flow.startedAtMs(), std::optional<qint64>(f.clock.nowMs() - 5000));
    }

    void completionReportsDurationAndSkip_data()
    {
        QTest::addColumn<int>("capsulesBefore");
        QTest::addColumn<int>("change"); // capsules added (or removed, if negative) during the capsule step
        QTest::addColumn<bool>("skipped");
        // These rows show a skip reported only when the count is unchanged; a removal counts as
        // not skipping.
        QTest::newRow("none added") << 0 << 0 << true;
        QTest::newRow("one added") << 0 << 1 << false;
        QTest::newRow("added to existing") << 2 << 2 << false;
        QTest::newRow("one removed") << 2 << -1 << false;
    }

    void completionReportsDurationAndSkip()
    {
        QFETCH(int, capsulesBefore);
        QFETCH(int, change);
        QFETCH(bool, skipped);
        Fixture f;
        for (int i = 0; i < capsulesBefore; ++i)
            f.addCapsule();
        f.flow.markStarted();
        f.walkTo(OnboardingStep::Capsules);
        // The capsule count is taken when the flow reaches the Capsules step.
        QCOMPARE(f.flow.capsuleCountAtCapsuleStepEntry(), capsulesBefore);
        for (int i = 0; i < change; ++i)
            f.addCapsule();
        if (change < 0)
            f.prefs.mutateCapsules([](QList<Capsule> &list) { list.removeLast(); });
        f.flow.advance();
        // The clock moves only after markStarted, so the duration is exactly 61234 ms.
        f.clock.advanceMs(61'234);
        f.flow.finish();

        QCOMPARE(f.names(), QStringList({"onboarding.started", "onboarding.completed"}));
        const QJsonObject props = f.events.last().properties;
        QCOMPARE(props.value("total_duration_ms").toInteger(), 61'234);
        QCOMPARE(props.value("did_skip_capsule_step").toBool(), skipped);
        // The completion time stored is the clock's current milliseconds.
        QCOMPARE(f.defaults.integer(OnboardingFlow::kCompletedAtKey), std::optional<qint64>(f.clock.nowMs()));
        QVERIFY(f.prefs.hasCompletedOnboarding());
        // The completed flag is also persisted in the defaults under its own key.
        QVERIFY(f.defaults.boolValue("brisolt.hasCompletedOnboarding"));
    }

    void finishRunsOnce()
    {
        Fixture f;
        f.walkTo(OnboardingStep::TryIt);
        f.flow.finish();
        // This value is kept to show that later calls do not rewrite it.
        const qint64 recorded = *f.defaults.integer(OnboardingFlow::kCompletedAtKey);
        f.clock.advanceMs(1000);
        f.flow.finish();
        // After finishing, neither a second finish nor an advance emits another event.
        f.flow.advance();
        QCOMPARE(f.names(), QStringList{"onboarding.completed"});
        // Without a start the duration is 0.
        QCOMPARE(f.events.first().properties.value("total_duration_ms").toInteger(), 0);
        QCOMPARE(*f.defaults.integer(OnboardingFlow::kCompletedAtKey), recorded);
    }

    void consumeReturnsTheElapsedTimeOnce_data()
    {
        QTest::addColumn<QJsonValue>("stored"); // undefined = absent
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::addColumn<bool>("keyKept");
        using Opt = std::optional<qint64>;
        // With nothing stored, the result is nullopt and the key stays absent.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << qint64(5000) << Opt() << false;
        // Zero and negative stored values give nullopt but stay in the defaults.
        QTest::newRow("zero") << QJsonValue(0) << qint64(5000) << Opt() << true;
        QTest::newRow("negative") << QJsonValue(-20) << qint64(5000) << Opt() << true;
        QTest::newRow("elapsed") << QJsonValue(1000) << qint64(5000) << Opt(4000) << false;
        // A stored time of 9000 is later than now at 5000, so the result is clamped to 0, not
        // -4000.
        QTest::newRow("clock went back") << QJsonValue(9000) << qint64(5000) << Opt(0) << false;
    }

    void consumeReturnsTheElapsedTimeOnce()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(qint64, nowMs);
        QFETCH(std::optional<qint64>, expected);
        QFETCH(bool, keyKept);
        test::TestEnvironment env;
        UserDefaults defaults(env.path("defaults.json"));
        if (!stored.isUndefined())
            defaults.setValue(OnboardingFlow::kCompletedAtKey, stored);
        test::TestClock clock(nowMs);
        QCOMPARE(OnboardingFlow::consumeMsSinceOnboarding(defaults, clock), expected);
        QCOMPARE(defaults.contains(OnboardingFlow::kCompletedAtKey), keyKept);
        // Every row gives nullopt on a second call, either because the key was removed or because
        // its value is still unusable.
        QCOMPARE(OnboardingFlow::consumeMsSinceOnboarding(defaults, clock), std::nullopt);
    }

    void aSecondCompletionOverwritesTheFirst()
    {
        Fixture f;
        f.flow.finish();
        f.clock.advanceMs(10'000);
        // A second flow over the same defaults replaces the completion time, so 250 ms have
        // passed, not 10250.
        OnboardingFlow rerun(f.prefs, f.defaults, f.clock, [](const AnalyticsEvent &) {});
        rerun.finish();
        f.clock.advanceMs(250);
        QCOMPARE(OnboardingFlow::consumeMsSinceOnboarding(f.defaults, f.clock), std::optional<qint64>(250));
    }
};

QTEST_GUILESS_MAIN(TestOnboardingFlow)
#include "tst_OnboardingFlow.moc"
