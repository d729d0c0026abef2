/*
 * Data-driven Qt test of ScreenshotTagger::tags, which turns scene labels with confidences and
 * recognised text into a list of tags. Each row gives the labels, the text and the exact list the
 * call must return, so the rows pin the label floor, keyword matching and output order.
 */
#include "analysis/ScreenshotTagger.h"

#include <QTest>

using namespace brisolt;
using Label = SceneClassifier::Classification;

class TestScreenshotTagger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tags_data()
    {
        QTest::addColumn<QList<Label>>("scenes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("nothing") << QList<Label>{} << QString() << QStringList{};
        // The next two rows bracket the confidence floor: 0.5 gives a tag and 0.35 gives none, so
        // the comparison with the floor is strict.
        QTest::newRow("chart above floor") << QList<Label>{{"bar_chart", 0.5f}} << QString() << QStringList{"chart"};
        QTest::newRow("exactly 0.35 does not count") << QList<Label>{{"bar_chart", 0.35f}} << QString() << QStringList{};
        // Two labels that map to the same tag still give it once.
        QTest::newRow("graph and chart give one tag")
            << QList<Label>{{"line_graph", 0.9f}, {"pie_chart", 0.8f}} << QString() << QStringList{"chart"};
        QTest::newRow("monitor is a screen") << QList<Label>{{"Computer_Monitor", 0.6f}} << QString() << QStringList{"screen"};
        // A label matching both the chart and the graph keywords takes the tag of the earlier row
        // only.
        QTest::newRow("first row wins: chart before graph") << QList<Label>{{"chart_graph", 0.6f}} << QString() << QStringList{"chart"};
        QTest::newRow("unknown label") << QList<Label>{{"people", 0.9f}} << QString() << QStringList{};
        // Matching ignores letter case, and the result comes back sorted rather than in text
        // order.
        QTest::newRow("any letter case, sorted")
            << QList<Label>{} << QStringLiteral("Welcome To the SETTINGS") << QStringList{"onboarding", "settings"};
        // "Error", "failed" and "Try again" all fall under one row, which adds a single tag.
        QTest::newRow("one tag per row") << QList<Label>{} << QStringLiteral("Error: failed. Try again") << QStringList{"error"};
        QTest::newRow("weekday") << QList<Label>{} << QStringLiteral("Monday 9:00") << QStringList{"calendar"};
        QTest::newRow("weekend has no keyword") << QList<Label>{} << QStringLiteral("saturday sunday") << QStringList{};
        // Together with the next row, this shows the chat keyword carries a trailing space, so it
        // never matches at the very end of the text.
        QTest::newRow("chat at the very end") << QList<Label>{} << QStringLiteral("open chat") << QStringList{};
        QTest::newRow("chat between spaces") << QList<Label>{} << QStringLiteral("open chat now") << QStringList{"chat"};
        QTest::newRow("shell prompt needs its space") << QList<Label>{} << QStringLiteral("$5") << QStringList{};
        QTest::newRow("empty state sorts before error")
            << QList<Label>{} << QStringLiteral("nothing here yet, error") << QStringList{"empty state", "error"};
        // Keywords match inside longer words, as "homepage" gives a tag.
        QTest::newRow("no word boundaries") << QList<Label>{} << QStringLiteral("homepage") << QStringList{"navigation"};
        QTest::newRow("scene and text together") << QList<Label>{{"document", 0.9f}, {"photo", 0.2f}} << QStringLiteral("let's get started")
                                                 << QStringList{"document", "onboarding"};
    }
    void tags()
    {
        QFETCH(QList<Label>, scenes);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // QCOMPARE checks the whole list, so order and duplicates must match as well as content.
        QCOMPARE(ScreenshotTagger::tags(scenes, text), expected);
    }
};

QTEST_GUILESS_MAIN(TestScreenshotTagger)
#include "tst_ScreenshotTagger.moc"
