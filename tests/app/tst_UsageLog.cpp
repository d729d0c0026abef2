/*
 * Tests UsageLog: the cost estimate chosen from the model name, and that a new record stores its
 * arguments together with a fresh id and the time from an injected clock.
 */
#include "app/UsageLog.h"

#include "TestClock.h"

#include <QtTest>

using namespace brisolt;

class TestUsageLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void estimatedCost_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("input");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<double>("cost");
        // With 1000 input and 200 output tokens, 0.00128 = 1000 × 0.8e-6 + 200 × 2.4e-6, which
        // agrees with the million-token row: 0.8 + 2.4 = 3.2.
        QTest::newRow("haiku") << "claude-haiku-4-5" << qint64(1000) << qint64(200) << 0.00128;
        // Likewise 1000 × 3e-6 + 200 × 15e-6 = 0.006, and 3 + 15 = 18 for a million of each.
        QTest::newRow("sonnet") << "claude-sonnet-4-5" << qint64(1000) << qint64(200) << 0.006;
        // Matching is case-sensitive. Other case, a leading space or another family all get the
        // lower rates.
        QTest::newRow("sonnet, other case") << "Claude-sonnet-4-5" << qint64(1000) << qint64(200) << 0.00128;
        QTest::newRow("other family") << "gpt-4o" << qint64(1000) << qint64(200) << 0.00128;
        QTest::newRow("leading space") << " claude-sonnet-4" << qint64(1000) << qint64(200) << 0.00128;
        QTest::newRow("million, haiku rates") << "claude-haiku-3" << qint64(1000000) << qint64(1000000) << 3.2;
        QTest::newRow("million, sonnet rates") << "claude-sonnet-4" << qint64(1000000) << qint64(1000000) << 18.0;
        QTest::newRow("empty, no tokens") << "" << qint64(0) << qint64(0) << 0.0;
    }
    void estimatedCost()
    {
        QFETCH(QString, model);
        QFETCH(qint64, input);
        QFETCH(qint64, output);
        QFETCH(double, cost);
        UsageLog log(QStringLiteral("routing"), model, input, output, std::nullopt);
        // Prints the value to 17 digits on failure so that rounding is visible.
        QVERIFY2(qAbs(log.estimatedCostUSD() - cost) < 1e-12, qPrintable(QString::number(log.estimatedCostUSD(), 'g', 17)));
    }

    void newRecordTakesItsArgumentsAndTheTime()
    {
        // A fixed clock in milliseconds since 1970, so the timestamp can be compared exactly.
        test::TestClock clock(1'800'000'000'000LL);
        const QUuid shot = QUuid::createUuid();
        UsageLog a(QStringLiteral("routing"), QStringLiteral("m"), 3, 4, shot, clock);
        UsageLog b(QStringLiteral("composer"), QStringLiteral("m"), 3, 4, std::nullopt, clock);
        QVERIFY(!a.id().isNull() && a.id() != b.id());
        QCOMPARE(a.timestamp().msSince1970(), 1'800'000'000'000LL);
        QCOMPARE(a.screenshotID(), std::optional<QUuid>(shot));
        QVERIFY(!b.screenshotID());
        QVERIFY(!a.modelContext());
    }
};

QTEST_GUILESS_MAIN(TestUsageLog)
#include "tst_UsageLog.moc"
