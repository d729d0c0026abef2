/*
 * Derives the library grid's two credits banners from TopUpUIState, BalanceService and
 * PreferencesService, and holds no state of its own: every getter reads through on each call. The
 * constructor relays each input's change signal into one of the two notify signals, so QML
 * re-reads the properties. Button actions write back into TopUpUIState.
 */
#include "CreditsBanners.h"

#include "BalanceService.h"
#include "TopUpUIState.h"
#include "app/PreferencesService.h"

namespace brisolt {

CreditsBanners::CreditsBanners(TopUpUIState &ui, BalanceService &balance, PreferencesService &preferences, QObject *parent)
    : QObject(parent)
    , m_ui(ui)
    , m_balance(balance)
    , m_preferences(preferences)
{
    // All four inputs of showLowBalanceBanner and lowBalanceCredits share one notify signal, so a
    // change to any of them re-evaluates both properties.
    connect(&m_ui, &TopUpUIState::lowBalanceBannerDismissedChanged, this, &CreditsBanners::lowBalanceChanged);
    connect(&m_balance, &BalanceService::creditsChanged, this, &CreditsBanners::lowBalanceChanged);
    connect(&m_preferences, &PreferencesService::useBackendChanged, this, &CreditsBanners::lowBalanceChanged);
    connect(&m_preferences, &PreferencesService::hasToppedUpChanged, this, &CreditsBanners::lowBalanceChanged);
    connect(&m_ui, &TopUpUIState::showAIUnavailableBannerChanged, this, &CreditsBanners::showAIUnavailableBannerChanged);
}

CreditsBanners &CreditsBanners::shared()
{
    static CreditsBanners *instance = new CreditsBanners(TopUpUIState::shared(), BalanceService::shared(), PreferencesService::shared());
    return *instance;
}

CreditsBanners *CreditsBanners::create(QQmlEngine *, QJSEngine *)
{
    CreditsBanners *banners = &shared();
    QJSEngine::setObjectOwnership(banners, QJSEngine::CppOwnership);
    return banners;
}

bool CreditsBanners::lowBalanceBannerApplies(bool useBackend, bool dismissed, std::optional<qint64> credits, bool hasToppedUp)
{
    // Backend routing off, a dismissal, or an unknown balance each hide the banner before any
    // number is checked.
    if (!useBackend || dismissed || !credits)
        return false;
    // Worked example: 30 credits without a top-up is over the limit of 10, so the banner is
    // hidden; after a top-up the limit is 50 and it shows. Zero never shows it.
    return *credits >= 1 && *credits <= (hasToppedUp ? 50 : 10);
}

QString CreditsBanners::creditsText(qint64 credits)
{
    // Only exactly 1 takes the singular; 0 gives "0 credits remaining".
    if (credits == 1)
        return QStringLiteral("1 credit remaining");
    return QString::number(credits) + QStringLiteral(" credits remaining");
}

bool CreditsBanners::showLowBalanceBanner() const
{
    return lowBalanceBannerApplies(m_preferences.useBackend(), m_ui.lowBalanceBannerDismissed(), m_balance.credits(),
                                   m_preferences.hasToppedUp());
}

qint64 CreditsBanners::lowBalanceCredits() const
{
    // Reporting 0 while the balance is unknown is harmless, because lowBalanceBannerApplies then
    // hides the banner.
    return m_balance.credits().value_or(0);
}

bool CreditsBanners::showAIUnavailableBanner() const
{
    return m_ui.showAIUnavailableBanner();
}

void CreditsBanners::requestTopUpFromLowBalanceBanner()
{
    // CreditsSheets later builds the explainer model with the source TopUpUIState holds.
    m_ui.openTopUpExplainer(TopUpSource::BalanceWarning);
}

void CreditsBanners::dismissLowBalanceBanner()
{
    m_ui.setLowBalanceBannerDismissed(true);
}

void CreditsBanners::dismissAIUnavailableBanner()
{
    m_ui.setShowAIUnavailableBanner(false);
}

} // namespace brisolt
