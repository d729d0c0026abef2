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
        QCOMPARE(state.topUpExplainerSource(), TopUpSource::settings);
    }

    void notifiesOnlyOnChange()
    {
        TopUpUIState state;
        QSignalSpy modal(&state, &TopUpUIState::showOutOfCreditsModalChanged);
        QSignalSpy source(&state, &TopUpUIState::topUpExplainerSourceChanged);
        state.setShowOutOfCreditsModal(true);
        state.setShowOutOfCreditsModal(true); // a second refusal while the sheet is up
        QCOMPARE(modal.count(), 1);
        state.setTopUpExplainerSource(TopUpSource::settings);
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
        QCOMPARE(state.topUpExplainerSource(), TopUpSource::zeroModal);
        QTRY_VERIFY(state.showTopUpExplainer());
        QVERIFY(elapsed.elapsed() >= 140);
    }

    void eachOpenerSetsItsSource()
    {
        TopUpUIState state;
        state.openTopUpExplainer(TopUpSource::balanceWarning);
        QVERIFY(state.showTopUpExplainer());
        QCOMPARE(state.topUpExplainerSource(), TopUpSource::balanceWarning);
        state.setShowTopUpExplainer(false);
        state.openTopUpExplainer(TopUpSource::settings);
        QCOMPARE(state.topUpExplainerSource(), TopUpSource::settings);
    }
};

QTEST_GUILESS_MAIN(TestTopUpUIState)
#include "tst_TopUpUIState.moc"
