#include "platform/LiveQueryModel.h"
#include "settings/AIUsagePanel.h"

#include "AdvancedFixture.h"
#include "RecordingLogSink.h"
#include "TestClock.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

class TestAIUsagePanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One call on the small model: 1000 tokens in, 100 out.
    void oneRoutingCallOnTheSmallModel()
    {
        StoreFixture f;
        f.addLog(QStringLiteral("routing"), QStringLiteral("claude-haiku-4-5"), 1000, 100);
        QVERIFY(f.save());
        AIUsagePanel panel(f.context());
        QCOMPARE(panel.count(), 1);
        QCOMPARE(panel.callsText(), QStringLiteral("1 (1 routing \u00B7 0 composer)"));
        QCOMPARE(panel.totalCostText(), QStringLiteral("$0.0010 \u00B7 \u00A30.0008"));
        QCOMPARE(panel.averageCostText(), QStringLiteral("$0.00104 \u00B7 \u00A30.00082"));
        QCOMPARE(panel.averageTokensText(), QStringLiteral("in: 1000 \u00B7 out: 100"));
        QCOMPARE(panel.breakdownTitle(), QStringLiteral("View per-call breakdown (1)"));
        QCOMPARE(panel.breakdown()->data(panel.breakdown()->index(0, 0), UsageBreakdownModel::CostTextRole).toString(),
                 QStringLiteral("$0.00104"));
    }

    // Token averages are whole numbers, truncated; a kind that is neither
    // counts in the total only; pounds are summed call by call.
    void countsAndAveragesOverSeveralKinds()
    {
        StoreFixture f;
        f.addLog(QStringLiteral("routing"), QStringLiteral("claude-haiku-4-5"), 3, 1);
        f.addLog(QStringLiteral("composer"), QStringLiteral("claude-sonnet-4-5"), 4, 2);
        f.addLog(QStringLiteral("Routing"), QStringLiteral("claude-haiku-4-5"), 4, 2);
        QVERIFY(f.save());
        AIUsagePanel panel(f.context());
        QCOMPARE(panel.callsText(), QStringLiteral("3 (1 routing \u00B7 1 composer)"));
        QCOMPARE(panel.summary().averageInputTokens, 3);
        QCOMPARE(panel.summary().averageOutputTokens, 1);
        const double usd = 3 * 0.8e-6 + 1 * 2.4e-6 + 4 * 3e-6 + 2 * 1.5e-5 + 4 * 0.8e-6 + 2 * 2.4e-6;
        QVERIFY(qAbs(panel.summary().totalUSD - usd) < 1e-15);
        QVERIFY(qAbs(panel.summary().averageGBP() - usd / 1.27 / 3) < 1e-15);
    }

    // Newest first, and the panel follows the store as calls are recorded.
    void followsTheStoreNewestFirst()
    {
        StoreFixture f;
        TestClock clock(1'800'000'000'000LL);
        AIUsagePanel panel(f.context());
        QCOMPARE(panel.count(), 0);
        QSignalSpy summary(&panel, &AIUsagePanel::summaryChanged);

        for (int i = 0; i < 3; ++i) {
            clock.advanceMs(1000);
            f.context().insert(new UsageLog(i == 2 ? QStringLiteral("composer") : QStringLiteral("routing"),
                                            QStringLiteral("claude-haiku-4-5"), 100 * (i + 1), 10, std::nullopt, clock));
            QVERIFY(f.save());
        }
        QCOMPARE(panel.count(), 3);
        QVERIFY(summary.size() >= 3);
        QAbstractItemModel *list = panel.breakdown();
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->data(list->index(0, 0), UsageBreakdownModel::KindTitleRole).toString(), QStringLiteral("Composer"));
        QCOMPARE(list->data(list->index(0, 0), UsageBreakdownModel::InputTokensRole).toLongLong(), 300);
        QCOMPARE(list->data(list->index(2, 0), UsageBreakdownModel::KindTitleRole).toString(), QStringLiteral("Routing"));
        QCOMPARE(panel.breakdownTitle(), QStringLiteral("View per-call breakdown (3)"));
    }

    void clearRemovesEveryCallAndNothingElse()
    {
        StoreFixture f;
        f.addShot(QStringLiteral("a.png"), 10);
        f.addLog(QStringLiteral("routing"), QStringLiteral("claude-haiku-4-5"), 1, 1);
        f.addLog(QStringLiteral("composer"), QStringLiteral("claude-haiku-4-5"), 1, 1);
        QVERIFY(f.save());
        AIUsagePanel panel(f.context());
        panel.setConfirmingClear(true);

        QVERIFY(panel.clearLogs());
        QCOMPARE(panel.count(), 0);
        QCOMPARE(f.storedRows(QStringLiteral("UsageLog")), 0);
        QCOMPARE(f.storedRows(QStringLiteral("Screenshot")), 1);
    }

    void failedClearIsLoggedAndRolledBack()
    {
        StoreFixture f;
        f.addLog(QStringLiteral("routing"), QStringLiteral("claude-haiku-4-5"), 1, 1);
        QVERIFY(f.save());
        AIUsagePanel panel(f.context());
        f.failWrites(QStringLiteral("DELETE"), QStringLiteral("UsageLog"));
        RecordingLogSink log;

        QVERIFY(!panel.clearLogs());
        QVERIFY(log.contains(QStringLiteral("clear usage log failed")));
        QCOMPARE(panel.count(), 1);
        QCOMPARE(f.storedRows(QStringLiteral("UsageLog")), 1);
        QVERIFY(!f.context().hasChanges());
    }

    void kindsAreCapitalisedWordByWord_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("routing") << "routing"
                                 << "Routing";
        QTest::newRow("two words") << "batch routing"
                                   << "Batch Routing";
        QTest::newRow("shouting") << "COMPOSER"
                                  << "Composer";
        QTest::newRow("empty") << ""
                               << "";
    }
    void kindsAreCapitalisedWordByWord()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QCOMPARE(UsageBreakdownModel::capitalized(kind), title);
    }
};

QTEST_MAIN(TestAIUsagePanel)
#include "tst_AIUsagePanel.moc"
