/*
 * Checks LibrarySearch ranking: lexicalScore on single candidates against fixed numbers, then
 * search over small lists whose order, cut-off and embedding calls are observed. Candidates are
 * built by row, which stores an embedding as bytes through embeddingData, and ids reduces a result
 * to its ids for comparison. A LibrarySearch is built from a function that turns query text into a
 * vector; one that returns an empty vector leaves the lexical score alone to rank.
 */
#include "analysis/LibrarySearch.h"

#include <QTest>
#include <cmath>

using namespace brisolt;
using Candidate = LibrarySearch::Candidate;

namespace {

Candidate row(const QString &id, const QString &ocr, const QStringList &autoTags = {}, const QStringList &manualTags = {},
              const EmbeddingVector &embedding = {})
{
    Candidate c;
    c.id = id;
    c.ocrText = ocr;
    c.autoTags = autoTags;
    c.manualTags = manualTags;
    // An empty embedding becomes empty bytes, so such a candidate has no vector to compare.
    c.embeddingData = embeddingData(embedding);
    return c;
}

QStringList ids(const QList<Candidate> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c.id;
    return out;
}

// No semantic part: the lexical score alone decides.
LibrarySearch lexicalOnly()
{
    return LibrarySearch([](const QString &) { return EmbeddingVector{}; });
}

} // namespace

class TestLibrarySearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lexicalScore_data()
    {
        QTest::addColumn<Candidate>("candidate");
        QTest::addColumn<QString>("query");
        QTest::addColumn<float>("expected");
        // The expected values add up as 0.3 for each query word found, 1.0 when the whole query
        // occurs, and 2.0 when a tag equals it: here 0.3 + 1.0 = 1.3, matched without regard to
        // case.
        QTest::newRow("one word that occurs") << row("a", "Your Invoice is ready") << "invoice" << 1.3f;
        // A two-character word earns no 0.3 of its own; only the whole-query 1.0 is left.
        QTest::newRow("two characters") << row("a", "go to page") << "go" << 1.0f;
        QTest::newRow("two words apart") << row("a", "invoice for march is due") << "invoice due" << 0.6f;
        QTest::newRow("two words together") << row("a", "invoice due today") << "invoice due" << 1.6f;
        // The two spaces split the query into the same word twice, 0.3 each, while the phrase with
        // two spaces is not in the text.
        QTest::newRow("repeated word counts twice") << row("a", "invoice") << "invoice  invoice" << 0.6f;
        // Only spaces split the query, so the tab leaves one word that the text does not contain.
        QTest::newRow("tab does not split") << row("a", "invoice due") << "invoice\tdue" << 0.0f;
        QTest::newRow("tag equal to query") << row("a", "", {}, {"Receipts"}) << "receipts" << 3.3f;
        // Tags matching add 2.0 only once: 2.0 + 0.3 + 1.0, the same as with a single tag.
        QTest::newRow("two matching tags add 2 once") << row("a", "", {"bill"}, {"Bill"}) << "bill" << 3.3f;
        // The searched text is the recognised text, the description and the tags joined by single
        // spaces, so the empty description leaves two spaces between error and login and the
        // one-space phrase is not found.
        QTest::newRow("empty description keeps its space") << row("a", "error", {"login"}) << "error login" << 0.6f;
        QTest::newRow("fields joined by spaces") << row("a", "error", {"login"}) << "error  login" << 1.6f;
        QTest::newRow("nothing") << row("a", "hello") << "world" << 0.0f;
    }
    void lexicalScore()
    {
        QFETCH(Candidate, candidate);
        QFETCH(QString, query);
        QFETCH(float, expected);
        QCOMPARE(LibrarySearch::lexicalScore(candidate, query), expected);
    }

    void blankSearchReturnsInputUnchanged()
    {
        auto search = lexicalOnly();
        const QList<Candidate> rows = {row("a", "x"), row("b", "y")};
        // A blank query filters nothing: every row comes back in its input order.
        QCOMPARE(ids(search.search(rows, QStringLiteral("  \n "))), QStringList({"a", "b"}));
    }

    void ordersByScoreKeepingTies()
    {
        auto search = lexicalOnly();
        const QList<Candidate> rows = {row("tie0", "report due"), row("none", "cat"), row("tie1", "quarterly report"),
                                       row("tag", "", {"report"}), row("tie2", "report card")};
        // The query is trimmed and compared without case; the tag row scores 3.3, the three 1.3
        // ties keep their input order, and the row scoring 0 is left out.
        QCOMPARE(ids(search.search(rows, QStringLiteral("  Report "))), QStringList({"tag", "tie0", "tie1", "tie2"}));
    }

    void cutOffIsStrictlyAbove005()
    {
        // Query vector (1, 0); find a stored vector whose cosine is exactly the cut-off.
        LibrarySearch search([](const QString &) { return EmbeddingVector{1.0f, 0.0f}; });
        const EmbeddingVector query{1.0f, 0.0f};
        // Starting from the exact real-number solution, y moves one representable float at a time
        // towards the side that brings the float cosine to exactly 0.05, for at most 64 steps.
        float y = std::sqrt(1.0f - 0.05f * 0.05f);
        for (int i = 0; i < 64 && cosineSimilarity(query, {0.05f, y}) != 0.05f; ++i)
            y = std::nextafter(y, cosineSimilarity(query, {0.05f, y}) > 0.05f ? 2.0f : 0.0f);
        QCOMPARE(cosineSimilarity(query, {0.05f, y}), 0.05f);
        const float justAbove = std::nextafter(0.05f, 1.0f);
        // None of these rows scores lexically for zzz, so the semantic part alone decides: the
        // exact cut-off, a negative cosine, a mismatched length (cosine 0) and a missing vector
        // all stay out.
        const QList<Candidate> rows = {row("at", "", {}, {}, {0.05f, y}), row("above", "", {}, {}, {justAbove, y}),
                                       row("negative", "", {}, {}, {-1.0f, 0.0f}), row("other length", "", {}, {}, {1.0f, 0.0f, 0.0f}),
                                       row("none", "")};
        QVERIFY(cosineSimilarity(query, {justAbove, y}) > 0.05f);
        QCOMPARE(ids(search.search(rows, QStringLiteral("zzz"))), QStringList({"above"}));
    }

    void semanticAddsToLexical()
    {
        LibrarySearch search([](const QString &) { return EmbeddingVector{1.0f, 0.0f}; });
        const QList<Candidate> rows = {row("lexical", "bill"), row("both", "bill", {}, {}, {1.0f, 0.0f}),
                                       row("semantic", "", {}, {}, {0.9f, 0.1f})};
        // The semantic row's cosine, about 0.99, ranks below the lexical 1.3, and the row with
        // both ranks above either, so the two scores add.
        QCOMPARE(ids(search.search(rows, QStringLiteral("bill"))), QStringList({"both", "lexical", "semantic"}));
    }

    void queryIsEmbeddedOncePerQueryAsTyped()
    {
        QStringList embedded;
        LibrarySearch search([&](const QString &t) {
            embedded << t;
            return EmbeddingVector{1.0f};
        });
        const QList<Candidate> rows = {row("a", "x"), row("b", "y")};
        // The embedder gets the trimmed query with its case kept; a repeat of the query just
        // embedded is not embedded again, but a change of case is.
        search.search(rows, QStringLiteral(" Power Bill "));
        search.search(rows, QStringLiteral("Power Bill"));
        search.search(rows, QStringLiteral("power bill"));
        QCOMPARE(embedded, QStringList({"Power Bill", "power bill"}));
    }
};

QTEST_GUILESS_MAIN(TestLibrarySearch)
#include "tst_LibrarySearch.moc"
