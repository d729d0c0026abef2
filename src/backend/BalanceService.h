#pragma once

#include "backend/BackendClient.h"
#include "telemetry/Analytics.h"

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include <functional>
#include <optional>

namespace brisolt {

class AuthService;
class Clock;
class TopUpUIState;

// The prepaid credits balance as this program knows it: fetched from the
// backend, lowered locally by what routing costs, with a warning event each
// time it enters a new low band.
class BalanceService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Undefined until a balance is known.
    Q_PROPERTY(QVariant credits READ creditsValue NOTIFY creditsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    using Tracker = std::function<void(const AnalyticsEvent &)>;

    struct BalanceResponse {
        qint64 credits = 0;
        static std::optional<BalanceResponse> fromJson(const QByteArray &json, QString *error);
    };

    BalanceService(AuthService &auth, TopUpUIState &ui, BackendClient client, Tracker track, const Clock &clock, QObject *parent = nullptr);
    static BalanceService &shared();
    static BalanceService *create(QQmlEngine *, QJSEngine *);

    std::optional<qint64> credits() const { return m_credits; }
    std::optional<QDateTime> lastFetch() const { return m_lastFetch; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> lastError() const { return m_lastError; }
    // The error of a refresh without a signed-in identity; it goes as soon as one signs in.
    static QString notSignedIn();
    std::optional<BalanceBucket> lastFiredWarningBucket() const { return m_lastFiredWarningBucket; }

    // Never fails to the caller: the outcome is in the fields. Waits for the
    // stored identity to be known first.
    QCoro::Task<> refresh();
    // For views: starts a refresh and does not wait for it.
    Q_INVOKABLE void startRefresh();
    void spend(qint64 amount);
    void checkLowBalanceWarning(qint64 balance);

Q_SIGNALS:
    void creditsChanged();
    void lastFetchChanged();
    void isLoadingChanged();
    void lastErrorChanged();
    void lastFiredWarningBucketChanged();

private:
    QVariant creditsValue() const { return m_credits ? QVariant(*m_credits) : QVariant(); }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }

    void setCredits(std::optional<qint64> value);
    void setLastFetch(std::optional<QDateTime> value);
    void setIsLoading(bool value);
    void setLastError(std::optional<QString> value);
    void setLastFiredWarningBucket(std::optional<BalanceBucket> value);

    AuthService &m_auth;
    TopUpUIState &m_ui;
    BackendClient m_client;
    Tracker m_track;
    const Clock &m_clock;

    std::optional<qint64> m_credits;
    std::optional<QDateTime> m_lastFetch;
    bool m_isLoading = false;
    std::optional<QString> m_lastError;
    std::optional<BalanceBucket> m_lastFiredWarningBucket;
};

} // namespace brisolt
