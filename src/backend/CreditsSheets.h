#pragma once

#include "backend/TopUpExplainerModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace brisolt {

class TopUpService;
class TopUpUIState;

// The two credits sheets of the library window, driven by the app-wide
// flags: the out-of-credits sheet hands over to the explainer, and each
// showing of the explainer gets a model of its own, made with the source
// recorded when it opens and dropped when it closes.
class CreditsSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool showOutOfCreditsModal READ showOutOfCreditsModal NOTIFY showOutOfCreditsModalChanged)
    // Null while the explainer is not shown.
    Q_PROPERTY(brisolt::TopUpExplainerModel *explainer READ explainer NOTIFY explainerChanged)

public:
    CreditsSheets(TopUpUIState &ui, TopUpService &topUp, QObject *parent = nullptr);
    static CreditsSheets &shared();
    static CreditsSheets *create(QQmlEngine *, QJSEngine *);

    bool showOutOfCreditsModal() const;
    TopUpExplainerModel *explainer() const { return m_explainer; }

    // The out-of-credits sheet's "Top up £10": close it, then open the
    // explainer for that source a moment later.
    Q_INVOKABLE void requestTopUpFromOutOfCredits();
    // Its "Continue without AI".
    Q_INVOKABLE void dismissOutOfCredits();
    // The explainer is done (its own dismissal, or the window closing it).
    Q_INVOKABLE void dismissTopUpExplainer();

Q_SIGNALS:
    void showOutOfCreditsModalChanged();
    void explainerChanged();

private:
    void followExplainerFlag();

    TopUpUIState &m_ui;
    TopUpService &m_topUp;
    QPointer<TopUpExplainerModel> m_explainer;
};

} // namespace brisolt
