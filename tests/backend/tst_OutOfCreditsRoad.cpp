/*
 * Drives a real BackendVisionAnalyzer against the fixture's fake peer and checks the state left
 * behind by each step. The analyzer shares the fixture's tracker, UI state and balance service.
 * That sharing is how its refusal reaches the sheets and how the later checkout lands in the same
 * recorded analytics.
 */
#include "CreditsViewsFixture.h"
#include "analysis/BackendVisionAnalyzer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

// From a route the backend refuses for want of credits to the checkout page:
// the out-of-credits sheet comes up, its top-up hands over to the explainer,
// and the explainer opens the page the backend returns.
class TestOutOfCreditsRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusedRouteLeadsToTheCheckoutPage()
    {
        test::CreditsViewsFixture f;
        f.preferences.setUseBackend(true);
        f.serveBalances({0});
        f.peer.respond(QStringLiteral("/route"), 402, "{\"error\": \"insufficient_credits\"}");
        // A small solid-colour PNG is written into the test environment so the analyzer has a real
        // local file to read.
        QImage shot(120, 80, QImage::Format_RGB32);
        shot.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        shot.save(&buffer, "PNG");
        const QString image = f.env.writeFile(QStringLiteral("shot.png"), png);
        Capsule capsule;
        capsule.id = QUuid::createUuid();
        capsule.name = QStringLiteral("Work");
        capsule.taxonomy.groups = {CapsuleGroup{QUuid::createUuid(), QStringLiteral("Work"), {QStringLiteral("Slack")}}};

        QSignalSpy modal(f.sheets.get(), &CreditsSheets::showOutOfCreditsModalChanged);
        BackendVisionAnalyzer analyzer(f.client(), {f.recorded.tracker(), &f.ui, f.balance.get()});
        const auto result =
            QCoro::waitFor(analyzer.analyze(QUrl::fromLocalFile(image), QStringLiteral("shot.png"), capsule, QStringLiteral("key-1")));
        // The refused route yields an empty result and raises the modal exactly once.
        QVERIFY(!result);
        QVERIFY(f.sheets->showOutOfCreditsModal());
        QCOMPARE(modal.count(), 1);

        QElapsedTimer elapsed;
        elapsed.start();
        f.sheets->requestTopUpFromOutOfCredits(); // "Top up £10"
        QVERIFY(!f.sheets->showOutOfCreditsModal());
        QVERIFY(!f.sheets->explainer());
        QTRY_VERIFY(f.sheets->explainer());
        // The explainer appears no sooner than 140 ms after the request, the hand-over delay the
        // test holds to.
        QVERIFY(elapsed.elapsed() >= 140);
        TopUpExplainerModel *explainer = f.sheets->explainer();
        QCOMPARE(explainer->source(), TopUpSource::ZeroModal);

        QSignalSpy dismissed(explainer, &TopUpExplainerModel::dismissed);
        explainer->beginTopUp();
        // The busy title is set synchronously by the press, before the checkout answer arrives.
        QCOMPARE(explainer->primaryButtonTitle(), QStringLiteral("Opening checkout…"));
        QTRY_COMPARE(dismissed.count(), 1);
        QCOMPARE(f.desktop.openedUrls, QList<QUrl>{QUrl("https://pay.example/c/7")});
        // The zero-balance source reaches analytics as zero_modal.
        QCOMPARE(f.recorded.first("topup.initiated").value("source").toString(), "zero_modal");
        QVERIFY(!f.ui.showTopUpExplainer());
    }
};

QTEST_GUILESS_MAIN(TestOutOfCreditsRoad)
#include "tst_OutOfCreditsRoad.moc"
