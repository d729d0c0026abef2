/*
 * Checks the credit views that sit over the top-up service: the low-balance banner's rules and
 * text, the AI-unavailable banner, and the sheets that lead from out-of-credits to the top-up
 * explainer and then to checkout. Each test builds a fresh CreditsViewsFixture and drives it
 * through its preferences, UI state, served balances and fake peer. It then reads the outcome from
 * the banners, the sheets, the recorded analytics and the URLs the desktop was asked to open.
 * Several changes arrive only after timers or queued work have run, which is why QTRY_ waits stand
 * where a plain check would read too early.
 */
#include "CreditsViewsFixture.h"
#include "EventTurns.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;
using Phase = TopUpService::Phase;

class TestCreditsViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows pin down the band edges. Before any top-up the banner shows from 1 to 10 credits, and
    // after one from 1 to 50. It never shows at zero, below zero, with no known balance, with
    // backend routing off, or once dismissed.
    void lowBalanceBand_data()
    {
        QTest::addColumn<bool>("useBackend");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<QVariant>("credits"); // invalid = no balance known
        QTest::addColumn<bool>("hasToppedUp");
        QTest::addColumn<bool>("shown");
        QTest::newRow("10 before a top-up") << true << false << QVariant(10) << false << true;
        QTest::newRow("11 before a top-up") << true << false << QVariant(11) << false << false;
        QTest::newRow("1 before a top-up") << true << false << QVariant(1) << false << true;
        QTest::newRow("50 after a top-up") << true << false << QVariant(50) << true << true;
        QTest::newRow("51 after a top-up") << true << false << QVariant(51) << true << false;
        QTest::newRow("11 after a top-up") << true << false << QVariant(11) << true << true;
        QTest::newRow("0") << true << false << QVariant(0) << false << false;
        QTest::newRow("0 after a top-up") << true << false << QVariant(0) << true << false;
        QTest::newRow("negative") << true << false << QVariant(-3) << true << false;
        QTest::newRow("unknown") << true << false << QVariant() << false << false;
        QTest::newRow("backend routing off") << false << false << QVariant(5) << false << false;
        QTest::newRow("dismissed") << true << true << QVariant(5) << false << false;
    }

    void lowBalanceBand()
    {
        QFETCH(bool, useBackend);
        QFETCH(bool, dismissed);
        QFETCH(QVariant, credits);
        QFETCH(bool, hasToppedUp);
        QFETCH(bool, shown);
        // An invalid QVariant becomes an empty optional, which is how the "unknown" row reaches
        // the function as no balance at all.
        const std::optional<qint64> balance = credits.isValid() ? std::optional<qint64>(credits.toLongLong()) : std::nullopt;
        QCOMPARE(CreditsBanners::lowBalanceBannerApplies(useBackend, dismissed, balance, hasToppedUp), shown);
    }

    // Only a count of exactly one takes the singular; zero is plural, and large counts are written
    // without thousands separators.
    void creditsText_data()
    {
        QTest::addColumn<qint64>("credits");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << qint64(1) << "1 credit remaining";
        QTest::newRow("two") << qint64(2) << "2 credits remaining";
        QTest::newRow("ten") << qint64(10) << "10 credits remaining";
        QTest::newRow("zero") << qint64(0) << "0 credits remaining";
        QTest::newRow("no grouping") << qint64(12345) << "12345 credits remaining";
    }

    void creditsText()
    {
        QFETCH(qint64, credits);
        QFETCH(QString, text);
        QCOMPARE(CreditsBanners::creditsText(credits), text);
    }

    // The banner follows the live balance, the top-up history and the
    // switch, and a dismissal holds for the rest of the run.
    void lowBalanceBannerFollowsTheAccount()
    {
        test::CreditsViewsFixture f;
        CreditsBanners &banners = *f.banners;
        QSignalSpy changed(&banners, &CreditsBanners::lowBalanceChanged);
        f.preferences.setUseBackend(true);
        QVERIFY(!banners.showLowBalanceBanner()); // nothing known yet
        QCOMPARE(banners.lowBalanceCredits(), 0);

        // A balance of 11 lies outside the before-top-up band, so the banner stays down until the
        // top-up flag widens the band to 50.
        f.serveBalances({11});
        QCoro::waitFor(f.balance->refresh());
        QVERIFY(!banners.showLowBalanceBanner());
        f.preferences.setHasToppedUp(true);
        QVERIFY(banners.showLowBalanceBanner());
        QCOMPARE(banners.lowBalanceCredits(), 11);
        // The count is checked as a lower bound rather than an exact number of notifications.
        QVERIFY(changed.count() >= 3);

        // Turning backend routing off hides the banner even with 11 credits and a past top-up; it
        // is turned back on so the dismissal check below starts from a shown banner.
        f.preferences.setUseBackend(false);
        QVERIFY(!banners.showLowBalanceBanner());
        f.preferences.setUseBackend(true);

        // The dismissal is kept in the shared UI state, and a later balance of 3, well inside the
        // band, still leaves the banner down.
        banners.dismissLowBalanceBanner();
        QVERIFY(f.ui.lowBalanceBannerDismissed());
        QVERIFY(!banners.showLowBalanceBanner());
        f.serveBalances({3});
        QCoro::waitFor(f.balance->refresh());
        QVERIFY(!banners.showLowBalanceBanner());
    }

    // The banner's top-up button raises the explainer flag and tags the explainer with the
    // balance-warning source, which reaches the topup.initiated event as balance_warning.
    void lowBalanceTopUpOpensTheExplainerForItsSource()
    {
        test::CreditsViewsFixture f;
        f.banners->requestTopUpFromLowBalanceBanner();
        QVERIFY(f.ui.showTopUpExplainer());
        QVERIFY(f.sheets->explainer());
        QCOMPARE(f.sheets->explainer()->source(), TopUpSource::BalanceWarning);

        f.sheets->explainer()->beginTopUp();
        // QTRY_ because the checkout starts asynchronously and reaches waiting only after the
        // event loop has run.
        QTRY_COMPARE(f.topUp->phase(), Phase::waiting);
        QCOMPARE(f.recorded.first("topup.initiated").value("source").toString(), "balance_warning");
    }

    void aiUnavailableBannerDismissLowersTheFlag()
    {
        test::CreditsViewsFixture f;
        QSignalSpy changed(f.banners.get(), &CreditsBanners::showAIUnavailableBannerChanged);
        f.ui.setShowAIUnavailableBanner(true);
        QVERIFY(f.banners->showAIUnavailableBanner());
        f.banners->dismissAIUnavailableBanner();
        QVERIFY(!f.ui.showAIUnavailableBanner());
        QVERIFY(!f.banners->showAIUnavailableBanner());
        // One notification for raising the flag and one for lowering it through the dismissal, so
        // exactly two.
        QCOMPARE(changed.count(), 2);
    }

    // "Top up £10" on the out-of-credits sheet: it closes, and the explainer
    // opens a moment later for the zero-balance source, never both at once.
    void outOfCreditsHandsOverToTheExplainer()
    {
        test::CreditsViewsFixture f;
        f.ui.setShowOutOfCreditsModal(true);
        QVERIFY(f.sheets->showOutOfCreditsModal());
        QSignalSpy explainerChanged(f.sheets.get(), &CreditsSheets::explainerChanged);
        f.sheets->requestTopUpFromOutOfCredits();
        // The modal closes at once while the explainer is still absent, so the two sheets are
        // never up together; QTRY then waits out the switch delay.
        QVERIFY(!f.sheets->showOutOfCreditsModal());
        QVERIFY(!f.sheets->explainer());
        QTRY_VERIFY(f.sheets->explainer());
        QCOMPARE(f.sheets->explainer()->source(), TopUpSource::ZeroModal);
        // The delayed open produces exactly one explainerChanged, so no intermediate explainer is
        // created and then replaced.
        QCOMPARE(explainerChanged.count(), 1);

        f.sheets->dismissOutOfCredits(); // "Continue without AI" on a closed sheet changes nothing
        QVERIFY(f.ui.showTopUpExplainer());
    }

    void continueWithoutAIClosesTheSheet()
    {
        test::CreditsViewsFixture f;
        f.ui.setShowOutOfCreditsModal(true);
        // Dismissing the sheet lowers the modal without scheduling the delayed hand-over, so even
        // after the switch delay has passed no explainer opens.
        f.sheets->dismissOutOfCredits();
        QVERIFY(!f.ui.showOutOfCreditsModal());
        QVERIFY(test::timersDue(TopUpUIState::kSheetSwitchDelay)); // no hand-over follows
        QVERIFY(!f.ui.showTopUpExplainer());
    }

    // The primary button opens the backend's page, shows that it is busy
    // while the checkout starts, and closes the sheet once it has.
    void explainerOpensTheCheckoutAndCloses()
    {
        test::CreditsViewsFixture f;
        f.ui.openTopUpExplainer(TopUpSource::Settings);
        TopUpExplainerModel *explainer = f.sheets->explainer();
        QVERIFY(explainer);
        // This is the idle title; it changes to the busy title while the checkout is being
        // created.
        QCOMPARE(explainer->primaryButtonTitle(), QStringLiteral("Top up £10"));
        QSignalSpy dismissed(explainer, &TopUpExplainerModel::dismissed);
        QSignalSpy busy(explainer, &TopUpExplainerModel::isStartingCheckoutChanged);

        explainer->beginTopUp();
        QVERIFY(explainer->isStartingCheckout());
        QCOMPARE(explainer->primaryButtonTitle(), QStringLiteral("Opening checkout…"));
        explainer->beginTopUp(); // Return while it starts does nothing more
        QTRY_COMPARE(dismissed.count(), 1);
        // Two busy notifications, on when the start begins and off when it ends; the ignored
        // second press adds none and sends no second session request.
        QCOMPARE(busy.count(), 2);
        // The URL comes from the fixture's default checkout answer. The explainer model is removed
        // only after the flag is lowered, hence the QTRY on the last check.
        QCOMPARE(f.desktop.openedUrls, QList<QUrl>{QUrl("https://pay.example/c/7")});
        QCOMPARE(f.peer.requestsTo("/checkout/session").size(), 1);
        QCOMPARE(f.topUp->phase(), Phase::waiting);
        QVERIFY(!f.ui.showTopUpExplainer());
        QTRY_VERIFY(!f.sheets->explainer());
    }

    // Three ways a checkout can fail to start: the backend answers with an error status, the
    // returned URL is plain http, or the user is not signed in even though the answer is valid.
    void failedCheckoutKeepsTheSheetReady_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("backend error") << true << 400 << QByteArray("bad");
        QTest::newRow("not https") << true << 200 << QByteArray("{\"url\": \"http://pay.example/c/7\", \"sessionId\": \"cs_7\"}");
        QTest::newRow("not signed in") << false << 200 << QByteArray("{\"url\": \"https://pay.example/c/7\", \"sessionId\": \"cs_7\"}");
    }

    void failedCheckoutKeepsTheSheetReady()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // The signed-in flag goes to the fixture constructor.
        test::CreditsViewsFixture f(signedIn);
        f.peer.respond("/checkout/session", status, body);
        f.ui.openTopUpExplainer(TopUpSource::Settings);
        TopUpExplainerModel *explainer = f.sheets->explainer();
        QSignalSpy dismissed(explainer, &TopUpExplainerModel::dismissed);
        QSignalSpy busy(explainer, &TopUpExplainerModel::isStartingCheckoutChanged);

        explainer->beginTopUp();
        QTRY_COMPARE(busy.count(), 2); // busy, then ready again
        QVERIFY(!explainer->isStartingCheckout());
        QCOMPARE(f.topUp->phase(), Phase::failed);
        // After a failure the service is in failed, but the same model stays on screen with its
        // idle title back and nothing opened, ready for another press.
        QCOMPARE(explainer->primaryButtonTitle(), QStringLiteral("Top up £10"));
        QCOMPARE(dismissed.count(), 0);
        QVERIFY(f.ui.showTopUpExplainer());
        QCOMPARE(f.sheets->explainer(), explainer);
        QVERIFY(f.desktop.openedUrls.isEmpty());

        // Ready for another try (signed in).
        f.peer.respond("/checkout/session", 200, "{\"url\": \"https://pay.example/c/8\", \"sessionId\": \"cs_8\"}");
        // Without sign-in the retry would fail the same way, so it runs only for signed-in rows;
        // the new answer for session cs_8 is installed either way.
        if (!signedIn)
            return;
        explainer->beginTopUp();
        QTRY_COMPARE(dismissed.count(), 1);
        QCOMPARE(f.desktop.openedUrls, QList<QUrl>{QUrl("https://pay.example/c/8")});
    }

    // "Not now" while the checkout starts closes the sheet at once; the
    // checkout goes on, and its end closes no sheet opened in the meantime.
    void notNowWhileStartingClosesOnce()
    {
        test::CreditsViewsFixture f;
        // Counts the explainer flag's changes across both showings; three are expected.
        QSignalSpy flag(&f.ui, &TopUpUIState::showTopUpExplainerChanged);
        f.ui.openTopUpExplainer(TopUpSource::Settings);
        QPointer<TopUpExplainerModel> first = f.sheets->explainer();
        // A QPointer lets the test see at the end that the first model has been deleted.
        QSignalSpy dismissed(first.data(), &TopUpExplainerModel::dismissed);
        first->beginTopUp();
        // Dismissing during the start emits dismissed, lowers the flag and drops the model from
        // the sheets at once, without waiting for the checkout.
        first->dismiss();
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(!f.ui.showTopUpExplainer());
        QVERIFY(!f.sheets->explainer());
        first->dismiss(); // Escape as well: still once
        QCOMPARE(dismissed.count(), 1);

        // A second showing opens with its own model and source while the first checkout is still
        // running.
        f.ui.openTopUpExplainer(TopUpSource::BalanceWarning);
        TopUpExplainerModel *second = f.sheets->explainer();
        QVERIFY(second && second != first);
        QCOMPARE(second->source(), TopUpSource::BalanceWarning);

        // The first checkout carries on to waiting and opens its URL once. After all queued work
        // has run, its end has neither closed nor dismissed the second sheet.
        QTRY_COMPARE(f.topUp->phase(), Phase::waiting);
        QCOMPARE(f.desktop.openedUrls.size(), 1);
        QVERIFY(test::queuedWorkDone());
        QVERIFY(f.ui.showTopUpExplainer());
        QCOMPARE(f.sheets->explainer(), second);
        QVERIFY(!second->hasDismissed());
        QCOMPARE(flag.count(), 3); // up, down, up: nothing closed the second sheet
        QVERIFY(!first);           // the first showing's model is gone with its sheet
    }

    // A checkout already running (say from the settings window): the press
    // starts nothing new and the sheet closes.
    void checkoutAlreadyRunningClosesWithoutANewOne()
    {
        test::CreditsViewsFixture f;
        // Starting on the service directly puts it in waiting, with one session request and one
        // opened URL, before any sheet is shown.
        QCoro::waitFor(f.topUp->startCheckout(TopUpSource::Settings));
        QCOMPARE(f.topUp->phase(), Phase::waiting);
        f.ui.openTopUpExplainer(TopUpSource::BalanceWarning);
        QSignalSpy dismissed(f.sheets->explainer(), &TopUpExplainerModel::dismissed);
        f.sheets->explainer()->beginTopUp();
        // A press with a checkout already waiting closes the sheet, but sends no second session
        // request and opens no second URL.
        QTRY_COMPARE(dismissed.count(), 1);
        QCOMPARE(f.peer.requestsTo("/checkout/session").size(), 1);
        QCOMPARE(f.desktop.openedUrls.size(), 1);
        QVERIFY(!f.ui.showTopUpExplainer());
    }
};

QTEST_GUILESS_MAIN(TestCreditsViews)
#include "tst_CreditsViews.moc"
