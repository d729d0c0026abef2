/*
 * Checks AIUsagePanel and UsageBreakdownModel over a temporary store. Each test builds its own
 * StoreFixture, records UsageLog rows and saves, then builds the panel over the fixture's context
 * and reads its formatted texts, summary and breakdown rows. One test reads docs/Pricing.md and
 * two QML files from the source tree and matches them by regular expression against
 * UsageLog::estimatedCostUSD and the program's constants, so the written prices, exchange rate,
 * worked examples and top-up figures must agree with the code. The last test drives
 * UsageBreakdownModel::capitalized from a data table.
 */
#include "analysis/BackendVisionAnalyzer.h"
#include "analysis/CloudVisionAnalyzer.h"
#include "analysis/TaxonomyComposer.h"
#include "app/UsageLog.h"
#include "backend/TopUpService.h"
#include "platform/LiveQueryModel.h"
#include "settings/AIUsagePanel.h"

#include "AdvancedFixture.h"
#include "RecordingLogSink.h"
#include "TestClock.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// Reads a file below the source directory as UTF-8. A file that cannot be opened gives an empty
// string, which then fails the callers' emptiness or match-count checks.
QString readSource(const char *relative)
{
    QFile file(QStringLiteral(BRISOLT_SOURCE_DIR "/") + QLatin1String(relative));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The captures of `pattern` in `text`, one list per match.
QList<QStringList> matches(const QString &text, const char *pattern)
{
    QList<QStringList> found;
    QRegularExpressionMatchIterator it = QRegularExpression(QString::fromUtf8(pattern)).globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Group 0 is the whole match, so only the capture groups are kept.
        QStringList captures = m.capturedTexts().mid(1);
        // Commas are removed so that grouped figures such as "1,000" parse with toLongLong and
        // compare as bare digits.
        for (QString &c : captures)
            c.remove(u',');
        found << captures;
    }
    return found;
}

} // namespace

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
        // 1000 × 0.8e-6 + 100 × 2.4e-6 = $0.00104. The total keeps four decimals ($0.0010) and the
        // average five significant digits. 0.00104 / 1.27 = 0.000819… gives £0.0008 and £0.00082.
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
        // Capital R: kinds match case-sensitively, so this call counts as neither routing nor
        // composer.
        f.addLog(QStringLiteral("Routing"), QStringLiteral("claude-haiku-4-5"), 4, 2);
        QVERIFY(f.save());
        AIUsagePanel panel(f.context());
        QCOMPARE(panel.callsText(), QStringLiteral("3 (1 routing \u00B7 1 composer)"));
        // Inputs 3 + 4 + 4 = 11 over 3 calls is 3.67, and outputs 5 over 3 is 1.67; both truncate.
        QCOMPARE(panel.summary().averageInputTokens, 3);
        QCOMPARE(panel.summary().averageOutputTokens, 1);
        // In this sum the composer's model is priced at 3e-6 in and 1.5e-5 out per token; the
        // whole comes to 5.48e-5 dollars.
        const double usd = 3 * 0.8e-6 + 1 * 2.4e-6 + 4 * 3e-6 + 2 * 1.5e-5 + 4 * 0.8e-6 + 2 * 2.4e-6;
        // This uses a tolerance rather than equality, since the panel may add the terms in another
        // order.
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
            // Only the third call, the newest, is composer, with 300 input tokens. Each call
            // advanced the clock 1000 ms, so their times differ.
            f.context().insert(new UsageLog(i == 2 ? QStringLiteral("composer") : QStringLiteral("routing"),
                                            QStringLiteral("claude-haiku-4-5"), 100 * (i + 1), 10, std::nullopt, clock));
            QVERIFY(f.save());
        }
        QCOMPARE(panel.count(), 3);
        // At least one summary signal per save is required, not an exact count.
        QVERIFY(summary.size() >= 3);
        QAbstractItemModel *list = panel.breakdown();
        QCOMPARE(list->rowCount(), 3);
        // Row 0 is the newest call, the composer one; KindTitleRole gives the kind capitalised.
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
        // The screenshot row survives because clearing touches the UsageLog table only.
        QCOMPARE(f.storedRows(QStringLiteral("UsageLog")), 0);
        QCOMPARE(f.storedRows(QStringLiteral("Screenshot")), 1);
    }

    void failedClearIsLoggedAndRolledBack()
    {
        StoreFixture f;
        f.addLog(QStringLiteral("routing"), QStringLiteral("claude-haiku-4-5"), 1, 1);
        QVERIFY(f.save());
        AIUsagePanel panel(f.context());
        // Every DELETE on UsageLog now fails, so the clear's save cannot succeed.
        f.failWrites(QStringLiteral("DELETE"), QStringLiteral("UsageLog"));
        RecordingLogSink log;

        QVERIFY(!panel.clearLogs());
        QVERIFY(log.contains(QStringLiteral("clear usage log failed")));
        QCOMPARE(panel.count(), 1);
        QCOMPARE(f.storedRows(QStringLiteral("UsageLog")), 1);
        // The failed deletion leaves no pending change in the context, and the row is still
        // counted.
        QVERIFY(!f.context().hasChanges());
    }

    // The panel's caption cites docs/Pricing.md for its targets and the
    // credit ratio: every figure the document states is the one the program
    // prices, converts and counts with, and its worked examples reach the
    // caption's targets at those prices.
    void pricingDocumentStatesTheProgramsFigures()
    {
        // Lines wrap anywhere in the text: read it as one.
        const QString doc = readSource("docs/Pricing.md").simplified();
        QVERIFY(!doc.isEmpty());

        // Each price table row holds a backticked model name or "any other name", then the input
        // and output dollars per million tokens.
        const QList<QStringList> prices = matches(doc, "\\| (`[a-z-]+`|any other name) \\| ([0-9.]+) \\| ([0-9.]+) \\|");
        QCOMPARE(prices.size(), 3);
        for (const QStringList &row : prices) {
            const QString model =
                row[0].startsWith(u'`') ? row[0].mid(1, row[0].size() - 2) + QStringLiteral("-4-5") : QStringLiteral("gpt-4o");
            // A million tokens on one side and none on the other gives exactly that side's
            // per-million price.
            QCOMPARE(row[1].toDouble(), UsageLog::estimatedCostUSD(model, 1'000'000, 0));
            QCOMPARE(row[2].toDouble(), UsageLog::estimatedCostUSD(model, 0, 1'000'000));
        }
        for (const char *asked : {CloudVisionAnalyzer::kModel, TaxonomyComposer::kModel})
            QVERIFY2(doc.contains(u'`' + QLatin1String(asked) + u'`'), asked);

        // The \b after £1 keeps "£10" from matching; exactly one rate may be stated.
        const QList<QStringList> rate = matches(doc, "\\$([0-9.]+) = £1\\b");
        QCOMPARE(rate.size(), 1);
        QCOMPARE(rate[0][0].toDouble(), AIUsagePanel::kDollarsPerPound);

        // The caption's targets, each with its worked example at the program's prices.
        const QString caption = readSource("src/settings/AIUsagePanel.qml");
        const QList<QStringList> targets = matches(caption, "~£([0-9]+\\.[0-9]+) per (routing|composer turn)");
        QCOMPARE(targets.size(), 2);
        const QList<QStringList> examples = matches(
            doc,
            "a (routing|composer) call of ([0-9,]+) input and ([0-9,]+) output tokens costs \\$([0-9]+\\.[0-9]+), or £([0-9]+\\.[0-9]+)");
        QCOMPARE(examples.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(doc.contains(QStringLiteral("~£%1 per %2").arg(targets[i][0], targets[i][1])));
            // "composer turn" starts with "composer", so this pairs each target with the example
            // in the same position. Both lists must therefore be in the same order.
            QVERIFY(targets[i][1].startsWith(examples[i][0]));
            // Both examples are priced with CloudVisionAnalyzer's model, the composer one too.
            const double dollars = UsageLog::estimatedCostUSD(QLatin1String(CloudVisionAnalyzer::kModel), examples[i][1].toLongLong(),
                                                              examples[i][2].toLongLong());
            QCOMPARE(examples[i][3], QString::number(dollars, 'g', 12));
            // The pounds are rounded to as many decimals as the document writes: size() − 2 drops
            // "0.", so "0.0008" asks for four.
            QCOMPARE(examples[i][4], QString::number(dollars / AIUsagePanel::kDollarsPerPound, 'f', examples[i][4].size() - 2));
            QCOMPARE(examples[i][4], targets[i][0]);
        }

        // The top-up the program sells, as its panel names it, and what a routed shot takes.
        const QList<QStringList> topUp = matches(doc, "£([0-9]+) buys ([0-9,]+) credits");
        QCOMPARE(topUp.size(), 1);
        // The document's whole pounds times 100 must equal the service's amount in pence.
        QCOMPARE(topUp[0][0].toLongLong() * 100, TopUpService::kAmountPence);
        const QList<QStringList> sold =
            matches(readSource("src/settings/BackendDebugPanel.qml"), "Top up £([0-9]+) \\(\\+([0-9,]+) credits\\)");
        QCOMPARE(sold.size(), 1);
        QCOMPARE(topUp[0], sold[0]);
        QVERIFY(caption.contains(
            QStringLiteral("£%1 = %2 credits ratio").arg(topUp[0][0], QLocale(QLocale::English).toString(topUp[0][1].toInt()))));
        const QList<QStringList> perRoute = matches(doc, "routed through the backend costs \\*\\*([0-9]+) credit");
        QCOMPARE(perRoute.size(), 1);
        QCOMPARE(perRoute[0][0].toLongLong(), BackendVisionAnalyzer::kCreditsPerRoute);
    }

    // Covers one word, two words each capitalised, all capitals lowered after the first letter,
    // and empty input.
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
