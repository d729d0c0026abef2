#include "analysis/Embeddings.h"
#include "analysis/LibrarySearch.h"
#include "analysis/SentenceEmbedder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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
        {"budget", "A spreadsheet of monthly household expenses with a sum row.",
         "Rent 950 Groceries 320 Utilities 140 Internet 40 Total 1450", {"spreadsheet", "budget"}},
        {"video-call", "A video call with four participants and a shared screen.",
         "Mute Stop video Share screen Participants (4) Leave meeting", {"video call", "meeting"}},
        {"news", "A news article about an election result.",
         "BREAKING Election results: turnout reached 72% as votes are counted", {"news", "politics"}},
        {"clinic", "A medical appointment reminder from a clinic.",
         "Reminder: Dr. Patel Thursday 3:30 PM Please bring your insurance card", {"health", "appointment"}},
        {"race-game", "A video game score screen after a race.",
         "1st Place Lap time 1:42.318 Best lap New record! Continue", {"game", "racing"}},
        {"photo-edit", "A photo editor adjusting the exposure of a landscape picture.",
         "Exposure +0.7 Contrast Highlights Shadows Export", {"photo", "editing"}},
        {"apartment", "A real estate listing for a two-bedroom apartment to rent.",
         "2 bed 1 bath 68 m\u00b2 \u20ac1,250/month Available from July Balcony", {"housing", "listing"}},
        {"wifi", "A network settings screen listing nearby Wi-Fi networks.",
         "Wi-Fi Networks HomeNet-5G CafeGuest Connected Forget this network", {"network", "wifi"}},
        {"podcast", "A podcast app playing an interview episode.",
         "Episode 42 The Future of Cities 38 min left Subscribe", {"podcast", "audio"}},
        {"chess", "An online chess match halfway through.", "White to move Blitz 5+0 Rating 1520 Resign Offer draw",
         {"chess", "game"}},
        {"pets", "An animal shelter page with puppies for adoption.",
         "Adopt Luna 2 months Labrador mix Vaccinated Apply now", {"pets", "adoption"}},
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

    static void addSearchColumns()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("related");
        QTest::addColumn<QString>("knownMiss"); // empty, or why these word vectors miss the row
    }

    // The search of one row of a table below over the library of shots.
    void checkSearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, related);
        QFETCH(QString, knownMiss);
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
        const QByteArray reason = knownMiss.toUtf8();
        if (!knownMiss.isEmpty())
            QEXPECT_FAIL("", reason.constData(), Abort);
        QVERIFY2(relatedKept && unrelatedKept * 5 <= unrelated && relatedFirst,
                 qPrintable(QStringLiteral("%1 of %2 unrelated kept: %3").arg(unrelatedKept).arg(unrelated).arg(kept.join(u", "))));
    }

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
        QCOMPARE(embedder.dimensions(), 448 + SentenceEmbedder::hashedDimensions); // subjects, hashed
        // The library keeps one vector per screenshot in memory; no more than this.
        QVERIFY(embedder.dimensions() <= 612);
        const auto v = embedder.embed(QStringLiteral("The quick brown fox"));
        QCOMPARE(int(v.size()), embedder.dimensions());
        QVERIFY(qAbs(cosineSimilarity(v, v) - 1.0f) < 1e-5f);
        float norm = 0;
        for (float x : v)
            norm += x * x;
        QVERIFY(qAbs(norm - 1.0f) < 1e-4f);
    }

    // Meaning without a shared word: the related text is over the search's
    // cut and ranked first, the unrelated one is near 0.
    void meaningRanksAboveUnrelated_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("related");
        QTest::addColumn<QString>("unrelated");
        QTest::addColumn<QString>("knownMiss");
        QTest::newRow("synonym") << QStringLiteral("movie") << QStringLiteral("cinema tickets for an evening film screening")
                                 << QStringLiteral("a terminal with a failing build") << QString();
        QTest::newRow("two words") << QStringLiteral("doctor appointment")
                                   << QStringLiteral("a reminder from the clinic to see the physician")
                                   << QStringLiteral("a recipe for tomato pasta") << QString();
        QTest::newRow("two steps away") << QStringLiteral("electricity bill payment due")
                                        << QStringLiteral("invoice from the power company")
                                        << QStringLiteral("my cat on the sofa")
                                        << QStringLiteral("no word of the invoice shares a region with the query's");
    }
    void meaningRanksAboveUnrelated()
    {
        QFETCH(QString, query);
        QFETCH(QString, related);
        QFETCH(QString, unrelated);
        QFETCH(QString, knownMiss);
        const SentenceEmbedder &embedder = *m_embedder;
        LibrarySearch search([&](const QString &t) { return embedder.embed(t); });
        auto candidate = [&](const QString &id, const QString &description) {
            LibrarySearch::Candidate c;
            c.id = id;
            c.aiDescription = description;
            c.embeddingData = embeddingData(embedder.embed(description));
            return c;
        };
        const auto q = embedder.embed(query);
        QVERIFY(qAbs(cosineSimilarity(q, embedder.embed(unrelated))) < 0.05f);
        const auto ranked = search.search({candidate("unrelated", unrelated), candidate("related", related)}, query);
        const QByteArray reason = knownMiss.toUtf8();
        if (!knownMiss.isEmpty())
            QEXPECT_FAIL("", reason.constData(), Abort);
        QCOMPARE(ranked.size(), 1);
        QCOMPARE(ranked.first().id, QStringLiteral("related"));
    }

    // Pairs the subject regions must tell apart or together, whatever else
    // the two texts share.
    void subjectsOfTwoTexts_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("alike");
        // Screen words describe every shot; they must not make two shots alike.
        QTest::newRow("screen words only") << QStringLiteral("An online shop page showing a window")
                                           << QStringLiteral("A web app screen with a menu and a dialog") << false;
        QTest::newRow("subjects under screen words")
            << QStringLiteral("A website page showing a chess match") << QStringLiteral("An app screen with a jazz album")
            << false;
        // A word and its plural are one word, even where the vectors of the
        // rarer form sit elsewhere.
        QTest::newRow("rare singular") << QStringLiteral("invoice") << QStringLiteral("invoices") << true;
        QTest::newRow("common plural") << QStringLiteral("ticket") << QStringLiteral("tickets") << true;
    }
    void subjectsOfTwoTexts()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, alike);
        const float similarity = cosineSimilarity(m_embedder->embed(a), m_embedder->embed(b));
        if (alike)
            QVERIFY2(similarity > 0.8f, qPrintable(QString::number(similarity)));
        else
            QVERIFY2(qAbs(similarity) < 0.05f, qPrintable(QString::number(similarity)));
    }

    // A file of an earlier format (set-up upgrades it) or one cut short is
    // refused whole: the embedder then makes hashed vectors under their own
    // id rather than regions read from the wrong bytes.
    void unreadableFileFallsBackToHashedWords_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("earlier format") << QStringLiteral("version 3");
        QTest::newRow("cut in the regions") << QStringLiteral("truncated");
        QTest::newRow("region out of range") << QStringLiteral("bad region");
    }
    void unreadableFileFallsBackToHashedWords()
    {
        QFETCH(QString, damage);
        QFile source(m_vectors);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        if (damage == u"version 3")
            bytes[4] = 3;
        else if (damage == u"truncated")
            bytes.chop(1000);
        else
            bytes[bytes.size() - 6] = char(0xff), bytes[bytes.size() - 5] = char(0xff); // the last word's region
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("word-vectors.bin"));
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
        copy.close();
        const SentenceEmbedder embedder(path);
        QVERIFY(!embedder.hasWordVectors());
        QCOMPARE(int(embedder.embed(QStringLiteral("hello world")).size()), SentenceEmbedder::hashedDimensions);
    }

    void missingFileFallsBackToHashedWords()
    {
        const SentenceEmbedder embedder(QStringLiteral("/nonexistent/word-vectors.bin"));
        QVERIFY(!embedder.hasWordVectors());
        QCOMPARE(int(embedder.embed(QStringLiteral("hello world")).size()), SentenceEmbedder::hashedDimensions);
        QVERIFY(embedder.id() != m_embedder->id());
    }

    // Meaning search filters: for each query its related shots stay and rank
    // first, and at least four in five of the unrelated ones fall under the
    // cut, through the library's own ranking. A nonsense word finds nothing.
    // A row with a reason is a known miss of these word vectors.
    void searchKeepsRelatedAndDropsUnrelated_data()
    {
        addSearchColumns();
        QTest::newRow("receipt") << QStringLiteral("receipt") << QStringList{"invoice", "order", "cafe-receipt"}
                                 << QStringLiteral("the vectors put \"receipt\" with tickets and checks: the cinema tickets "
                                                   "and the hotel's check-in are kept, the order shot shares nothing");
        QTest::newRow("weather forecast") << QStringLiteral("weather forecast") << QStringList{"weather"} << QString();
        QTest::newRow("travel plans") << QStringLiteral("travel plans") << QStringList{"boarding-pass", "hotel"}
                                      << QString();
        QTest::newRow("programming") << QStringLiteral("programming") << QStringList{"python", "build-error"}
                                     << QStringLiteral("the vectors know \"programming\" as television programmes");
        QTest::newRow("dinner ideas") << QStringLiteral("dinner ideas") << QStringList{"recipe"}
                                      << QStringLiteral("\"dinner\" sits with evening events, not with cooking");
        QTest::newRow("jogging workout") << QStringLiteral("jogging workout") << QStringList{"run"} << QString();
        QTest::newRow("song") << QStringLiteral("song") << QStringList{"music"}
                              << QStringLiteral("\"song\" shares its region with releases and records, which rank "
                                                "the chat and the stocks above the player");
        QTest::newRow("film night") << QStringLiteral("film night") << QStringList{"cinema"} << QString();
        QTest::newRow("package delivery") << QStringLiteral("package delivery") << QStringList{"parcel"} << QString();
        QTest::newRow("password") << QStringLiteral("password") << QStringList{"sign-in"} << QString();
        QTest::newRow("monthly revenue report")
            << QStringLiteral("monthly revenue report") << QStringList{"analytics"}
            << QStringLiteral("\"revenue\" sits with expenses and totals, which the budget and the invoice hold; the "
                              "analytics shot's visitor figures share nothing with it");
        QTest::newRow("nonsense") << QStringLiteral("blorptangle") << QStringList{} << QString();
    }
    void searchKeepsRelatedAndDropsUnrelated() { checkSearch(); }

    // The same measure on queries written before the embedder was tuned and
    // never tuned against: how it does on searches it has not seen.
    void heldOutSearches_data()
    {
        addSearchColumns();
        QTest::newRow("flight") << QStringLiteral("flight") << QStringList{"boarding-pass"} << QString();
        QTest::newRow("bank account") << QStringLiteral("bank account") << QStringList{"transfer"} << QString();
        QTest::newRow("doctor") << QStringLiteral("doctor") << QStringList{"clinic"} << QString();
        QTest::newRow("software bug") << QStringLiteral("software bug") << QStringList{"build-error"}
                                      << QStringLiteral("nothing in the build shot shares a region with \"software\" "
                                                        "or \"bug\"");
        QTest::newRow("groceries budget") << QStringLiteral("groceries budget") << QStringList{"budget"} << QString();
        QTest::newRow("holiday trip") << QStringLiteral("holiday trip") << QStringList{"boarding-pass", "hotel"}
                                      << QStringLiteral("the inbox reads \"Holiday calendar\", which the lexical "
                                                        "score ranks above the hotel and the boarding pass");
        QTest::newRow("login credentials") << QStringLiteral("login credentials") << QStringList{"sign-in"} << QString();
        QTest::newRow("video conference") << QStringLiteral("video conference") << QStringList{"video-call"} << QString();
        QTest::newRow("flat for rent") << QStringLiteral("flat for rent") << QStringList{"apartment"}
                                       << QStringLiteral("the lexical score counts \"for\" inside transfer, forecast "
                                                         "and forgot, which keeps ten shots");
        QTest::newRow("coffee") << QStringLiteral("coffee") << QStringList{"cafe-receipt"} << QString();
        QTest::newRow("online shopping") << QStringLiteral("online shopping") << QStringList{"order"} << QString();
        QTest::newRow("nonsense") << QStringLiteral("xqzvorpil") << QStringList{} << QString();
    }
    void heldOutSearches() { checkSearch(); }

    // A third set, written after the two above and before the embedder's
    // regions were last changed, and never tuned against.
    void freshSearches_data()
    {
        addSearchColumns();
        QTest::newRow("airport") << QStringLiteral("airport") << QStringList{"boarding-pass"}
            << QStringLiteral("\"airport\" shares its region with \"terminal\", which ranks the git and build shots "
                              "above the boarding pass");
        QTest::newRow("stock market") << QStringLiteral("stock market") << QStringList{"stocks"} << QString();
        QTest::newRow("rainy day") << QStringLiteral("rainy day") << QStringList{"weather"} << QString();
        QTest::newRow("physician visit") << QStringLiteral("physician visit") << QStringList{"clinic"}
            << QStringLiteral("\"physician\" shares its region with the calendar's dentist, not with the "
                              "clinic's \"medical\", and the clinic is dropped");
        QTest::newRow("house hunting") << QStringLiteral("house hunting") << QStringList{"apartment"}
            << QStringLiteral("\"house\" is too common to weigh and \"hunting\" sits with animals: "
                              "the pets shot is found, the apartment is not");
        QTest::newRow("web traffic statistics")
            << QStringLiteral("web traffic statistics") << QStringList{"analytics"} << QString();
        QTest::newRow("error message") << QStringLiteral("error message") << QStringList{"save-error", "build-error"}
                                       << QString();
        QTest::newRow("wireless internet") << QStringLiteral("wireless internet") << QStringList{"wifi"} << QString();
        QTest::newRow("election") << QStringLiteral("election") << QStringList{"news"} << QString();
        QTest::newRow("songs playlist") << QStringLiteral("songs playlist") << QStringList{"music"}
            << QStringLiteral("\"songs\" shares its region with charts and releases, which rank the "
                              "stock chart and the release chat above the player");
        QTest::newRow("highway driving") << QStringLiteral("highway driving") << QStringList{"map"} << QString();
        QTest::newRow("car racing game") << QStringLiteral("car racing game") << QStringList{"race-game"} << QString();
        QTest::newRow("email messages") << QStringLiteral("email messages") << QStringList{"inbox"} << QString();
        QTest::newRow("board game") << QStringLiteral("board game") << QStringList{"chess"} << QString();
        QTest::newRow("dog") << QStringLiteral("dog") << QStringList{"pets"}
            << QStringLiteral("\"dog\" shares its region with \"python\" (the snake), which ranks the code "
                              "editor above the puppies");
        QTest::newRow("radio interview") << QStringLiteral("radio interview") << QStringList{"podcast"} << QString();
        QTest::newRow("nonsense") << QStringLiteral("plimbrudge") << QStringList{} << QString();
    }
    void freshSearches() { checkSearch(); }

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
