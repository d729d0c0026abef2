#pragma once

#include "telemetry/AnalyticsEvent.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace brisolt {

class TopUpService;

// One showing of the top-up explainer sheet: starts the checkout for the
// sheet's source and says when the sheet is done. It asks to be closed at
// most once, so a checkout that ends after "Not now" cannot close a sheet
// opened later.
class TopUpExplainerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by CreditsSheets for each showing of the explainer")

    Q_PROPERTY(bool isStartingCheckout READ isStartingCheckout NOTIFY isStartingCheckoutChanged)
    Q_PROPERTY(QString primaryButtonTitle READ primaryButtonTitle NOTIFY isStartingCheckoutChanged)

public:
    TopUpExplainerModel(TopUpService &topUp, TopUpSource source, QObject *parent = nullptr);

    TopUpSource source() const { return m_source; }
    bool isStartingCheckout() const { return m_isStartingCheckout; }
    QString primaryButtonTitle() const;
    bool hasDismissed() const { return m_hasDismissed; }

    // The primary button and Return; ignored while a start is under way.
    Q_INVOKABLE void beginTopUp();
    // "Not now" and Escape.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void isStartingCheckoutChanged();
    // The sheet is done; sent once at most.
    void dismissed();

private:
    static QCoro::Task<> runTopUp(QPointer<TopUpExplainerModel> self, QPointer<TopUpService> topUp, TopUpSource source);
    void setStartingCheckout(bool value);

    QPointer<TopUpService> m_topUp;
    TopUpSource m_source;
    bool m_isStartingCheckout = false;
    bool m_hasDismissed = false;
};

} // namespace brisolt
