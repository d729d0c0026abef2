/*
 * Tests the plain state object behind the credits sheets and banners. It covers the object's
 * starting values, setters that notify only on a real change, the delayed hand-over from the
 * out-of-credits sheet to the explainer, and each opener recording its source. No fixture or
 * backend is involved; each test builds its own TopUpUIState.
 */
#include "backend/TopUpUIState.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

class TestTopUpUIState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsLowered()
    {
        TopUpUIState state;
        QVERIFY(!state.showOutOfCreditsModal());
        QVERIFY(!state.showTopUpExplainer());
        QVERIFY(!state.showAIUnavailableBanner());
        QVERIFY(!state.lowBalanceBannerDismissed());
        // Settings is the source reported while nothing has opened the explainer.
        QCOMPARE(state.topUpExplainerSource(), TopUpSource::Settings);
    }

    void notifiesOnlyOnChange()
    {
        TopUpUIState state;
        QSignalSpy modal(&state, &TopUpUIState::showOutOfCreditsModalChanged);
        QSignalSpy source(&state, &TopUpUIState::topUpExplainerSourceChanged);
        state.setShowOutOfCreditsModal(true);
        state.setShowOutOfCreditsModal(true); // a second refusal while the sheet is up
        QCOMPARE(modal.count(), 1);
        // Setting the source to the value it already holds emits nothing.
        state.setTopUpExplainerSource(TopUpSource::Settings);
        QCOMPARE(source.count(), 0);
    }

    void outOfCreditsHandsOverToTheExplainer()
    {
        TopUpUIState state;
        state.setShowOutOfCreditsModal(true);
        QElapsedTimer elapsed;
        elapsed.start();
        state.switchToTopUpExplainerFromOutOfCredits();
        QVERIFY(!state.showOutOfCreditsModal());
        QVERIFY(!state.showTopUpExplainer()); // never both sheets at once
        // The source is ZeroModal at once, before the explainer flag rises at least 140 ms later.
        QCOMPARE(state.topUpExplainerSource(), TopUpSource::ZeroModal);
        QTRY_VERIFY(state.showTopUpExplainer());
        QVERIFY(elapsed.elapsed() >= 140);
    }

    void eachOpenerSetsItsSource()
    {
        TopUpUIState state;
        state.openTopUpExplainer(TopUpSource::BalanceWarning);
        QVERIFY(state.showTopUpExplainer());
        QCOMPARE(state.topUpExplainerSource(), TopUpSource::BalanceWarning);
        // After the sheet is lowered, the next opener overwrites the earlier source.
        state.setShowTopUpExplainer(false);
        state.openTopUpExplainer(TopUpSource::Settings);
        QCOMPARE(state.topUpExplainerSource(), TopUpSource::Settings);
    }
};

QTEST_GUILESS_MAIN(TestTopUpUIState)
#include "tst_TopUpUIState.moc"
