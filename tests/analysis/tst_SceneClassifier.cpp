#include "analysis/AnalysisPool.h"
#include "analysis/SceneClassifier.h"
#include "analysis/ScreenshotTagger.h"
#include "analysis/StopCheck.h"

#include "HeapPeak.h"
#include "ImageFixtures.h"
#include "SyntheticImages.h"

#include <QCoroTask>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace brisolt;
using Label = SceneClassifier::Classification;

class TestSceneClassifier : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString save(const QImage &image, const QString &name) { return test::saveImage(m_dir, image, name); }

private Q_SLOTS:
    void topLabel_data()
    {
        QTest::addColumn<QImage>("image");
        // The first label must be one of these ("a|b").
        QTest::addColumn<QString>("expected");
        const QStringList prose = {
            QStringLiteral("Quarterly report for the operations team"),
            QStringLiteral("The numbers below cover the months from April to June."),
            QStringLiteral("Revenue grew in every region, led by the north."),
            QStringLiteral("Costs stayed flat while headcount rose slightly."),
            QStringLiteral("We expect the trend to continue into the autumn."),
            QStringLiteral("Please send comments to the finance office by Friday."),
            QStringLiteral("Appendix A lists every account and its owner."),
            QStringLiteral("Appendix B explains how the figures were gathered."),
        };
        QTest::newRow("text on white") << test::textOnWhite({960, 540}, prose) << "document";
        // Measured as it shows, on white: dropping the alpha would leave a
        // black page with its text gone.
        QTest::newRow("text on a transparent ground") << test::onTransparent(test::textOnWhite({960, 540}, prose)) << "document";
        QTest::newRow("dark monospace code") << test::darkCode({960, 540}) << "code";
        QTest::newRow("bar chart") << test::barChart({960, 540}) << "chart";
        QTest::newRow("sparse page") << test::textOnWhite({1920, 1080}, prose, 18) << "document";
        QTest::newRow("noisy gradient") << test::noisyGradient({640, 400}) << "photo";
        QTest::newRow("flow diagram") << test::boxDiagram({1280, 800}) << "diagram";
        // Log viewers: small monospace lines packed so close that few rows stay
        // quiet. Coloured levels on a dark page read as code or as a terminal.
        const QString marker = QStringLiteral("zanzibar");
        QTest::newRow("dense 4K log") << test::denseLogPage({3840, 2160}, marker) << "document";
        QTest::newRow("dense 4K log, lines touching") << test::denseLogPage({3840, 2160}, marker, {.pitch = 12}) << "document";
        QTest::newRow("dense 4K log, dark, gutter and scrollbar")
            << test::denseLogPage({3840, 2160}, marker, {.dark = true, .pitch = 15, .gutter = true}) << "terminal|code";
        QTest::newRow("dense 4K log, short lines") << test::denseLogPage({3840, 2160}, marker, {.columns = 120}) << "document";
        QTest::newRow("dense 1080p log, dark") << test::denseLogPage({1920, 1080}, marker, {.dark = true}) << "terminal|code";
    }
    void topLabel()
    {
        QFETCH(QImage, image);
        QFETCH(QString, expected);
        const QString path = save(image, QStringLiteral("%1.png").arg(QTest::currentDataTag()));
        const auto labels = QCoro::waitFor(SceneClassifier::classify(path));
        QStringList seen;
        for (const Label &l : labels) {
            seen << QStringLiteral("%1=%2").arg(l.identifier).arg(l.confidence, 0, 'f', 2);
            QVERIFY(l.confidence > 0.2f && l.confidence <= 1.0f);
            // Every identifier means something to the heuristic tags or stays a plain label.
        }
        QVERIFY2(!labels.isEmpty(), "no labels");
        QVERIFY2(expected.split(QLatin1Char('|')).contains(labels.first().identifier), qPrintable(seen.join(", ")));
        QVERIFY2(labels.first().confidence > 0.35f, qPrintable(seen.join(", ")));
        QVERIFY(labels.size() <= SceneClassifier::maxLabels);
        for (qsizetype i = 1; i < labels.size(); ++i)
            QVERIFY(labels[i - 1].confidence >= labels[i].confidence);
    }

    void topLabelsBecomeTags()
    {
        // The identifiers have to be words the heuristic tags recognise.
        for (const char *id : {"document", "text", "chart", "diagram", "photo", "illustration", "screenshot"})
            QVERIFY2(ScreenshotTagger::sceneTag(QString::fromLatin1(id)).has_value(), id);
    }

    void selectionFiltersThenCuts()
    {
        QList<Label> twenty;
        for (int i = 0; i < 20; ++i)
            twenty.append({QStringLiteral("l%1").arg(i), 0.3f});
        QCOMPARE(SceneClassifier::selectLabels(twenty), twenty.mid(0, 12));

        const QList<Label> mixed = {{"a", 0.21f}, {"b", 0.1f}, {"c", 0.5f}, {"d", 0.2f}};
        QCOMPARE(SceneClassifier::selectLabels(mixed), (QList<Label>{{"a", 0.21f}, {"c", 0.5f}}));

        QList<Label> lowFirst;
        for (int i = 0; i < 15; ++i)
            lowFirst.append({QStringLiteral("low%1").arg(i), 0.1f});
        for (int i = 0; i < 3; ++i)
            lowFirst.append({QStringLiteral("high%1").arg(i), 0.9f});
        QCOMPARE(SceneClassifier::selectLabels(lowFirst).size(), 3);
    }

    // A full-page capture past what Qt decodes whole (here, with its limit
    // lowered, a page past a million pixels) is labelled from a scaled-down
    // copy, as the document it is.
    void labelsAPagePastTheDecodeLimit()
    {
        QStringList lines;
        for (int i = 0; i < 100; ++i)
            lines << QStringLiteral("Paragraph %1 explains how the figures for the quarter were gathered and checked.").arg(i);
        const QString path = save(test::textOnWhite({1000, 4600}, lines), QStringLiteral("full-page.png"));
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(4);
        const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        const auto labels = QCoro::waitFor(SceneClassifier::classify(path));
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first().identifier, QStringLiteral("document"));
    }

    // A burst of pages larger than a 4K screen is labelled a few at a time:
    // each measure holds its picture and its copies, and eight side by side
    // on the analysis threads held 600 MB beside the strips being read. TIFF
    // pages, scaled as their bands are read, take no share of the whole
    // decodes' budget, which would otherwise have them wait their turn.
    void aBurstIsMeasuredAFewAtATime()
    {
        QFile page(m_dir.filePath(QStringLiteral("tall-page.tiff")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        QVERIFY(page.write(test::sharedStripTiff(4096, 8192, 64)) > 0);
        page.close();
        constexpr int kPages = 8;
        const qint64 eachMB = (9 * SceneClassifier::measuredPixels) >> 20;
        QVERIFY(kPages * eachMB > 2 * (SceneClassifier::measuredAtOnce * eachMB + 48));
        const test::HeapPeak peak;
        std::vector<QCoro::Task<QList<Label>>> labelling;
        for (int i = 0; i < kPages; ++i)
            labelling.push_back(SceneClassifier::classify(page.fileName()));
        for (QCoro::Task<QList<Label>> &labels : labelling)
            QVERIFY(!QCoro::waitFor(std::move(labels)).isEmpty());
        QVERIFY2(peak.grownMB() < SceneClassifier::measuredAtOnce * eachMB + 48,
                 qPrintable(QStringLiteral("%1 MB held").arg(peak.grownMB())));
    }

    void sizeCapAndBadFiles()
    {
        // A valid image padded to the cap is still classified; one byte more is not opened.
        const QString path = save(test::barChart({320, 200}), QStringLiteral("padded.png"));
        QFile f(path);
        QVERIFY(f.resize(SceneClassifier::maxFileSize));
        QVERIFY(!QCoro::waitFor(SceneClassifier::classify(path)).isEmpty());
        QVERIFY(f.resize(SceneClassifier::maxFileSize + 1));
        QVERIFY(QCoro::waitFor(SceneClassifier::classify(path)).isEmpty());

        QVERIFY(QCoro::waitFor(SceneClassifier::classify(test::notAnImage(m_dir))).isEmpty());
        QVERIFY(QCoro::waitFor(SceneClassifier::classify(m_dir.filePath(QStringLiteral("missing.png")))).isEmpty());
    }

    // Last: the analysis stops for good. At the program's end the library
    // waits for the labels under way before it closes; a measure is left
    // between its rows once the analysis stops, and gives no labels.
    void aMeasureIsLeftOnceTheAnalysisStops()
    {
        const QString path = save(test::textOnWhite({1600, 900}, {QStringLiteral("Quarterly figures")}), QStringLiteral("page.png"));
        std::atomic<int> checks = 0;
        // The measure is held at its first row until the stop has begun.
        StopCheck::setWatch([&checks] {
            if (++checks != 1)
                return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!AnalysisPool::stopping() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        });
        const auto unwatch = qScopeGuard([] { StopCheck::setWatch({}); });
        QCoro::Task<QList<Label>> labels = SceneClassifier::classify(path);
        QTRY_VERIFY_WITH_TIMEOUT(checks >= 1, 20000);
        AnalysisPool::stopForTheLibrary();
        QVERIFY(QCoro::waitFor(std::move(labels)).isEmpty());
        QCOMPARE(checks.load(), 1);
    }
};

QTEST_MAIN(TestSceneClassifier)
#include "tst_SceneClassifier.moc"
