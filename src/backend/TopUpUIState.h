#pragma once

#include "telemetry/AnalyticsEvent.h"

#include <QObject>
#include <QQmlEngine>

#include <chrono>

namespace brisolt {

// Which credits sheet or banner the windows show, for the whole program and
// only for this run: services far from any view raise these, views lower them.
class TopUpUIState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool showOutOfCreditsModal READ showOutOfCreditsModal WRITE setShowOutOfCreditsModal NOTIFY showOutOfCreditsModalChanged)
    Q_PROPERTY(bool showTopUpExplainer READ showTopUpExplainer WRITE setShowTopUpExplainer NOTIFY showTopUpExplainerChanged)
    Q_PROPERTY(
        bool showAIUnavailableBanner READ showAIUnavailableBanner WRITE setShowAIUnavailableBanner NOTIFY showAIUnavailableBannerChanged)
    Q_PROPERTY(bool lowBalanceBannerDismissed READ lowBalanceBannerDismissed WRITE setLowBalanceBannerDismissed NOTIFY
                   lowBalanceBannerDismissedChanged)

public:
    // Time between closing the out-of-credits sheet and opening the explainer,
    // so the two sheets never overlap.
    static constexpr std::chrono::milliseconds kSheetSwitchDelay{150};

    explicit TopUpUIState(QObject *parent = nullptr);
    static TopUpUIState &shared();
    static TopUpUIState *create(QQmlEngine *, QJSEngine *);

    bool showOutOfCreditsModal() const { return m_showOutOfCreditsModal; }
    bool showTopUpExplainer() const { return m_showTopUpExplainer; }
    TopUpSource topUpExplainerSource() const { return m_topUpExplainerSource; }
    bool showAIUnavailableBanner() const { return m_showAIUnavailableBanner; }
    bool lowBalanceBannerDismissed() const { return m_lowBalanceBannerDismissed; }

    void setShowOutOfCreditsModal(bool value);
    void setShowTopUpExplainer(bool value);
    void setTopUpExplainerSource(TopUpSource value);
    void setShowAIUnavailableBanner(bool value);
    void setLowBalanceBannerDismissed(bool value);

    // The out-of-credits sheet's top-up action: close it, then open the
    // explainer for that source a moment later.
    void switchToTopUpExplainerFromOutOfCredits();
    // The other openers (low-balance banner, settings) raise the explainer at once.
    void openTopUpExplainer(TopUpSource source);

Q_SIGNALS:
    void showOutOfCreditsModalChanged();
    void showTopUpExplainerChanged();
    void topUpExplainerSourceChanged();
    void showAIUnavailableBannerChanged();
    void lowBalanceBannerDismissedChanged();

private:
    bool m_showOutOfCreditsModal = false;
    bool m_showTopUpExplainer = false;
    TopUpSource m_topUpExplainerSource = TopUpSource::Settings;
    bool m_showAIUnavailableBanner = false;
    bool m_lowBalanceBannerDismissed = false;
};

} // namespace brisolt
