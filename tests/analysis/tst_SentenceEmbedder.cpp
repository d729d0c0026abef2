/*
 * Tests SentenceEmbedder end to end against the real encoder file and the system word list: vector
 * size and unit length, where cosine similarity falls against the search cut of 0.05, empty
 * vectors for queries without English words, and falling back to hashed words when the model file
 * is unreadable. One embedder is built in initTestCase and shared by every slot. Three search
 * tables run through checkSearch, which embeds the fixed library of 36 shots, searches it with
 * LibrarySearch and checks recall, ranking and how many unrelated shots survive. The last two
 * slots cover the reference-mean file kept beside the model and reEmbedStale picking records by
 * embedder id.
 */
#include "analysis/Embeddings.h"
#include "analysis/LibrarySearch.h"
#include "analysis/SentenceEmbedder.h"
#include "analysis/SentenceReferenceMean.h"

#include "RecordingLogSink.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

// Tables of cases, one per line.
// clang-format off

using namespace brisolt;

namespace {

// Screenshots as a route leaves them: a model's description, the recognised
// text and the tags, embedded together.
struct Shot {
    // Becomes the candidate id, the name the search tables use in their related lists.
    const char *id;
    // The description, OCR text and tags are passed together to embedScreenshot to make the stored
    // vector.
    const char *description;
    const char *ocrText;
    QStringList tags;
};

// A function-local static, built once on first call and returned by reference. Every search row
// sees the same shots in the same order.
const QList<Shot> &library()
{
    // Pairs of shots share a theme on purpose: two terminals, two travel bookings, two error
    // screens, several money screens. This lets the tables require several related shots or show
    // where the encoder confuses subjects.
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

// Needs the sentence encoder that set-up converts (./dev fetches it) and the
// system's English word list; fails when either is missing instead of passing
// on the hashed words alone.
class TestSentenceEmbedder : public QObject {
    Q_OBJECT
    QString m_model = QStringLiteral(BRISOLT_ASSETS_DIR "/sentence-encoder.bin");
    // Built in initTestCase; every other slot dereferences it. If initTestCase fails, QtTest runs
    // no further slots, so none of them sees a null pointer.
    std::unique_ptr<SentenceEmbedder> m_embedder; // loading takes a while under the sanitizers: once
    // Set when loading logged a message containing "reference mean".
    // referenceMeanIsKeptBesideTheModel requires it to be false, meaning the mean came from the
    // file beside the model.
    bool m_meanWorkedOut = false; // rather than read from set-up's file

    // Shared by all three search tables, so each row has the same shape for checkSearch.
    static void addSearchColumns()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("related");
        QTest::addColumn<QString>("knownMiss"); // empty, or why the embedding misses the row
    }

    // The search of one row of a table below over the library of shots.
    void checkSearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, related);
        QFETCH(QString, knownMiss);
        const SentenceEmbedder &embedder = *m_embedder;
        // Each shot is embedded as a screenshot and stored as bytes through embeddingData, the
        // form the search reads back.
        QList<LibrarySearch::Candidate> rows;
        for (const Shot &shot : library()) {
            LibrarySearch::Candidate c;
            c.id = QString::fromUtf8(shot.id);
            c.aiDescription = QString::fromUtf8(shot.description);
            c.ocrText = QString::fromUtf8(shot.ocrText);
            c.autoTags = shot.tags;
            c.embeddingData = embeddingData(embedder.embedScreenshot(c.aiDescription, c.ocrText, c.autoTags));
            rows.append(c);
        }
        // The lambda captures the embedder by reference to embed the query text. That reference
        // stays valid for the whole search because the embedder outlives this function.
        LibrarySearch search([&](const QString &t) { return embedder.embedQuery(t); });
        QStringList kept;
        // The search returns only the candidates above its cut, in ranked order. That order is
        // what the relatedFirst check below depends on.
        for (const LibrarySearch::Candidate &c : search.search(rows, query))
            kept.append(c.id);
        // Every related id must be among the kept results.
        bool relatedKept = true;
        for (const QString &id : related)
            relatedKept = relatedKept && kept.contains(id);
        // unrelated is the library size minus the related ids, e.g. 36 - 3 = 33 for "receipt".
        // unrelatedKept is the kept ids that are not listed as related.
        const qsizetype unrelated = rows.size() - related.size();
        const qsizetype unrelatedKept = kept.size() - std::count_if(kept.begin(), kept.end(), [&](const QString &id) {
                                            return related.contains(id);
                                        });
        // Each of the first related.size() kept ids must be related, so the related shots fill the
        // top places. When fewer are kept, only the kept ones are checked. An empty related list
        // skips the loop.
        bool relatedFirst = true;
        for (qsizetype i = 0; i < related.size() && i < kept.size(); ++i)
            relatedFirst = relatedFirst && related.contains(kept.at(i));
        const QByteArray reason = knownMiss.toUtf8();
        // With Abort, a known-miss row stops at the next failing check and is reported as an
        // expected failure. If the check passes instead, QtTest reports an unexpected pass, which
        // counts as a failure, so a row whose reason no longer holds is flagged.
        if (!knownMiss.isEmpty())
            QEXPECT_FAIL("", reason.constData(), Abort);
        // "Four in five unrelated dropped" is checked as unrelatedKept * 5 <= unrelated. For
        // "receipt", 6 kept gives 30 <= 33 and passes, while 7 gives 35 and fails. Nonsense rows
        // have no related ids, so only this bound applies: at most 7 of 36 kept.
        QVERIFY2(relatedKept && unrelatedKept * 5 <= unrelated && relatedFirst,
                 qPrintable(QStringLiteral("%1 of %2 unrelated kept: %3").arg(unrelatedKept).arg(unrelated).arg(kept.join(u", "))));
    }

    // Cosine similarity between the query vector and a screenshot vector built from the
    // description and tags with empty OCR text.
    float score(const QString &query, const QString &description, const QStringList &tags = {}) const
    {
        return cosineSimilarity(m_embedder->embedQuery(query), m_embedder->embedScreenshot(description, QString(), tags));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A missing model fails the whole test case with guidance rather than passing on hashed
        // words.
        QVERIFY2(QFileInfo::exists(m_model),
                 qPrintable(QStringLiteral("sentence encoder missing at %1: run ./dev build to set it up").arg(m_model)));
        // An empty result means no word list was found, which fails the test case too.
        const QString words = SentenceEmbedder::defaultWordListFile();
        QVERIFY2(!words.isEmpty(), "no English word list in /usr/share/dict: ./dev installs one");
        // Created before the embedder so it records the messages logged while the model and
        // reference mean load.
        test::RecordingLogSink log;
        m_embedder = std::make_unique<SentenceEmbedder>(m_model, words);
        m_meanWorkedOut = log.contains("reference mean");
    }

    void loadsTheModel()
    {
        const SentenceEmbedder &embedder = *m_embedder;
        QVERIFY(embedder.hasEncoder());
        // Vectors carry one component beyond the encoder's own dimensions.
        QCOMPARE(embedder.dimensions(), SentenceEncoder::dimensions + 1);
        // The library keeps one vector per screenshot in memory; no more than this.
        QVERIFY(embedder.dimensions() <= 612);
        // Both the screenshot and the query paths must produce vectors of the full size with a sum
        // of squares within 1e-4 of 1.
        for (const auto &v : {embedder.embedScreenshot(QStringLiteral("The quick brown fox"), QString(), {"animal"}),
                              embedder.embedQuery(QStringLiteral("The quick brown fox"))}) {
            QCOMPARE(int(v.size()), embedder.dimensions());
            float norm = 0;
            for (float x : v)
                norm += x * x;
            QVERIFY(qAbs(norm - 1.0f) < 1e-4f);
        }
    }

    // Meaning without a shared word keeps a shot over the search's cut of
    // 0.05; an unrelated subject falls under it, whatever screen words the two
    // share.
    void meaningDecidesTheCut_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("related");
        QTest::newRow("synonym") << QStringLiteral("puppy") << QStringLiteral("A dog asleep in its basket.") << true;
        QTest::newRow("two words") << QStringLiteral("doctor appointment")
                                   << QStringLiteral("A reminder from the clinic to see the physician.") << true;
        QTest::newRow("two steps away") << QStringLiteral("electricity bill payment due")
                                        << QStringLiteral("An invoice from the power company.") << true;
        QTest::newRow("unrelated subject") << QStringLiteral("movie")
                                           << QStringLiteral("A terminal window with a failing build.") << false;
        QTest::newRow("screen words shared") << QStringLiteral("online shop page")
                                             << QStringLiteral("A web page showing a chess match.") << false;
        QTest::newRow("cat and pasta") << QStringLiteral("my cat on the sofa")
                                       << QStringLiteral("A recipe for tomato pasta.") << false;
    }
    void meaningDecidesTheCut()
    {
        QFETCH(QString, query);
        QFETCH(QString, description);
        QFETCH(bool, related);
        // Scored without tags so only the description decides. Both branches are strict, so a
        // similarity of exactly 0.05 fails either kind of row.
        const float similarity = score(query, description);
        if (related)
            QVERIFY2(similarity > 0.05f, qPrintable(QString::number(similarity)));
        else
            QVERIFY2(similarity < 0.05f, qPrintable(QString::number(similarity)));
    }

    // A one-word search meets a shot through its tags as well as through its
    // description.
    void tagsCountForOneWordSearches()
    {
        const QString description = QStringLiteral("A web hosting company's statement with line items and the amount due.");
        // The same description is scored with and without tags; adding the tags must raise the
        // similarity to the query.
        QVERIFY(score(QStringLiteral("receipt"), description, {QStringLiteral("invoice"), QStringLiteral("billing")})
                > score(QStringLiteral("receipt"), description));
    }

    // Letters that make no English word have no meaning to compare, however
    // the encoder would place them; a query with one real word does.
    void queriesWithoutWordsHaveNoMeaning_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("meaning");
        QTest::newRow("consonants") << QStringLiteral("zqxvw") << false;
        QTest::newRow("made-up word") << QStringLiteral("wobblegronk") << false;
        QTest::newRow("number") << QStringLiteral("4711") << false;
        QTest::newRow("punctuation") << QStringLiteral("?!") << false;
        QTest::newRow("with a word") << QStringLiteral("zqxvw invoice") << true;
        QTest::newRow("capitals") << QStringLiteral("Invoice") << true;
    }
    void queriesWithoutWordsHaveNoMeaning()
    {
        QFETCH(QString, query);
        QFETCH(bool, meaning);
        // A query without meaning embeds to an empty vector, so non-emptiness must equal the row's
        // expectation. The "capitals" row shows a capitalised word still counts.
        QCOMPARE(!m_embedder->embedQuery(query).empty(), meaning);
    }

    // A model file set-up did not finish, or of another format, is refused
    // whole: the embedder then makes hashed vectors under their own id rather
    // than meaning read from the wrong bytes.
    void unreadableModelFallsBackToHashedWords_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("another format") << QStringLiteral("version");
        QTest::newRow("cut short") << QStringLiteral("truncated");
    }
    void unreadableModelFallsBackToHashedWords()
    {
        QFETCH(QString, damage);
        // "missing" writes nothing, so path names a file that does not exist in the fresh
        // temporary directory.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sentence-encoder.bin"));
        if (damage != u"missing") {
            QFile source(m_model);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QByteArray bytes = source.readAll();
            // "version" adds one to the byte at offset 4, and "truncated" drops the last 1000
            // bytes. Either way, the rest of the file is a copy of the real model.
            if (damage == u"version")
                bytes[4] = char(bytes[4] + 1);
            else
                bytes.chop(1000);
            QFile copy(path);
            QVERIFY(copy.open(QIODevice::WriteOnly));
            copy.write(bytes);
        }
        // Built from the damaged path alone, unlike the shared embedder, which also gets the word
        // list.
        const SentenceEmbedder embedder(path);
        QVERIFY(!embedder.hasEncoder());
        // The fallback reports its own id, so vectors stored by the real encoder are told apart
        // from hashed ones.
        QVERIFY(embedder.id() != m_embedder->id());
        QCOMPARE(int(embedder.embedQuery(QStringLiteral("hello world")).size()), SentenceEmbedder::hashedDimensions);
        // With no tags, hashing the description and OCR text separately gives the same vector as
        // hashing their joined text as a query.
        QCOMPARE(embedder.embedScreenshot(QStringLiteral("hello"), QStringLiteral("world"), {}),
                 embedder.embedQuery(QStringLiteral("hello world")));
    }

    // Meaning search filters: for each query its related shots stay and rank
    // first, and at least four in five of the unrelated ones fall under the
    // cut, through the library's own ranking. A nonsense word finds nothing.
    // A row with a reason is a known miss of the embedding.
    void searchKeepsRelatedAndDropsUnrelated_data()
    {
        addSearchColumns();
        // Related lists name shot ids from library(); the third column is empty unless the row is
        // a known miss.
        QTest::newRow("receipt") << QStringLiteral("receipt") << QStringList{"invoice", "order", "cafe-receipt"}
                                 << QString();
        QTest::newRow("weather forecast") << QStringLiteral("weather forecast") << QStringList{"weather"} << QString();
        QTest::newRow("travel plans") << QStringLiteral("travel plans") << QStringList{"boarding-pass", "hotel"}
                                      << QString();
        QTest::newRow("programming") << QStringLiteral("programming") << QStringList{"python", "build-error"}
                                     << QString();
        QTest::newRow("dinner ideas") << QStringLiteral("dinner ideas") << QStringList{"recipe"}
                                      << QString();
        QTest::newRow("jogging workout") << QStringLiteral("jogging workout") << QStringList{"run"} << QString();
        QTest::newRow("song") << QStringLiteral("song") << QStringList{"music"}
                              << QString();
        QTest::newRow("film night") << QStringLiteral("film night") << QStringList{"cinema"} << QString();
        QTest::newRow("package delivery") << QStringLiteral("package delivery") << QStringList{"parcel"} << QString();
        QTest::newRow("password") << QStringLiteral("password") << QStringList{"sign-in"} << QString();
        QTest::newRow("monthly revenue report")
            << QStringLiteral("monthly revenue report") << QStringList{"analytics"}
            << QStringLiteral("the encoder puts revenue with budgets, shares and prices before visitor "
                              "figures: the analytics shot is dropped and four money shots are kept");
        // The bound in checkSearch lets a nonsense query keep at most 7 shots.
        QTest::newRow("nonsense") << QStringLiteral("blorptangle") << QStringList{} << QString();
    }
    // Runs checkSearch on the current data row, as do the other two search slots.
    void searchKeepsRelatedAndDropsUnrelated() { checkSearch(); }

    // The same measure on queries written before the present embedder. Its
    // two numbers (the offset and the weight of tags) were chosen over all
    // three tables; nothing else in it was fitted to them.
    void heldOutSearches_data()
    {
        addSearchColumns();
        QTest::newRow("flight") << QStringLiteral("flight") << QStringList{"boarding-pass"} << QString();
        QTest::newRow("bank account") << QStringLiteral("bank account") << QStringList{"transfer"} << QString();
        QTest::newRow("doctor") << QStringLiteral("doctor") << QStringList{"clinic"} << QString();
        QTest::newRow("software bug") << QStringLiteral("software bug") << QStringList{"build-error"}
                                      << QString();
        QTest::newRow("groceries budget") << QStringLiteral("groceries budget") << QStringList{"budget"} << QString();
        QTest::newRow("holiday trip") << QStringLiteral("holiday trip") << QStringList{"boarding-pass", "hotel"}
                                      << QString();
        QTest::newRow("login credentials") << QStringLiteral("login credentials") << QStringList{"sign-in"} << QString();
        QTest::newRow("video conference") << QStringLiteral("video conference") << QStringList{"video-call"} << QString();
        QTest::newRow("flat for rent") << QStringLiteral("flat for rent") << QStringList{"apartment"}
                                       << QStringLiteral("the lexical score counts \"for\" inside transfer, forecast and forgot, "
                                                         "which keeps ten shots");
        QTest::newRow("coffee") << QStringLiteral("coffee") << QStringList{"cafe-receipt"} << QString();
        QTest::newRow("online shopping") << QStringLiteral("online shopping") << QStringList{"order"} << QString();
        QTest::newRow("nonsense") << QStringLiteral("xqzvorpil") << QStringList{} << QString();
    }
    void heldOutSearches() { checkSearch(); }

    // A third set, written after the two above, on the same terms.
    void freshSearches_data()
    {
        addSearchColumns();
        QTest::newRow("airport") << QStringLiteral("airport") << QStringList{"boarding-pass"}
            << QString();
        QTest::newRow("stock market") << QStringLiteral("stock market") << QStringList{"stocks"} << QString();
        QTest::newRow("rainy day") << QStringLiteral("rainy day") << QStringList{"weather"} << QString();
        QTest::newRow("physician visit") << QStringLiteral("physician visit") << QStringList{"clinic"}
            << QString();
        QTest::newRow("house hunting") << QStringLiteral("house hunting") << QStringList{"apartment"}
            << QStringLiteral("the encoder ranks the household budget just above the apartment listing");
        QTest::newRow("web traffic statistics")
            << QStringLiteral("web traffic statistics") << QStringList{"analytics"} << QString();
        QTest::newRow("error message") << QStringLiteral("error message") << QStringList{"save-error", "build-error"}
                                       << QString();
        QTest::newRow("wireless internet") << QStringLiteral("wireless internet") << QStringList{"wifi"} << QString();
        QTest::newRow("election") << QStringLiteral("election") << QStringList{"news"} << QString();
        QTest::newRow("songs playlist") << QStringLiteral("songs playlist") << QStringList{"music"}
            << QStringLiteral("the encoder puts a playlist near lists of settings: the settings panel "
                              "ranks just above the music player");
        QTest::newRow("highway driving") << QStringLiteral("highway driving") << QStringList{"map"} << QString();
        QTest::newRow("car racing game") << QStringLiteral("car racing game") << QStringList{"race-game"} << QString();
        QTest::newRow("email messages") << QStringLiteral("email messages") << QStringList{"inbox"} << QString();
        QTest::newRow("board game") << QStringLiteral("board game") << QStringList{"chess"} << QString();
        QTest::newRow("dog") << QStringLiteral("dog") << QStringList{"pets"}
            << QString();
        QTest::newRow("radio interview") << QStringLiteral("radio interview") << QStringList{"podcast"} << QString();
        QTest::newRow("nonsense") << QStringLiteral("plimbrudge") << QStringList{} << QString();
    }
    void freshSearches() { checkSearch(); }

    // The mean of the reference texts is read from the file set-up made
    // beside the model, and only while that file fits the model and the
    // list: one made for another is passed over and the mean worked out
    // again, giving the vectors the set-up's file gives.
    void referenceMeanIsKeptBesideTheModel()
    {
        // The file named by fileFor must already exist beside the shared model, or the
        // m_meanWorkedOut check below would have nothing to confirm.
        QVERIFY2(QFileInfo::exists(SentenceReferenceMean::fileFor(m_model)),
                 "no reference mean beside the sentence encoder: run ./dev build to set it up");
        const QStringList probes{QStringLiteral("weekly grocery list"), QStringLiteral("error in the build")};
        // Compares each probe's query vector from the given embedder with the shared one's,
        // component by component within 1e-5. A size mismatch counts as different.
        auto sameVectors = [&](const SentenceEmbedder &embedder) {
            for (const QString &text : probes) {
                const auto a = embedder.embedQuery(text);
                const auto b = m_embedder->embedQuery(text);
                if (a.size() != b.size())
                    return false;
                for (size_t i = 0; i < a.size(); ++i) {
                    if (qAbs(a[i] - b[i]) > 1e-5f)
                        return false;
                }
            }
            return true;
        };
        // The shared embedder took its mean from the file rather than computing it.
        QVERIFY(!m_meanWorkedOut);

        QTemporaryDir dir;
        const QString model = dir.filePath(QStringLiteral("sentence-encoder.bin"));
        // Links the real model into the temporary directory, so fileFor(model) points there and
        // the writes below never touch the real mean file.
        QVERIFY(QFile::link(m_model, model));
        const QString kept = SentenceReferenceMean::fileFor(model);
        QFile resource(QStringLiteral(":/brisolt/analysis/sentence-reference.txt"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        const QByteArray list = resource.readAll();
        const SentenceEncoder encoder(model);
        // An all-zero vector of the encoder's size, written as a mean that differs from the real
        // one.
        const std::vector<float> nothing(SentenceEncoder::dimensions, 0.0f);

        // Kept for this model and list: used as it is, even a mean of nothing.
        QVERIFY(SentenceReferenceMean::write(kept, encoder, list, nothing));
        QVERIFY(!sameVectors(SentenceEmbedder(model)));

        // Made from another list: passed over.
        QVERIFY(SentenceReferenceMean::write(kept, encoder, list + "\nA new line of reference text.\n", nothing));
        {
            test::RecordingLogSink log;
            QVERIFY(sameVectors(SentenceEmbedder(model)));
            QCOMPARE(log.count("reference mean beside the sentence encoder is made from another reference list"), 1);
        }

        // Made for another model: its probe vector differs.
        QVERIFY(SentenceReferenceMean::write(kept, encoder, list, nothing));
        // Rewritten in place at the same length: the file is read whole, one byte is changed, and
        // all bytes are written back from offset 0.
        QFile file(kept);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // XOR with 0x40 flips a single bit, changing the stored probe vector while leaving the
        // rest of the file intact.
        bytes[44 + 2] = char(bytes[44 + 2] ^ 0x40); // the first component of the probe's vector
        QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        file.close();
        {
            test::RecordingLogSink log;
            // The altered probe no longer matches what the model gives, so the file is rejected
            // and the mean is computed again.
            QVERIFY(sameVectors(SentenceEmbedder(model)));
            QCOMPARE(log.count("reference mean beside the sentence encoder is made for another model"), 1);
        }
    }

    void reEmbedsOnlyVectorsOfAnotherEmbedder()
    {
        const SentenceEmbedder &current = *m_embedder;
        // Built from an empty path; its id differs from the current embedder's, which makes record
        // A stale.
        const SentenceEmbedder old{QString()};
        const QStringList tags{QStringLiteral("login"), QStringLiteral("form")};
        const EmbeddedRecord stale{"A", "A login form", "Sign in", tags,
                                   embeddingData(old.embedScreenshot("A login form", "Sign in", tags)), old.id()};
        const EmbeddedRecord fresh{"B", "x", "", {}, embeddingData(current.embedScreenshot("x", "", {})), current.id()};
        // C has neither a vector nor an id and D has a vector but no id. Only D is expected back,
        // so a record is re-embedded when it has data and its id differs from the current one.
        const EmbeddedRecord unanalysed{"C", "", "", {}, QByteArray(), QString()};
        const EmbeddedRecord legacy{"D", "A login form", "Sign in", tags, QByteArray(16, '\1'), QString()};
        // Only returned records need writing back: A and D in input order, B is already current
        // and C is skipped.
        const auto out = reEmbedStale({stale, fresh, unanalysed, legacy}, current);
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0].id, QStringLiteral("A"));
        QCOMPARE(out[0].embedderId, current.id());
        // The new vector is the current embedder's embedding of the record's own description, OCR
        // text and tags.
        QCOMPARE(embeddingFromData(out[0].embeddingData), current.embedScreenshot("A login form", "Sign in", tags));
        QCOMPARE(out[1].id, QStringLiteral("D"));
    }
};

QTEST_GUILESS_MAIN(TestSentenceEmbedder)
// clang-format on
#include "tst_SentenceEmbedder.moc"
