/*
 * Mirrors TopUpUIState's out-of-credits and explainer flags for QML. followExplainerFlag creates a
 * fresh TopUpExplainerModel when the explainer flag turns on and drops it when the flag turns off.
 * The model's dismissed signal clears the flag, which in turn drops the model.
 */
#include "CreditsSheets.h"

#include "TopUpExplainerModel.h"
#include "TopUpService.h"
#include "TopUpUIState.h"

namespace brisolt {

CreditsSheets::CreditsSheets(TopUpUIState &ui, TopUpService &topUp, QObject *parent)
    : QObject(parent)
    , m_ui(ui)
    , m_topUp(topUp)
{
    connect(&m_ui, &TopUpUIState::showOutOfCreditsModalChanged, this, &CreditsSheets::showOutOfCreditsModalChanged);
    connect(&m_ui, &TopUpUIState::showTopUpExplainerChanged, this, &CreditsSheets::followExplainerFlag);
    // Syncs once, so a flag already set at construction gets its model.
    followExplainerFlag();
}

CreditsSheets &CreditsSheets::shared()
{
    static CreditsSheets *instance = new CreditsSheets(TopUpUIState::shared(), TopUpService::shared());
    return *instance;
}

CreditsSheets *CreditsSheets::create(QQmlEngine *, QJSEngine *)
{
    CreditsSheets *sheets = &shared();
    QJSEngine::setObjectOwnership(sheets, QJSEngine::CppOwnership);
    return sheets;
}

bool CreditsSheets::showOutOfCreditsModal() const
{
    return m_ui.showOutOfCreditsModal();
}

void CreditsSheets::requestTopUpFromOutOfCredits()
{
    m_ui.switchToTopUpExplainerFromOutOfCredits();
}

void CreditsSheets::dismissOutOfCredits()
{
    m_ui.setShowOutOfCreditsModal(false);
}

void CreditsSheets::dismissTopUpExplainer()
{
    m_ui.setShowTopUpExplainer(false);
}

void CreditsSheets::followExplainerFlag()
{
    // When the model's existence already matches the flag, repeated signals change nothing.
    if (m_ui.showTopUpExplainer() == bool(m_explainer))
        return;
    if (TopUpExplainerModel *old = m_explainer) {
        // The pointer is cleared and announced before deletion, so QML sees null first.
        // deleteLater is used because this can run inside the model's own dismissed emission,
        // through dismissTopUpExplainer.
        m_explainer = nullptr;
        Q_EMIT explainerChanged();
        old->deleteLater();
        return;
    }
    // The source is read once here, so later changes in TopUpUIState do not touch a sheet already
    // shown; the sheet also parents the model.
    auto *model = new TopUpExplainerModel(m_topUp, m_ui.topUpExplainerSource(), this);
    connect(model, &TopUpExplainerModel::dismissed, this, &CreditsSheets::dismissTopUpExplainer);
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    m_explainer = model;
    Q_EMIT explainerChanged();
}

} // namespace brisolt
