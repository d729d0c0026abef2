#pragma once

#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace brisolt {

class BalanceService;
class PreferencesService;
class TopUpUIState;

// What the library grid's two credits banners show and what their buttons
// do: the low-balance warning with its band and the AI-unavailable notice.
class CreditsBanners : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool showLowBalanceBanner READ showLowBalanceBanner NOTIFY lowBalanceChanged)
    // The balance the banner reports; 0 while none is known.
    Q_PROPERTY(qint64 lowBalanceCredits READ lowBalanceCredits NOTIFY lowBalanceChanged)
    Q_PROPERTY(bool showAIUnavailableBanner READ showAIUnavailableBanner NOTIFY showAIUnavailableBannerChanged)

public:
    CreditsBanners(TopUpUIState &ui, BalanceService &balance, PreferencesService &preferences, QObject *parent = nullptr);
    static CreditsBanners &shared();
    static CreditsBanners *create(QQmlEngine *, QJSEngine *);

    // Backend routing on, not dismissed this run, and a known balance of 1 to
    // 10 credits (1 to 50 once the user has topped up).
    static bool lowBalanceBannerApplies(bool useBackend, bool dismissed, std::optional<qint64> credits, bool hasToppedUp);
    // "1 credit remaining", "7 credits remaining".
    Q_INVOKABLE static QString creditsText(qint64 credits);

    bool showLowBalanceBanner() const;
    qint64 lowBalanceCredits() const;
    bool showAIUnavailableBanner() const;

    // The low-balance banner's "Top up": the explainer, for that source.
    Q_INVOKABLE void requestTopUpFromLowBalanceBanner();
    // Its dismiss button: hidden until the program quits.
    Q_INVOKABLE void dismissLowBalanceBanner();
    Q_INVOKABLE void dismissAIUnavailableBanner();

Q_SIGNALS:
    void lowBalanceChanged();
    void showAIUnavailableBannerChanged();

private:
    TopUpUIState &m_ui;
    BalanceService &m_balance;
    PreferencesService &m_preferences;
};

} // namespace brisolt
