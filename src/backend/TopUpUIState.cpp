/*
 * Keeps the program-wide sheet and banner flags as one process-wide object that C++ and QML share.
 * Each setter hands its field and change signal to assignNotifying. The out-of-credits switch
 * closes one sheet and opens the explainer after kSheetSwitchDelay.
 */
#include "TopUpUIState.h"

#include "Notifying.h"

#include <QTimer>

namespace brisolt {

TopUpUIState::TopUpUIState(QObject *parent)
    : QObject(parent)
{
}

TopUpUIState &TopUpUIState::shared()
{
    // Created on first use with no parent and never deleted, so every caller and QML see the same
    // object for the whole run.
    static TopUpUIState *instance = new TopUpUIState();
    return *instance;
}

TopUpUIState *TopUpUIState::create(QQmlEngine *, QJSEngine *)
{
    TopUpUIState *state = &shared();
    // The QML engine did not create this object and must not delete it when it tears down.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

void TopUpUIState::setShowOutOfCreditsModal(bool value)
{
    assignNotifying(this, m_showOutOfCreditsModal, value, &TopUpUIState::showOutOfCreditsModalChanged);
}

void TopUpUIState::setShowTopUpExplainer(bool value)
{
    assignNotifying(this, m_showTopUpExplainer, value, &TopUpUIState::showTopUpExplainerChanged);
}

void TopUpUIState::setTopUpExplainerSource(TopUpSource value)
{
    assignNotifying(this, m_topUpExplainerSource, value, &TopUpUIState::topUpExplainerSourceChanged);
}

void TopUpUIState::setShowAIUnavailableBanner(bool value)
{
    assignNotifying(this, m_showAIUnavailableBanner, value, &TopUpUIState::showAIUnavailableBannerChanged);
}

void TopUpUIState::setLowBalanceBannerDismissed(bool value)
{
    assignNotifying(this, m_lowBalanceBannerDismissed, value, &TopUpUIState::lowBalanceBannerDismissedChanged);
}

void TopUpUIState::switchToTopUpExplainerFromOutOfCredits()
{
    // The source is set before the sheet closes, so the explainer already reads ZeroModal when it
    // opens.
    setTopUpExplainerSource(TopUpSource::ZeroModal);
    setShowOutOfCreditsModal(false);
    // With this as context, the delayed open is dropped if the object is destroyed within the 150
    // ms.
    QTimer::singleShot(kSheetSwitchDelay, this, [this] { setShowTopUpExplainer(true); });
}

void TopUpUIState::openTopUpExplainer(TopUpSource source)
{
    // Setting the source first means anything that reacts to the explainer appearing already reads
    // the new source.
    setTopUpExplainerSource(source);
    setShowTopUpExplainer(true);
}

} // namespace brisolt
