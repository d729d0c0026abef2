#include "TopUpExplainerModel.h"

#include "Notifying.h"
#include "TopUpService.h"

namespace brisolt {

TopUpExplainerModel::TopUpExplainerModel(TopUpService &topUp, TopUpSource source, QObject *parent)
    : QObject(parent)
    , m_topUp(&topUp)
    , m_source(source)
{
}

QString TopUpExplainerModel::primaryButtonTitle() const
{
    return m_isStartingCheckout ? QStringLiteral("Opening checkout…") : QStringLiteral("Top up £10");
}

void TopUpExplainerModel::setStartingCheckout(bool value)
{
    assignNotifying(this, m_isStartingCheckout, value, &TopUpExplainerModel::isStartingCheckoutChanged);
}

void TopUpExplainerModel::beginTopUp()
{
    if (m_isStartingCheckout || !m_topUp)
        return;
    setStartingCheckout(true);
    QCoro::Task<> running = runTopUp(QPointer<TopUpExplainerModel>(this), m_topUp, m_source);
    Q_UNUSED(running); // finishes on its own; it checks that the sheet is still there
}

QCoro::Task<> TopUpExplainerModel::runTopUp(QPointer<TopUpExplainerModel> self, QPointer<TopUpService> topUp, TopUpSource source)
{
    co_await topUp->startCheckout(source);
    if (!self)
        co_return;
    self->setStartingCheckout(false);
    // A checkout already under way elsewhere counts as started: the sheet
    // closes; only a failure keeps it open for another try.
    if (topUp && topUp->phase() != TopUpService::Phase::failed)
        self->dismiss();
}

void TopUpExplainerModel::dismiss()
{
    if (m_hasDismissed)
        return;
    m_hasDismissed = true;
    Q_EMIT dismissed();
}

} // namespace brisolt
