#pragma once

// The product-analytics vocabulary the credits services report in, and the
// statistics snapshot they fire, until the telemetry library provides them.

#include <QString>
#include <QVariantMap>

namespace brisolt {

enum class BalanceBucket { zero, oneToTen, elevenToFifty };
enum class TopUpSource { settings, balanceWarning, zeroModal };
enum class TopUpErrorCategory { checkoutCreation, deepLinkFailed, webhookTimeout, other };

inline QString rawValue(BalanceBucket b)
{
    switch (b) {
    case BalanceBucket::zero: return QStringLiteral("0");
    case BalanceBucket::oneToTen: return QStringLiteral("1-10");
    case BalanceBucket::elevenToFifty: return QStringLiteral("11-50");
    }
    return {};
}

inline QString rawValue(TopUpSource s)
{
    switch (s) {
    case TopUpSource::settings: return QStringLiteral("settings");
    case TopUpSource::balanceWarning: return QStringLiteral("balance_warning");
    case TopUpSource::zeroModal: return QStringLiteral("zero_modal");
    }
    return {};
}

inline QString rawValue(TopUpErrorCategory c)
{
    switch (c) {
    case TopUpErrorCategory::checkoutCreation: return QStringLiteral("checkout_creation");
    case TopUpErrorCategory::deepLinkFailed: return QStringLiteral("deep_link_failed");
    case TopUpErrorCategory::webhookTimeout: return QStringLiteral("webhook_timeout");
    case TopUpErrorCategory::other: return QStringLiteral("other");
    }
    return {};
}

struct AnalyticsEvent {
    QString name;
    QVariantMap properties;

    static AnalyticsEvent balanceWarningShown(BalanceBucket bucket)
    {
        return {QStringLiteral("balance.warning_shown"), {{QStringLiteral("balance_bucket"), rawValue(bucket)}}};
    }
    static AnalyticsEvent topupInitiated(TopUpSource source)
    {
        return {QStringLiteral("topup.initiated"), {{QStringLiteral("source"), rawValue(source)}}};
    }
    static AnalyticsEvent topupCheckoutOpened(qint64 timeFromInitiatedMs)
    {
        return {QStringLiteral("topup.checkout_opened"), {{QStringLiteral("time_from_initiated_ms"), timeFromInitiatedMs}}};
    }
    static AnalyticsEvent topupCancelled(qint64 timeFromInitiatedMs)
    {
        return {QStringLiteral("topup.cancelled"), {{QStringLiteral("time_from_initiated_ms"), timeFromInitiatedMs}}};
    }
    static AnalyticsEvent topupCompleted(qint64 amountPence, qint64 creditsGranted, bool isFirstTopup,
                                         qint64 timeFromInitiatedMs)
    {
        return {QStringLiteral("topup.completed"),
                {{QStringLiteral("amount_pence"), amountPence},
                 {QStringLiteral("credits_granted"), creditsGranted},
                 {QStringLiteral("is_first_topup"), isFirstTopup},
                 {QStringLiteral("time_from_initiated_ms"), timeFromInitiatedMs}}};
    }
    static AnalyticsEvent errorTopupFailed(TopUpErrorCategory category)
    {
        return {QStringLiteral("error.topup_failed"), {{QStringLiteral("category"), rawValue(category)}}};
    }
};

namespace Analytics {
inline void track(const AnalyticsEvent &) {}
} // namespace Analytics

namespace StatsSnapshotSeam {
inline void fireForced() {}
} // namespace StatsSnapshotSeam

} // namespace brisolt
