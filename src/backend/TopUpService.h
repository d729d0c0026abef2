/*
 * Runs a credit purchase as a QML singleton whose one State value backs all three properties, each
 * notified by stateChanged. startCheckout goes from idle to creatingSession, then waiting with the
 * checkout session id, and ends in succeeded with the credits gained or failed with a reason.
 * startPolling hands a static poll coroutine a weak QPointer to the service, a shared PollTask
 * flag, a deadline and the baseline balance, so cancel() or the service's destruction can stop a
 * poll already running.
 */
#pragma once

#include "backend/BackendClient.h"
#include "telemetry/Analytics.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brisolt {

class BalanceService;
class Clock;
class DesktopServices;
class PreferencesService;

// Buying credits: the backend makes a checkout page, the browser shows it, and
// a balance above the one seen when the page opened is the only sign that the
// purchase went through.
class TopUpService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString failureReason READ failureReason NOTIFY stateChanged)
    Q_PROPERTY(qint64 creditsAdded READ creditsAdded NOTIFY stateChanged)

public:
    // The declared order is not the order of the flow: a zero-initialised Phase is waiting, so
    // State sets idle explicitly.
    enum class Phase { waiting, succeeded, failed, idle, creatingSession };
    Q_ENUM(Phase)

    struct State {
        Phase phase = Phase::idle;
        QString sessionId; // waiting
        qint64 delta = 0;  // succeeded
        QString reason;    // failed

        // Each factory fills only the field its phase uses and leaves the others at their
        // defaults, so the defaulted operator== also compares them; two failed states with
        // different reasons are unequal.
        static State waiting(QString sessionId) { return {Phase::waiting, std::move(sessionId), 0, {}}; }
        static State succeeded(qint64 delta) { return {Phase::succeeded, {}, delta, {}}; }
        static State failed(QString reason) { return {Phase::failed, {}, 0, std::move(reason)}; }
        static State idle() { return {}; }
        static State creatingSession() { return {Phase::creatingSession, {}, 0, {}}; }
        friend bool operator==(const State &, const State &) = default;
    };

    struct Timing {
        // With these defaults a 600000 ms window holds 150 intervals of 4000 ms.
        std::chrono::milliseconds pollInterval{4000};
        std::chrono::milliseconds pollWindow{600'000};
        // Waits one poll interval; tests move their clock instead of waiting.
        BackendClient::Sleeper sleep;
    };

    static constexpr qint64 kAmountPence = 1000;

    using Tracker = std::function<void(const AnalyticsEvent &)>;

    TopUpService(BackendClient client, BalanceService &balance, PreferencesService &preferences, DesktopServices &desktop, Tracker track,
                 std::function<void()> fireStatsSnapshot, const Clock &clock, Timing timing, QObject *parent = nullptr);
    static TopUpService &shared();
    static TopUpService *create(QQmlEngine *, QJSEngine *);

    State state() const { return m_state; }
    Phase phase() const { return m_state.phase; }
    QString failureReason() const { return m_state.reason; }
    qint64 creditsAdded() const { return m_state.delta; }
    // True only while m_pollTask holds a PollTask.
    bool isPolling() const { return bool(m_pollTask); }
    std::optional<qint64> initiatedAtMs() const { return m_initiatedAtMs; }

    // Never fails to the caller: read state() afterwards.
    QCoro::Task<> startCheckout(TopUpSource source);
    void cancel();
    qint64 msSinceInitiated() const;

Q_SIGNALS:
    void stateChanged();

private:
    // Shared between the service and a running poll, so the flag can be set without the coroutine
    // owning the service.
    struct PollTask {
        bool cancelled = false;
    };

    void setState(State state);
    void startPolling(qint64 baseline);
    static QCoro::Task<> poll(QPointer<TopUpService> self, std::shared_ptr<PollTask> task, qint64 deadlineMs, qint64 baseline);

    BackendClient m_client;
    // These references and m_clock are not owned and must outlive the service.
    BalanceService &m_balance;
    PreferencesService &m_preferences;
    DesktopServices &m_desktop;
    Tracker m_track;
    std::function<void()> m_fireStatsSnapshot;
    const Clock &m_clock;
    Timing m_timing;

    State m_state;
    std::shared_ptr<PollTask> m_pollTask;
    // Empty until a checkout has been started; msSinceInitiated is measured from this time.
    std::optional<qint64> m_initiatedAtMs;
};

} // namespace brisolt
