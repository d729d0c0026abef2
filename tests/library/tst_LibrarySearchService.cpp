#include "analysis/LibrarySearch.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "library/LibrarySearchService.h"
#include "platform/LibraryStore.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

#include "LibraryFixture.h"
#include "TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <random>

using namespace brisolt;

Q_DECLARE_METATYPE(brisolt::LibraryQuery::Places)

namespace {

// Query vectors by text; other texts cannot be embedded. Components are
// exact in half precision, so the index's matrix ranks as the floats do.
EmbeddingVector embedQuery(const QString &text)
{
    static const QHash<QString, EmbeddingVector> vectors{
        {"receipt", {1, 0, 0, 0}},           {"shopping bill", {1, 0.5f, 0, 0}}, {"sunny days", {0, 0, 0, 1}},
        {"order total", {0.5f, 0, 0.5f, 0}}, {"terminal", {0, -1, 0, 0}},
    };
    return vectors.value(text);
}

const QUuid capsuleA = QUuid::fromString(QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001"));
const QUuid folderA = QUuid::fromString(QStringLiteral("F1F1F1F1-0000-4000-8000-000000000003"));

struct Fixture : test::LibraryFixture {
    Screenshot *add(const QString &ocr, const QString &description, const QStringList &autoTags, const QList<float> &vector = {},
                    const QStringList &manualTags = {})
    {
        Screenshot *s = LibraryFixture::add({}, {}, {}, {}, ocr);
        s->setAiDescription(description);
        s->setAutoTags(autoTags);
        s->setManualTags(manualTags);
        s->setEmbedding(vector);
        return s;
    }

    // A varied library: tags in other cases, a manual tag, a row without a
    // vector and one with a vector of another length, text that only matches
    // across the join of two fields, and characters that mean something to
    // LIKE and to the trigram query syntax.
    void fill()
    {
        add("Order total 42.00 paid by card", "A purchase receipt", {"receipt", "shopping"}, {1, 0, 0, 0})->setCapsuleID(capsuleA);
        add("make: *** [all] error 2", "terminal build output", {"terminal"}, {0, 1, 0, 0});
        auto *invoice = add("Invoice #2231 due in 30 days", "An invoice from a supplier", {"Invoice"}, {0.5f, 0.5f, 0, 0}, {"Receipt"});
        invoice->setCapsuleID(capsuleA);
        invoice->setGroupName(QStringLiteral("Work"));
        add("Café crème 3,50 €", "", {});
        add("100% off_sale \"quoted\" today", "promo banner", {"sale"}, {0, 0, 1, 0})->setFolderID(folderA);
        add("weather sunny and warm", "forecast for the week", {"weather"}, {0, 0, 0, 1});
        add("receipt receipt", "two receipts", {}, {1, 0, 0});
        add("ends with foo", "bar starts the description", {}, {0, 0, 0.5f, 0.5f});
        QVERIFY(context().save());
    }

    // What the reference ranking returns for the rows `filter` keeps, newest first.
    QList<QUuid> expected(const QString &text, const std::function<bool(Screenshot *)> &keep = {})
    {
        auto rows = context().fetch<Screenshot>(FetchDescriptor().sortedBy(SortDescriptor::reverse(QStringLiteral("capturedAt"))));
        QList<Screenshot *> kept;
        QList<LibrarySearch::Candidate> candidates;
        for (Screenshot *s : *rows) {
            if (keep && !keep(s))
                continue;
            kept.append(s);
            candidates.append({uuidString(s->id()), s->ocrText(), s->aiDescription(), s->autoTags(), s->manualTags(), s->embeddingData()});
        }
        LibrarySearch search(&embedQuery);
        QList<QUuid> ids;
        for (qsizetype i : search.rank(candidates, text))
            ids.append(kept[i]->id());
        return ids;
    }
};

// Vectors of `dimensions` normal components drawn from the text: unrelated
// texts land near cosine 0, on both sides of the cut.
EmbeddingVector randomVector(const QString &text, int dimensions)
{
    std::mt19937 generator(qHash(text));
    std::normal_distribution<float> normal;
    EmbeddingVector vector(size_t(dimensions), 0.0f);
    for (float &component : vector)
        component = normal(generator);
    return vector;
}

const LibraryQuery::Places bothExist{{capsuleA}, {folderA}};

QList<QUuid> await(LibrarySearchService &service, const QString &text, const SidebarSelection &filter,
                   const LibraryQuery::Places &existing = bothExist)
{
    const auto ids = QCoro::waitFor(service.ranked(text, filter, existing));
    return ids.value_or(QList<QUuid>{QUuid()});
}

} // namespace

class TestLibrarySearchService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The index answers as the reference ranking does over the same rows.
    void ranksAsTheReference_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("word in text, description and tags") << "receipt";
        QTest::newRow("upper case") << "RECEIPT";
        QTest::newRow("meaning only") << "shopping bill";
        QTest::newRow("negative similarity") << "terminal";
        QTest::newRow("two words apart") << "order total";
        QTest::newRow("repeated word") << "receipt receipt";
        QTest::newRow("two letters") << "re";
        QTest::newRow("two letters in upper case") << "RE";
        QTest::newRow("one letter") << "w";
        QTest::newRow("two digits") << "42";
        QTest::newRow("two letters found nowhere") << "qj";
        QTest::newRow("two letters across the join of two fields") << "ob";
        QTest::newRow("a sign and a digit, a scan") << "#2";
        QTest::newRow("one letter beyond ASCII") << "é";
        QTest::newRow("word beyond ASCII") << "CRÈME";
        QTest::newRow("LIKE wildcards are literal") << "100% off_";
        QTest::newRow("quotes are literal") << "\"quoted\"";
        QTest::newRow("three characters with a space") << "o f";
        QTest::newRow("across two fields") << "foo bar";
        QTest::newRow("tag in another case and a manual tag") << "invoice";
        QTest::newRow("blank text keeps every row") << "  \t ";
        QTest::newRow("nonsense") << "zzqx";
    }

    void ranksAsTheReference()
    {
        QFETCH(QString, text);
        Fixture f;
        f.fill();
        LibrarySearchService service(f.store.filePath(), &f.context(), &embedQuery);
        const QList<QUuid> expected = f.expected(text);
        QCOMPARE(await(service, text, SidebarSelection::all()), expected);
        if (text == QLatin1String("zzqx"))
            QVERIFY(expected.isEmpty());
    }

    // Vectors as long as the program's are kept as bytes: the ranking is the
    // reference's up to that rounding, on a library large enough that the
    // vectors are compared on several threads, and at a length that does not
    // fill the processor's wide steps. Nothing is left named beside the library.
    void ranksLongVectorsWithinTheirRounding_data()
    {
        QTest::addColumn<int>("dimensions");
        QTest::addColumn<int>("rows");
        // Twice the rounding of a cosine, which shrinks with the square root of the length.
        QTest::addColumn<float>("tolerance");
        QTest::newRow("612 components, 7,000 rows") << 612 << 7000 << 2e-3f;
        QTest::newRow("37 components") << 37 << 400 << 1e-2f;
    }

    void ranksLongVectorsWithinTheirRounding()
    {
        QFETCH(int, dimensions);
        QFETCH(int, rows);
        QFETCH(float, tolerance);
        test::TestEnvironment env;
        const QString path = env.path(QStringLiteral("library.sqlite"));
        LibraryStore store(path, Library::schema());
        QVERIFY(store.open());
        const QStringList words{"alpha", "beta", "gamma", "delta", "omega"};
        {
            QSqlDatabase db = store.database();
            QVERIFY(db.transaction());
            QSqlQuery q(db), content(db);
            QVERIFY(q.prepare(QStringLiteral(R"(INSERT INTO "Screenshot" ("id", "fileURL", "capturedAt", "intentRaw", "autoTags",
                "manualTags") VALUES (?, ?, ?, 'keep', ?, '[]'))")));
            QVERIFY(content.prepare(QStringLiteral(R"(INSERT INTO "ScreenshotContent" (pk, "ocrText", "aiDescription", "embeddingData")
                VALUES (?, ?, '', ?))")));
            for (int i = 0; i < rows; ++i) {
                const QString text = QStringLiteral("shot %1 %2").arg(i).arg(words[i % words.size()]);
                q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
                q.addBindValue(QStringLiteral("file:///%1.png").arg(i));
                q.addBindValue(double(i % 50)); // many equal times: ties keep the store's order
                q.addBindValue(QString::fromUtf8(QJsonDocument(QJsonArray{words[(i / 7) % words.size()]}).toJson(QJsonDocument::Compact)));
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
                content.addBindValue(q.lastInsertId());
                content.addBindValue(text);
                content.addBindValue(embeddingData(randomVector(text, dimensions)));
                QVERIFY2(content.exec(), qPrintable(content.lastError().text()));
            }
            QVERIFY(db.commit());
        }
        auto embed = [dimensions](const QString &text) { return randomVector(text, dimensions); };
        LibrarySearchService service(path, &store.mainContext(), embed);

        QHash<QUuid, float> reference;
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral(
            R"(SELECT "id", "ocrText", "autoTags", "embeddingData" FROM "Screenshot" JOIN "ScreenshotContent" USING (pk))")));
        QList<LibrarySearch::Candidate> candidates;
        while (q.next()) {
            QStringList tags;
            for (const QJsonValue &tag : QJsonDocument::fromJson(q.value(2).toByteArray()).array())
                tags.append(tag.toString());
            candidates.append({q.value(0).toString(), q.value(1).toString(), QString(), tags, {}, q.value(3).toByteArray()});
        }
        for (const QString text :
             {QStringLiteral("alpha"), QStringLiteral("shot 12"), QStringLiteral("beta omega"), QStringLiteral("zzqx")}) {
            const EmbeddingVector query = embed(text);
            for (const auto &c : std::as_const(candidates))
                reference.insert(QUuid::fromString(c.id),
                                 LibrarySearch::lexicalScore(c, text.toLower())
                                     + cosineSimilarity(query, embeddingFromData(c.embeddingData)));
            const QList<QUuid> ranked = await(service, text, SidebarSelection::all());
            QVERIFY(!ranked.contains(QUuid()));
            qsizetype nearTheCut = 0;
            for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
                if (std::abs(it.value() - 0.05f) < tolerance)
                    ++nearTheCut;
                else
                    QCOMPARE(ranked.contains(it.key()), it.value() > 0.05f);
            }
            QVERIFY2(nearTheCut < rows / 8, "the rounding is coarser than it should be");
            for (qsizetype i = 1; i < ranked.size(); ++i)
                QVERIFY2(reference[ranked[i - 1]] >= reference[ranked[i]] - tolerance, qPrintable(text));
        }
        const QStringList named = QDir(env.path(QString())).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &file : named)
            QVERIFY2(file.startsWith(QLatin1String("library.sqlite")), qPrintable(file));
    }

    void narrowsToTheSidebarSelection_data()
    {
        QTest::addColumn<SidebarSelection>("filter");
        QTest::addColumn<LibraryQuery::Places>("existing");
        QTest::addColumn<int>("kind"); // which rows the reference keeps
        QTest::newRow("inbox") << SidebarSelection::inbox() << bothExist << 0;
        // A shot filed under an id that no longer exists is unfiled.
        QTest::newRow("inbox, the capsule gone") << SidebarSelection::inbox() << LibraryQuery::Places{{}, {folderA}} << 5;
        QTest::newRow("inbox, the folder gone") << SidebarSelection::inbox() << LibraryQuery::Places{{capsuleA}, {}} << 6;
        QTest::newRow("capsule") << SidebarSelection::capsule(capsuleA) << bothExist << 1;
        QTest::newRow("group") << SidebarSelection::capsuleGroup(capsuleA, QStringLiteral("Work")) << bothExist << 2;
        QTest::newRow("group in another case") << SidebarSelection::capsuleGroup(capsuleA, QStringLiteral("work")) << bothExist << 3;
        QTest::newRow("folder") << SidebarSelection::folder(folderA) << bothExist << 4;
        QTest::newRow("settings") << SidebarSelection::settings() << bothExist << 3;
    }

    void narrowsToTheSidebarSelection()
    {
        QFETCH(SidebarSelection, filter);
        QFETCH(LibraryQuery::Places, existing);
        QFETCH(int, kind);
        Fixture f;
        f.fill();
        const std::function<bool(Screenshot *)> keeps[] = {
            [](Screenshot *s) { return !s->capsuleID() && !s->folderID(); },
            [](Screenshot *s) { return s->capsuleID() == capsuleA; },
            [](Screenshot *s) { return s->capsuleID() == capsuleA && s->groupName() == QStringLiteral("Work"); },
            [](Screenshot *) { return false; },
            [](Screenshot *s) { return s->folderID() == folderA; },
            [](Screenshot *s) { return !s->folderID(); },
            [](Screenshot *s) { return !s->capsuleID(); },
        };
        LibrarySearchService service(f.store.filePath(), &f.context(), &embedQuery);
        for (const QString text : {QStringLiteral("receipt"), QStringLiteral("sale"), QString()})
            QCOMPARE(await(service, text, filter, existing), f.expected(text, keeps[kind]));
    }

    // Saves after the index was built show in the next search: the trigger-kept
    // text index and the in-memory rows both follow inserts, edits and deletes.
    void followsSaves()
    {
        Fixture f;
        f.fill();
        LibrarySearchService service(f.store.filePath(), &f.context(), &embedQuery);
        QCOMPARE(await(service, "receipt", SidebarSelection::all()), f.expected("receipt"));

        Screenshot *added = f.add("new receipt from the bakery", "", {"bakery"}, {1, 0, 0, 0});
        auto rows = f.context().fetch<Screenshot>();
        Screenshot *weather = nullptr;
        Screenshot *invoice = nullptr;
        for (Screenshot *s : *rows) {
            if (s->ocrText().startsWith("weather"))
                weather = s;
            if (s->ocrText().startsWith("Invoice"))
                invoice = s;
        }
        weather->setManualTags({"Receipt"});
        weather->setEmbedding({0.5f, 0, 0, 0.5f});
        f.context().remove(invoice);
        QVERIFY(f.context().save());

        for (const QString text : {QStringLiteral("receipt"), QStringLiteral("bakery"), QStringLiteral("invoice"), QStringLiteral("ba"),
                                   QStringLiteral("iv"), QStringLiteral("pt")})
            QCOMPARE(await(service, text, SidebarSelection::all()), f.expected(text));
        QVERIFY(await(service, "receipt", SidebarSelection::all()).contains(added->id()));
        QVERIFY(!await(service, "receipt", SidebarSelection::all()).contains(invoice->id()));
    }

    // Saves that take the library past the size the index was built for, and
    // deletes that free rows for new ones, keep every kind of lookup exact.
    void followsSavesPastItsFirstSize()
    {
        Fixture f;
        f.fill();
        LibrarySearchService service(f.store.filePath(), &f.context(), &embedQuery);
        QCOMPARE(await(service, "receipt", SidebarSelection::all()), f.expected("receipt"));

        QList<Screenshot *> added;
        for (int i = 0; i < 1500; ++i)
            added.append(f.add(QStringLiteral("note %1 %2").arg(i).arg(i % 3 ? "plain" : "receipt zq"), "", {}, {0, 0, 1, 0}));
        QVERIFY(f.context().save());
        for (int i = 0; i < added.size(); i += 2)
            f.context().remove(added[i]);
        QVERIFY(f.context().save());
        for (int i = 0; i < 40; ++i)
            f.add(QStringLiteral("later %1 zq").arg(i), "", {}, {1, 0, 0, 0});
        QVERIFY(f.context().save());

        for (const QString &text :
             {QStringLiteral("zq"), QStringLiteral("q"), QStringLiteral("receipt"), QStringLiteral("later 3"), QStringLiteral("plain")})
            QCOMPARE(await(service, text, SidebarSelection::all()), f.expected(text));
    }

    void aNewerSearchCancelsTheOlder()
    {
        Fixture f;
        f.fill();
        LibrarySearchService service(f.store.filePath(), &f.context(), &embedQuery);
        QSignalSpy finished(&service, &LibrarySearchService::finished);
        QSignalSpy superseded(&service, &LibrarySearchService::superseded);
        const quint64 first = service.search("rec", SidebarSelection::all(), bothExist);
        const quint64 second = service.search("receipt", SidebarSelection::all(), bothExist);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<quint64>(), second);
        QCOMPARE(finished.at(0).at(1).value<QList<QUuid>>(), f.expected("receipt"));
        QTRY_COMPARE(superseded.size(), 1);
        QCOMPARE(superseded.at(0).at(0).value<quint64>(), first);

        // An awaited search that is replaced resolves with nothing.
        auto replaced = service.ranked("weather", SidebarSelection::all(), bothExist);
        service.cancel();
        QVERIFY(!QCoro::waitFor(std::move(replaced)).has_value());
    }

    // The grid asks the service and shows its answer when it arrives; a later
    // save re-asks, and the search report counts the grid's answer.
    void theGridShowsTheServiceAnswer()
    {
        test::LibraryFixture f;
        f.embedder = &embedQuery;
        test::ManualTimer *timer = nullptr;
        auto grid = f.grid(&timer);
        auto *bill = f.add({}, {}, {}, {}, QStringLiteral("bill from the bakery"));
        bill->setEmbedding({1, 0, 0, 0});
        f.add({}, {}, {}, {}, QStringLiteral("terminal output"));
        f.save();
        QTRY_COMPARE(grid->mainContent(), LibraryViewModel::MainContent::Grid); // the saved shots are shown

        grid->search()->setText(QStringLiteral("receipt"));
        QTRY_COMPARE(grid->visibleIDs(), QList<QUuid>{bill->id()});
        QCOMPARE(grid->mainContent(), LibraryViewModel::MainContent::Grid);

        auto *later = f.add({}, {}, {}, {}, QStringLiteral("receipt of the day"));
        f.save();
        QTRY_COMPARE(grid->visibleIDs(), (QList<QUuid>{later->id(), bill->id()}));

        QVERIFY(timer->fire());
        QCOMPARE(f.telemetry.searches.size(), 1);
        QCOMPARE(f.telemetry.searches.first().first, qsizetype(2));
    }

    // The scope moves on before the keystroke's search was answered: the
    // report still counts what was searched, off the GUI thread and without
    // taking the grid's own answer away.
    void aReportKeepsItsScopeWhenTheScopeMovesOn()
    {
        test::LibraryFixture f;
        f.definePlaces();
        f.add(test::capsuleA, {}, {}, {}, QStringLiteral("receipt from the bakery"));
        f.add(test::capsuleB, {}, {}, {}, QStringLiteral("receipt for the train"));
        f.add(test::capsuleB, {}, {}, {}, QStringLiteral("receipt of the day"));
        f.add(test::capsuleA, {}, {}, {}, QStringLiteral("terminal output"));
        f.save();
        f.embedder = &embedQuery;
        test::ManualTimer *timer = nullptr;
        auto grid = f.grid(&timer);
        grid->setSelection(SidebarSelection::capsule(test::capsuleA));
        QTRY_COMPARE(int(grid->mainContent()), int(LibraryViewModel::MainContent::Grid));

        grid->search()->setText(QStringLiteral("receipt"));
        grid->search()->setScope(SearchScope::All);
        QVERIFY(timer->fire());
        QTRY_COMPARE(f.telemetry.searches.size(), 1);
        QCOMPARE(f.telemetry.searches.first().first, qsizetype(1));
        QCOMPARE(f.telemetry.searches.first().second, SearchScope::Section);
        QTRY_COMPARE(grid->filteredCount(), 3);
        QTRY_COMPARE(grid->visibleIDs().size(), 3);
    }

    // The first key after a pause is searched at once; keystrokes that
    // follow it quickly are one search, of the text typed when the keys
    // stop. The grid reads its lists after every keystroke, as its view does.
    void typingIsSearchedOnceItSettles()
    {
        // Outlive the fixture's service, whose thread calls the embedder.
        QMutex mutex;
        QStringList encoded;
        auto seen = [&] {
            QMutexLocker lock(&mutex);
            return encoded;
        };
        test::LibraryFixture f;
        f.embedder = [&](const QString &text) {
            QMutexLocker lock(&mutex);
            encoded.append(text);
            // Every text has a meaning here, so the index never asks for one of its own.
            return EmbeddingVector{0, 0, 0, 1};
        };
        auto grid = f.grid();
        auto *bill = f.add({}, {}, {}, {}, QStringLiteral("receipt from the bakery"));
        auto *hours = f.add({}, {}, {}, {}, QStringLiteral("bakery opening hours"));
        f.save();
        LibrarySearchService &service = f.searchService();

        for (const char *typed : {"r", "re", "rec", "rece", "recei", "receip", "receipt"}) {
            grid->search()->setText(QString::fromLatin1(typed));
            grid->visibleIDs();
            grid->filteredCount();
        }
        QTRY_COMPARE(grid->visibleIDs(), QList<QUuid>{bill->id()});
        service.waitForIdle();
        QCOMPARE(seen(), (QStringList{"r", "receipt"}));

        // Typed again after a pause: that text is searched in its turn.
        grid->search()->setText(QStringLiteral("bakery"));
        QTRY_COMPARE(grid->visibleIDs(), (QList<QUuid>{hours->id(), bill->id()}));
        service.waitForIdle();
        QCOMPARE(seen(), (QStringList{"r", "receipt", "bakery"}));
    }

    // A library written before the text index existed is searchable after the upgrade.
    void anOlderLibraryIsIndexedOnUpgrade()
    {
        test::TestEnvironment env;
        const QString path = env.path(QStringLiteral("library.sqlite"));
        {
            StoreSchema older = Library::schema();
            older.migrations.resize(2);
            LibraryStore store(path, older);
            QVERIFY(store.open());
            QSqlQuery q(store.database());
            QVERIFY(q.exec(QStringLiteral(R"(INSERT INTO "Screenshot" ("id", "fileURL", "capturedAt", "ocrText", "aiDescription",
                "embeddingData", "intentRaw", "autoTags", "manualTags")
                VALUES ('00000000-0000-4000-8000-000000000001', 'file:///a.png', 1, 'Total paid', 'a receipt', x'', 'keep', '["Shop"]', '[]'),
                       ('00000000-0000-4000-8000-000000000002', 'file:///b.png', 2, 'build failed', 'terminal', x'', 'keep', '[]', '["Keep me"]'))")));
        }
        LibraryStore store(path, Library::schema());
        QVERIFY(store.open());
        QCOMPARE(store.schemaVersion(), Library::schema().migrations.size());
        LibrarySearchService service(path, &store.mainContext(), &embedQuery);
        const QUuid first = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
        const QUuid second = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000002"));
        QCOMPARE(await(service, "receipt", SidebarSelection::all()), QList<QUuid>{first});
        QCOMPARE(await(service, "shop", SidebarSelection::all()), QList<QUuid>{first});
        QCOMPARE(await(service, "keep me", SidebarSelection::all()), QList<QUuid>{second});
        QCOMPARE(await(service, "", SidebarSelection::all()), (QList<QUuid>{second, first}));
        auto rows = store.mainContext().fetch<Screenshot>();
        QCOMPARE(rows->size(), 2);
        QCOMPARE(rows->first()->embedderId(), QString());
    }

    // A delete leaves its text in the trigram index for the upkeep to take
    // out later: until then the text finds nothing, and a new row given the
    // deleted row's key (SQLite reuses the highest) is saved and found by
    // its own text only. Also for a library made before deletes were
    // deferred.
    void deletedTextLeavesTheSearchAndItsKeyCanBeReused()
    {
        test::TestEnvironment env;
        const QString path = env.path(QStringLiteral("library.sqlite"));
        const auto insert = [](QSqlDatabase db, int n, const QString &text) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral(R"(INSERT INTO "Screenshot" ("id", "fileURL", "capturedAt", "ocrText", "aiDescription",
                "embeddingData", "intentRaw") VALUES (?, ?, ?, ?, '', x'', 'keep'))"));
            q.addBindValue(QStringLiteral("00000000-0000-4000-8000-00000000000%1").arg(n));
            q.addBindValue(QStringLiteral("file:///%1.png").arg(n));
            q.addBindValue(n);
            q.addBindValue(text);
            return q.exec() || (qWarning() << q.lastError().text(), false);
        };
        {
            StoreSchema older = Library::schema();
            older.migrations.resize(6);
            LibraryStore store(path, older);
            QVERIFY(store.open());
            QVERIFY(insert(store.database(), 1, QStringLiteral("kept invoice")));
            QVERIFY(insert(store.database(), 2, QStringLiteral("old receipt")));
        }
        LibraryStore store(path, Library::schema());
        QVERIFY(store.open());
        ModelContext &context = store.mainContext();
        const auto indexed = [&] {
            QSqlQuery q(store.database());
            q.exec(QStringLiteral(R"(SELECT rowid FROM "ScreenshotSearch" ORDER BY rowid)"));
            QList<qint64> keys;
            while (q.next())
                keys.append(q.value(0).toLongLong());
            return keys;
        };
        LibrarySearchService service(path, &context, &embedQuery);
        const QUuid first = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
        QCOMPARE(await(service, "receipt", SidebarSelection::all()),
                 QList<QUuid>{QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000002"))});

        // Deleted through the context, as the program deletes one shot.
        Screenshot *gone = context.find<Screenshot>(QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000002")));
        QVERIFY(gone);
        const qint64 goneKey = gone->persistentId();
        context.remove(gone);
        QVERIFY(context.save());
        QCOMPARE(indexed(), (QList<qint64>{1, goneKey})); // left for the upkeep
        QCOMPARE(await(service, "receipt", SidebarSelection::all()), QList<QUuid>());

        // The next row takes the deleted row's key and its own text.
        auto *next = new Screenshot(QUrl(QStringLiteral("file:///3.png")), Date{3});
        next->setOcrText(QStringLiteral("new ticket"));
        QVERIFY(context.insert(next));
        QVERIFY(context.save());
        QCOMPARE(next->persistentId(), goneKey);
        QCOMPARE(indexed(), (QList<qint64>{1, goneKey}));
        QCOMPARE(await(service, "ticket", SidebarSelection::all()), QList<QUuid>{next->id()});
        QCOMPARE(await(service, "receipt", SidebarSelection::all()), QList<QUuid>());

        // Deleted again, and the upkeep takes the text out.
        QVERIFY(QSqlQuery(store.database()).exec(QStringLiteral(R"(DELETE FROM "Screenshot" WHERE pk = %1)").arg(goneKey)));
        QCOMPARE(indexed(), (QList<qint64>{1, goneKey}));
        const ModelContext::KeyedResult tidied = QCoro::waitFor(context.repeatInRounds(Library::searchUpkeep()));
        QVERIFY2(tidied.ok, qPrintable(tidied.error));
        QCOMPARE(tidied.written, 1);
        QCOMPARE(indexed(), QList<qint64>{1});
        QCOMPARE(await(service, "invoice", SidebarSelection::all()), QList<QUuid>{first});
    }
};

QTEST_GUILESS_MAIN(TestLibrarySearchService)
#include "tst_LibrarySearchService.moc"
