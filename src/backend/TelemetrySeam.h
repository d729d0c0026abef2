/*
 * Defines the enums the credits code reports in, the wire string for each, and the mapping from a
 * balance to its low band. It also defines AnalyticsEvent, which can only be built through its
 * named factories, so each event name always goes with its own property keys. Analytics::track and
 * StatsSnapshot give callers an event sink and a snapshot trigger with the shapes they call.
 */
#pragma once

// The product-analytics vocabulary the credits services report in, and the
// statistics snapshot they fire, until the telemetry library provides them.

#include <QJsonObject>
#include <QString>
#include <optional>

namespace brisolt {

// The bands cover balances 0 to 50 only; anything higher has no bucket.
enum class BalanceBucket { Zero, OneToTen, ElevenToFifty };
enum class TopUpSource { Settings, BalanceWarning, ZeroModal };
enum class TopUpErrorCategory { CheckoutCreation, DeepLinkFailed, WebhookTimeout, Other };

inline QString rawValue(BalanceBucket b)
{
    // Each switch lists every enumerator without a default, so a compiler can warn when one is
    // added. The trailing return covers values outside the enum.
    switch (b) {
    case BalanceBucket::Zero: return QStringLiteral("0");
    case BalanceBucket::OneToTen: return QStringLiteral("1-10");
    case BalanceBucket::ElevenToFifty: return QStringLiteral("11-50");
    }
    return {};
}

inline QString rawValue(TopUpSource s)
{
    switch (s) {
    case TopUpSource::Settings: return QStringLiteral("settings");
    case TopUpSource::BalanceWarning: return QStringLiteral("balance_warning");
    case TopUpSource::ZeroModal: return QStringLiteral("zero_modal");
    }
    return {};
}

inline QString rawValue(TopUpErrorCategory c)
{
    switch (c) {
    case TopUpErrorCategory::CheckoutCreation: return QStringLiteral("checkout_creation");
    case TopUpErrorCategory::DeepLinkFailed: return QStringLiteral("deep_link_failed");
    case TopUpErrorCategory::WebhookTimeout: return QStringLiteral("webhook_timeout");
    case TopUpErrorCategory::Other: return QStringLiteral("other");
    }
    return {};
}

// Worked examples: 0 gives Zero, 7 gives OneToTen, 50 gives ElevenToFifty, and 51 or any negative
// number gives nullopt, since it fails all three tests.
inline std::optional<BalanceBucket> balanceBucket(qint64 balance)
{
    if (balance == 0)
        return BalanceBucket::Zero;
    if (balance >= 1 && balance <= 10)
        return BalanceBucket::OneToTen;
    if (balance >= 11 && balance <= 50)
        return BalanceBucket::ElevenToFifty;
    return std::nullopt;
}

class AnalyticsEvent {
public:
    static AnalyticsEvent balanceWarningShown(BalanceBucket bucket)
    {
        // The bucket goes into the payload as its raw string, such as "1-10", not as the enum's
        // integer.
        return {"balance.warning_shown", QJsonObject{{"balance_bucket", rawValue(bucket)}}};
    }
    static AnalyticsEvent topupInitiated(TopUpSource source)
    {
        return {"topup.initiated", QJsonObject{{"source", rawValue(source)}}};
    }
    static AnalyticsEvent topupCheckoutOpened(qint64 timeFromInitiatedMs)
    {
        return {"topup.checkout_opened", QJsonObject{{"time_from_initiated_ms", timeFromInitiatedMs}}};
    }
    static AnalyticsEvent topupCancelled(qint64 timeFromInitiatedMs)
    {
        return {"topup.cancelled", QJsonObject{{"time_from_initiated_ms", timeFromInitiatedMs}}};
    }
    static AnalyticsEvent topupCompleted(qint64 amountPence, qint64 creditsGranted, bool isFirstTopup,
                                         qint64 timeFromInitiatedMs)
    {
        // This is the one event with several properties: the price, the credits granted, whether
        // it was the first top-up, and the elapsed time.
        return {"topup.completed", QJsonObject{{"amount_pence", amountPence},
                                               {"credits_granted", creditsGranted},
                                               {"is_first_topup", isFirstTopup},
                                               {"time_from_initiated_ms", timeFromInitiatedMs}}};
    }
    static AnalyticsEvent errorTopupFailed(TopUpErrorCategory category)
    {
        return {"error.topup_failed", QJsonObject{{"category", rawValue(category)}}};
    }

    QString name() const { return m_name; }
    // Every factory passes an object, so this optional is engaged for each event built here.
    std::optional<QJsonObject> properties() const { return m_properties; }

private:
    // Keeping the constructor private means events come only from the factories above, so no
    // caller can pair a name with keys it does not have.
    AnalyticsEvent(const char *name, QJsonObject properties)
        : m_name(QString::fromLatin1(name)), m_properties(std::move(properties))
    {
    }

    QString m_name;
    std::optional<QJsonObject> m_properties;
};

namespace Analytics {
inline void track(const AnalyticsEvent &) {}
} // namespace Analytics

class StatsSnapshot {
public:
    static StatsSnapshot &shared()
    {
        // A function-local static, so every call returns the same instance.
        static StatsSnapshot snapshot;
        return snapshot;
    }
    void fire(bool force = false) { Q_UNUSED(force); }
};

} // namespace brisolt
