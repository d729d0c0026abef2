#include "analysis/Embeddings.h"
#include "analysis/LibrarySearch.h"
#include "analysis/SentenceEmbedder.h"

#include <QFileInfo>
#include <QTest>
#include <memory>

using namespace brisolt;

// Needs the word vectors that set-up converts (./dev fetches them); fails when
// they are missing instead of passing on the hashed features alone.
class TestSentenceEmbedder : public QObject {
    Q_OBJECT
    QString m_vectors = QStringLiteral(BRISOLT_ASSETS_DIR "/word-vectors.bin");
    std::unique_ptr<SentenceEmbedder> m_embedder; // loading takes a while under the sanitizers: once

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(m_vectors),
                 qPrintable(QStringLiteral("word vectors missing at %1: run ./dev build to set them up").arg(m_vectors)));
        m_embedder = std::make_unique<SentenceEmbedder>(m_vectors);
    }

    void loadsTheVectors()
    {
        const SentenceEmbedder &embedder = *m_embedder;
        QVERIFY(embedder.hasWordVectors());
        QCOMPARE(embedder.dimensions(), 100 + SentenceEmbedder::hashedDimensions);
        const auto v = embedder.embed(QStringLiteral("The quick brown fox"));
        QCOMPARE(int(v.size()), embedder.dimensions());
        QVERIFY(qAbs(cosineSimilarity(v, v) - 1.0f) < 1e-5f);
        float norm = 0;
        for (float x : v)
            norm += x * x;
        QVERIFY(qAbs(norm - 1.0f) < 1e-4f);
    }

    void meaningRanksAboveUnrelated()
    {
        const SentenceEmbedder &embedder = *m_embedder;
        LibrarySearch search([&](const QString &t) { return embedder.embed(t); });
        auto candidate = [&](const QString &id, const QString &description) {
            LibrarySearch::Candidate c;
            c.id = id;
            c.aiDescription = description;
            c.embeddingData = embeddingData(embedder.embed(description));
            return c;
        };
        const QList<LibrarySearch::Candidate> rows = {candidate("cat", "my cat on the sofa"),
                                                      candidate("invoice", "invoice from the power company")};
        const auto ranked = search.search(rows, QStringLiteral("electricity bill payment due"));
        QVERIFY(!ranked.isEmpty());
        QCOMPARE(ranked.first().id, QStringLiteral("invoice"));
        const auto q = embedder.embed(QStringLiteral("electricity bill payment due"));
        QVERIFY(cosineSimilarity(q, embedder.embed(QStringLiteral("invoice from the power company")))
                > cosineSimilarity(q, embedder.embed(QStringLiteral("my cat on the sofa"))) + 0.1f);
    }

    void missingFileFallsBackToHashedWords()
    {
        const SentenceEmbedder embedder(QStringLiteral("/nonexistent/word-vectors.bin"));
        QVERIFY(!embedder.hasWordVectors());
        QCOMPARE(int(embedder.embed(QStringLiteral("hello world")).size()), SentenceEmbedder::hashedDimensions);
        QVERIFY(embedder.id() != m_embedder->id());
    }

    void reEmbedsOnlyVectorsOfAnotherEmbedder()
    {
        const SentenceEmbedder &current = *m_embedder;
        const SentenceEmbedder old{QString()};
        const QString text = embeddingText(QStringLiteral("A login form"), QStringLiteral("Sign in"),
                                           {QStringLiteral("login"), QStringLiteral("form")});
        QCOMPARE(text, QStringLiteral("A login form Sign in login form"));
        const EmbeddedRecord stale{"A", "A login form", "Sign in", {"login", "form"},
                                   embeddingData(old.embed(text)), old.id()};
        const EmbeddedRecord fresh{"B", "x", "", {}, embeddingData(current.embed("x  ")), current.id()};
        const EmbeddedRecord unanalysed{"C", "", "", {}, QByteArray(), QString()};
        const EmbeddedRecord legacy{"D", "A login form", "Sign in", {"login", "form"}, QByteArray(16, '\1'), QString()};
        const auto out = reEmbedStale({stale, fresh, unanalysed, legacy}, current);
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0].id, QStringLiteral("A"));
        QCOMPARE(out[0].embedderId, current.id());
        QCOMPARE(embeddingFromData(out[0].embeddingData), current.embed(text));
        QCOMPARE(out[1].id, QStringLiteral("D"));
    }
};

QTEST_GUILESS_MAIN(TestSentenceEmbedder)
#include "tst_SentenceEmbedder.moc"
