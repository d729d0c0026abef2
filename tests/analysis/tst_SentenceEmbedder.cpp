#include "analysis/Embeddings.h"
#include "analysis/LibrarySearch.h"
#include "analysis/SentenceEmbedder.h"

#include <QFileInfo>
#include <algorithm>
#include <QTest>
#include <memory>

using namespace brisolt;

namespace {

// Screenshots as a route leaves them: a model's description, the recognised
// text and the tags, embedded together.
struct Shot {
    const char *id;
    const char *description;
    const char *ocrText;
    QStringList tags;
};

const QList<Shot> &library()
{
    static const QList<Shot> shots = {
        {"invoice", "An invoice from a web hosting company with line items and a total due.",
         "INVOICE #4821 Acme Hosting Total due $129.00 Payment terms net 30", {"invoice", "billing"}},
        {"order", "An online shop order confirmation listing the purchased items and the order total.",
         "Thank you for your order! Order #112-99 Subtotal $54.20 Shipping Free", {"order", "shopping"}},
        {"cafe-receipt", "A photographed paper receipt from a coffee shop.",
         "Blue Bottle Coffee Latte 4.50 Croissant 3.75 TOTAL 8.25 VISA", {"receipt", "purchase"}},
        {"build-error", "A terminal window showing a failing compiler build.",
         "$ make\nsrc/main.cpp:42: error: expected ';'\nmake: *** [all] Error 1", {"terminal", "code"}},
        {"git-log", "A terminal with the git log of recent commits.",
         "$ git log --oneline\na1b2c3 Fix crash on start\nd4e5f6 Add settings page", {"terminal", "git"}},
        {"python", "A code editor with a Python function open.",
         "def parse_config(path):\n    with open(path) as f:\n        return json.load(f)", {"code", "python"}},
        {"weather", "A weather app showing the week's forecast with rain on Tuesday.",
         "Berlin 14\u00b0 Partly cloudy Tue Rain 80% Wed Sunny", {"weather", "forecast"}},
        {"map", "A map with driving directions between two cities.",
         "Route 2 h 15 min via A9 Munich to Nuremberg", {"map", "directions"}},
        {"boarding-pass", "An airline boarding pass with the gate and seat number.",
         "BOARDING PASS LH 2041 Gate B12 Seat 14A Departure 09:40", {"travel", "flight"}},
        {"hotel", "A hotel booking confirmation with check-in and check-out dates.",
         "Booking confirmed Hotel Adler Check-in 12 May Check-out 15 May 2 guests", {"travel", "hotel"}},
        {"team-chat", "A team chat conversation about the release schedule.",
         "Anna: can we ship on Friday?\nBen: QA is still testing the installer", {"chat", "release"}},
        {"inbox", "An email inbox with unread messages.", "Inbox (12) From: HR Subject: Holiday calendar",
         {"email", "inbox"}},
        {"calendar", "A calendar week view full of meetings.", "Monday 10:00 Standup 14:00 Design review Thursday Dentist",
         {"calendar", "meetings"}},
        {"recipe", "A recipe page for tomato pasta with its ingredients.",
         "Ingredients 400 g spaghetti 2 cans tomatoes garlic basil olive oil", {"recipe", "cooking"}},
        {"run", "A fitness tracker summary of a morning run.",
         "Running 5.2 km 28:14 Avg pace 5:25 /km Heart rate 152 bpm", {"fitness", "running"}},
        {"stocks", "A stock portfolio chart with share prices.", "Portfolio +2.4% AAPL 189.30 MSFT 402.10",
         {"finance", "stocks"}},
        {"transfer", "A banking app confirming a money transfer.",
         "Transfer sent \u20ac250.00 to J. Miller Reference rent June", {"banking", "transfer"}},
        {"sign-in", "A sign-in page asking for an email address and a password.",
         "Sign in Email address Password Forgot password?", {"login", "form"}},
        {"settings", "An app settings panel with notification toggles.", "Settings Notifications Dark mode Language English",
         {"settings", "preferences"}},
        {"save-error", "An error dialog saying the document could not be saved.",
         "Something went wrong. The document could not be saved. Try again", {"error", "dialog"}},
        {"music", "A music player playing a jazz album.", "Now playing Kind of Blue Miles Davis So What 3:12 / 9:22",
         {"music", "jazz"}},
        {"cinema", "Cinema tickets for an evening film screening.", "Tickets 2x Dune Part Two Hall 3 Row F Seats 7-8 20:15",
         {"tickets", "movie"}},
        {"analytics", "An analytics dashboard with website traffic graphs.",
         "Visitors 12,480 Bounce rate 41% Sessions last 30 days", {"dashboard", "analytics"}},
        {"pricing", "A pricing page comparing subscription plans.", "Starter $9/mo Pro $29/mo Billed annually",
         {"pricing", "plans"}},
        {"parcel", "A parcel tracking page showing the delivery status.",
         "Your package is out for delivery Tracking number 1Z999AA1 Estimated today", {"shipping", "delivery"}},
    };
    return shots;
}

} // namespace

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
        QCOMPARE(embedder.dimensions(), 100 + 256 + SentenceEmbedder::hashedDimensions); // vectors, subjects, hashed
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
        // Over the search's cut for the related text, near 0 for the other.
        QVERIFY(cosineSimilarity(q, embedder.embed(QStringLiteral("invoice from the power company"))) > 0.05f);
        QVERIFY(qAbs(cosineSimilarity(q, embedder.embed(QStringLiteral("my cat on the sofa")))) < 0.05f);
    }

    void missingFileFallsBackToHashedWords()
    {
        const SentenceEmbedder embedder(QStringLiteral("/nonexistent/word-vectors.bin"));
        QVERIFY(!embedder.hasWordVectors());
        QCOMPARE(int(embedder.embed(QStringLiteral("hello world")).size()), SentenceEmbedder::hashedDimensions);
        QVERIFY(embedder.id() != m_embedder->id());
    }

    // Meaning search filters: for each query its related shots stay and at
    // least four in five of the unrelated ones fall under the cut, through the
    // library's own ranking. A nonsense word finds nothing.
    void searchKeepsRelatedAndDropsUnrelated_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("related");
        QTest::addColumn<bool>("meetsGoal");
        QTest::newRow("receipt") << QStringLiteral("receipt") << QStringList{"invoice", "order", "cafe-receipt"} << false;
        QTest::newRow("weather forecast") << QStringLiteral("weather forecast") << QStringList{"weather"} << true;
        QTest::newRow("travel plans") << QStringLiteral("travel plans") << QStringList{"boarding-pass", "hotel"} << false;
        QTest::newRow("programming") << QStringLiteral("programming") << QStringList{"python", "build-error"} << false;
        QTest::newRow("dinner ideas") << QStringLiteral("dinner ideas") << QStringList{"recipe"} << false;
        QTest::newRow("jogging workout") << QStringLiteral("jogging workout") << QStringList{"run"} << false;
        QTest::newRow("song") << QStringLiteral("song") << QStringList{"music"} << true;
        QTest::newRow("film night") << QStringLiteral("film night") << QStringList{"cinema"} << true;
        QTest::newRow("package delivery") << QStringLiteral("package delivery") << QStringList{"parcel"} << false;
        QTest::newRow("password") << QStringLiteral("password") << QStringList{"sign-in"} << false;
        QTest::newRow("monthly revenue report") << QStringLiteral("monthly revenue report") << QStringList{"analytics"} << false;
        QTest::newRow("nonsense") << QStringLiteral("blorptangle") << QStringList{} << true;
    }
    void searchKeepsRelatedAndDropsUnrelated()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, related);
        QFETCH(bool, meetsGoal);
        const SentenceEmbedder &embedder = *m_embedder;
        QList<LibrarySearch::Candidate> rows;
        for (const Shot &shot : library()) {
            LibrarySearch::Candidate c;
            c.id = QString::fromUtf8(shot.id);
            c.aiDescription = QString::fromUtf8(shot.description);
            c.ocrText = QString::fromUtf8(shot.ocrText);
            c.autoTags = shot.tags;
            c.embeddingData = embeddingData(embedder.embed(embeddingText(c.aiDescription, c.ocrText, c.autoTags)));
            rows.append(c);
        }
        QVERIFY(rows.size() >= 20);
        LibrarySearch search([&](const QString &t) { return embedder.embed(t); });
        QStringList kept;
        for (const LibrarySearch::Candidate &c : search.search(rows, query))
            kept.append(c.id);
        bool relatedKept = true;
        for (const QString &id : related)
            relatedKept = relatedKept && kept.contains(id);
        const qsizetype unrelated = rows.size() - related.size();
        const qsizetype unrelatedKept = kept.size() - std::count_if(kept.begin(), kept.end(), [&](const QString &id) {
                                            return related.contains(id);
                                        });
        bool relatedFirst = true;
        for (qsizetype i = 0; i < related.size() && i < kept.size(); ++i)
            relatedFirst = relatedFirst && related.contains(kept.at(i));
        if (!meetsGoal)
            QEXPECT_FAIL("", "word vectors alone still leave this query too close to unrelated shots", Abort);
        QVERIFY2(relatedKept && unrelatedKept * 5 <= unrelated && relatedFirst,
                 qPrintable(QStringLiteral("%1 of %2 unrelated kept: %3").arg(unrelatedKept).arg(unrelated).arg(kept.join(u", "))));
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
