/*
 * Checks the embedding helpers case by case: cosine similarity of float vectors, their storage as
 * raw bytes, the one-line description built from a file path, scene labels and recognised text,
 * and the test for whether a stored description is that file-name fallback. It also checks the
 * character counting by grapheme clusters that the text cuts rely on, and the query embedding of a
 * SentenceEmbedder built from an empty string. Each data function fills a QTest table, and the
 * test function of the same name fetches its rows one at a time.
 */
#include "analysis/Embeddings.h"
#include "analysis/SentenceEmbedder.h"
#include "analysis/TextPrefix.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace brisolt;
using Label = SceneClassifier::Classification;

class TestEmbeddings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cosine_data()
    {
        QTest::addColumn<EmbeddingVector>("a");
        QTest::addColumn<EmbeddingVector>("b");
        QTest::addColumn<float>("expected");
        QTest::newRow("both empty") << EmbeddingVector{} << EmbeddingVector{} << 0.0f;
        // Vectors of different lengths are not compared, so the result is 0 as for empty ones; the
        // first three components alone would give 14 / sqrt(14 × 30), about 0.68.
        QTest::newRow("lengths 3 and 4") << EmbeddingVector{1, 2, 3} << EmbeddingVector{1, 2, 3, 4} << 0.0f;
        QTest::newRow("itself") << EmbeddingVector{1, 2, 3} << EmbeddingVector{1, 2, 3} << 1.0f;
        // A zero vector has no direction, so 0 is expected rather than a division by zero.
        QTest::newRow("zero vector") << EmbeddingVector{1, 2, 3} << EmbeddingVector{0, 0, 0} << 0.0f;
        QTest::newRow("negation") << EmbeddingVector{1, -2, 3} << EmbeddingVector{-1, 2, -3} << -1.0f;
        // (1, 0) · (0, 5) is 0 whatever the lengths, so the magnitude of either vector does not
        // matter.
        QTest::newRow("orthogonal") << EmbeddingVector{1, 0} << EmbeddingVector{0, 5} << 0.0f;
    }
    void cosine()
    {
        QFETCH(EmbeddingVector, a);
        QFETCH(EmbeddingVector, b);
        QFETCH(float, expected);
        // Products and square roots round in float, hence a tolerance of 1e-6 rather than an exact
        // compare; the message shows the value actually returned.
        QVERIFY2(qAbs(cosineSimilarity(a, b) - expected) < 1e-6f, qPrintable(QString::number(cosineSimilarity(a, b))));
    }

    void storedBytesRoundTrip()
    {
        const EmbeddingVector v{0.5f, -1.25f, 3.0f};
        QByteArray data = embeddingData(v);
        // Four bytes per float: three floats make 12 bytes.
        QCOMPARE(data.size(), 12);
        QCOMPARE(embeddingFromData(data), v);
        data.append("xyz"); // a remainder of 1 to 3 bytes is ignored
        QCOMPARE(embeddingFromData(data), v);
        // Three bytes hold no whole float, so nothing is read.
        QVERIFY(embeddingFromData(QByteArray("abc")).empty());
        QVERIFY(embeddingData({}).isEmpty());
    }

    void describe_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<Label>>("labels");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The directory and the extension go, underscores and hyphens become spaces, and
        // whitespace-only text adds no text part.
        QTest::newRow("name only") << "/shots/my_login-page.png" << QList<Label>{} << "  \n "
                                   << "Screenshot \"my login page\".";
        // Only the final extension is dropped, whatever its case; the earlier dots, digits and
        // capitals of the name stay.
        QTest::newRow("dots, digits and case stay") << "/s/Shot 2024.01.v2.PNG" << QList<Label>{} << ""
                                                    << "Screenshot \"Shot 2024.01.v2\".";
        // Labels appear in the order given and only the first three of them, so the chart and
        // photo never reach the description.
        QTest::newRow("first three labels")
            << "/s/a.png" << QList<Label>{{"document", 0.9f}, {"text", 0.8f}, {"screenshot", 0.5f}, {"chart", 0.4f}, {"photo", 0.3f}} << ""
            << "Screenshot \"a\". Visually: document, text, screenshot.";
        // Whitespace around the text is trimmed, but the newline inside it is kept as it is.
        QTest::newRow("text trimmed, line breaks kept") << "/s/a.png" << QList<Label>{{"code", 0.5f}} << "\n  hello\nworld  "
                                                        << "Screenshot \"a\". Visually: code. Text content: hello\nworld";
    }
    void describe()
    {
        QFETCH(QString, path);
        QFETCH(QList<Label>, labels);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describeForEmbedding(path, labels, text), expected);
    }

    // How a stored description is told to be this fallback and not a model's,
    // whatever the reading of the picture gave this time.
    void describedFromFileName_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("fromFileName");
        // The fallback is recognised by its opening sentence for this path, so added labels and
        // text do not change the answer.
        QTest::newRow("name only") << describeForEmbedding("/s/my_shot.png", {}, "") << true;
        QTest::newRow("with labels and text") << describeForEmbedding("/s/my_shot.png", {{"code", 0.5f}}, "hello") << true;
        QTest::newRow("another file's") << describeForEmbedding("/s/other.png", {}, "") << false;
        QTest::newRow("a model's") << "A code editor showing my shot." << false;
        // The sentence must start the description; the same words further in do not count.
        QTest::newRow("the name inside a model's") << "Like Screenshot \"my shot\". in a list." << false;
        // The sentence followed directly by other characters, rather than by the end or a further
        // part, does not count.
        QTest::newRow("run on") << "Screenshot \"my shot\".png" << false;
        QTest::newRow("empty") << "" << false;
    }
    void describedFromFileName()
    {
        QFETCH(QString, description);
        QFETCH(bool, fromFileName);
        QCOMPARE(isDescribedFromFileName(description, "/s/my_shot.png"), fromFileName);
    }

    void describeCutsTextAt400Characters()
    {
        // "é" as e + combining accent: two code units, one character.
        const QString e = QStringLiteral("e\u0301");
        // The two leading spaces are trimmed first; the 1000 clusters are 2000 code units, and the
        // expected 400 clusters are 800 units, so the cut counts clusters, not code units.
        const QString text = QStringLiteral("  ") + e.repeated(1000);
        const QString d = describeForEmbedding("/s/a.png", {}, text);
        QCOMPARE(d, QStringLiteral("Screenshot \"a\". Text content: ") + e.repeated(400));
    }

    void characterPrefixCountsClusters()
    {
        const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // one flag, four code units
        // Each regional indicator is a surrogate pair, two of them one flag: three flags are 12
        // code units but 3 characters, and a prefix of 2 is 8 code units.
        QCOMPARE(characterCount(flag.repeated(3)), 3);
        QCOMPARE(characterPrefix(flag.repeated(3), 2), flag.repeated(2));
        // A count beyond the length returns the whole string, and a count of 0 an empty one.
        QCOMPARE(characterPrefix(QStringLiteral("abc"), 10), QStringLiteral("abc"));
        QCOMPARE(characterPrefix(QStringLiteral("abc"), 0), QString());
    }

    // The cut is by the first 500 characters of the trimmed text.
    void embeddingCutsAt500Characters()
    {
        const SentenceEmbedder hashedOnly{QString()};
        const QString e = QStringLiteral("e\u0301");
        QString words;
        // Numbered words are added until there are at least 2000 code units, well past the cut.
        for (int i = 0; words.size() < 2000; ++i)
            words += QStringLiteral("word%1 ").arg(i);
        const QString first500 = characterPrefix(words, 500);
        // The leading newline and spaces are trimmed away, so the trimmed text starts with exactly
        // these 500 characters and anything appended lies past the cut.
        const QString base = QStringLiteral("\n   ") + first500;
        QCOMPARE(hashedOnly.embedQuery(base + QStringLiteral("tail")), hashedOnly.embedQuery(base + QStringLiteral("other")));
        // The 500th character matters, the 501st does not.
        const QString at499 = characterPrefix(first500, 499);
        QVERIFY(hashedOnly.embedQuery(at499 + QStringLiteral("x")) != hashedOnly.embedQuery(at499 + QStringLiteral("y")));
        // The 501st character here is e with a combining accent, two code units against one for q;
        // equal embeddings show the cut is by characters.
        QCOMPARE(hashedOnly.embedQuery(at499 + QStringLiteral("x") + e),
                 hashedOnly.embedQuery(at499 + QStringLiteral("x") + QStringLiteral("q")));
    }

    void blankTextHasNoEmbedding()
    {
        const SentenceEmbedder hashedOnly{QString()};
        // Empty and whitespace-only text give an empty vector rather than an embedding of nothing,
        // while a single word does get one.
        QVERIFY(hashedOnly.embedQuery(QString()).empty());
        QVERIFY(hashedOnly.embedQuery(QStringLiteral(" \n\t ")).empty());
        QVERIFY(sentenceEmbedding(QStringLiteral("  \n")).empty());
        QVERIFY(!hashedOnly.embedQuery(QStringLiteral("invoice")).empty());
    }
};

QTEST_GUILESS_MAIN(TestEmbeddings)
#include "tst_Embeddings.moc"
