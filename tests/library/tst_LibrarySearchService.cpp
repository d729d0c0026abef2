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
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

using namespace brisolt;

namespace {

// Query vectors by text; other texts cannot be embedded. Components are
// exact in half precision, so the index's matrix ranks as the floats do.
EmbeddingVector embedQuery(const QString &text)
{
    static const QHash<QString, EmbeddingVector> vectors{
        {"receipt", {1, 0, 0, 0}},
        {"shopping bill", {1, 0.5f, 0, 0}},
        {"sunny days", {0, 0, 0, 1}},
        {"order total", {0.5f, 0, 0.5f, 0}},
        {"terminal", {0, -1, 0, 0}},
    };
    return vectors.value(text);
}

const QUuid capsuleA = QUuid::fromString(QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001"));
const QUuid folderA = QUuid::fromString(QStringLiteral("F1F1F1F1-0000-4000-8000-000000000003"));

struct Fixture : test::LibraryFixture {
    Screenshot *add(const QString &ocr, const QString &description, const QStringList &autoTags,
                    const QList<float> &vector = {}, const QStringList &manualTags = {})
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

QList<QUuid> await(LibrarySearchService &service, const QString &text, const SidebarSelection &filter)
{
    const auto ids = QCoro::waitFor(service.ranked(text, filter));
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

    void narrowsToTheSidebarSelection_data()
    {
        QTest::addColumn<SidebarSelection>("filter");
        QTest::addColumn<int>("kind"); // which rows the reference keeps
        QTest::newRow("inbox") << SidebarSelection::inbox() << 0;
        QTest::newRow("capsule") << SidebarSelection::capsule(capsuleA) << 1;
        QTest::newRow("group") << SidebarSelection::capsuleGroup(capsuleA, QStringLiteral("Work")) << 2;
        QTest::newRow("group in another case") << SidebarSelection::capsuleGroup(capsuleA, QStringLiteral("work")) << 3;
        QTest::newRow("folder") << SidebarSelection::folder(folderA) << 4;
        QTest::newRow("settings") << SidebarSelection::settings() << 3;
    }

    void narrowsToTheSidebarSelection()
    {
        QFETCH(SidebarSelection, filter);
        QFETCH(int, kind);
        Fixture f;
        f.fill();
        const std::function<bool(Screenshot *)> keeps[] = {
            [](Screenshot *s) { return !s->capsuleID() && !s->folderID(); },
            [](Screenshot *s) { return s->capsuleID() == capsuleA; },
            [](Screenshot *s) { return s->capsuleID() == capsuleA && s->groupName() == QStringLiteral("Work"); },
            [](Screenshot *) { return false; },
            [](Screenshot *s) { return s->folderID() == folderA; },
        };
        LibrarySearchService service(f.store.filePath(), &f.context(), &embedQuery);
        for (const QString text : {QStringLiteral("receipt"), QStringLiteral("sale"), QString()})
            QCOMPARE(await(service, text, filter), f.expected(text, keeps[kind]));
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

        for (const QString text : {QStringLiteral("receipt"), QStringLiteral("bakery"), QStringLiteral("invoice"),
                                   QStringLiteral("ba"), QStringLiteral("iv"), QStringLiteral("pt")})
            QCOMPARE(await(service, text, SidebarSelection::all()), f.expected(text));
        QVERIFY(await(service, "receipt", SidebarSelection::all()).contains(added->id()));
        QVERIFY(!await(service, "receipt", SidebarSelection::all()).contains(invoice->id()));
    }

    void aNewerSearchCancelsTheOlder()
    {
        Fixture f;
        f.fill();
        LibrarySearchService service(f.store.filePath(), &f.context(), &embedQuery);
        QSignalSpy finished(&service, &LibrarySearchService::finished);
        QSignalSpy superseded(&service, &LibrarySearchService::superseded);
        const quint64 first = service.search("rec", SidebarSelection::all());
        const quint64 second = service.search("receipt", SidebarSelection::all());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<quint64>(), second);
        QCOMPARE(finished.at(0).at(1).value<QList<QUuid>>(), f.expected("receipt"));
        QTRY_COMPARE(superseded.size(), 1);
        QCOMPARE(superseded.at(0).at(0).value<quint64>(), first);

        // An awaited search that is replaced resolves with nothing.
        auto replaced = service.ranked("weather", SidebarSelection::all());
        service.cancel();
        QVERIFY(!QCoro::waitFor(std::move(replaced)).has_value());
    }

    // The grid asks the service and shows its answer when it arrives; a later
    // save re-asks, and the search report counts the grid's answer.
    void theGridShowsTheServiceAnswer()
    {
        test::LibraryFixture f;
        test::ManualTimer *timer = nullptr;
        auto grid = f.grid(&timer);
        auto *bill = f.add({}, {}, {}, {}, QStringLiteral("bill from the bakery"));
        bill->setEmbedding({1, 0, 0, 0});
        f.add({}, {}, {}, {}, QStringLiteral("terminal output"));
        f.save();
        LibrarySearchService service(f.store.filePath(), &f.context(), &embedQuery);
        grid->useSearchService(&service);

        grid->setSearchText(QStringLiteral("receipt"));
        QTRY_COMPARE(grid->visibleIDs(), QList<QUuid>{bill->id()});
        QCOMPARE(grid->mainContent(), LibraryViewModel::MainContent::Grid);

        auto *later = f.add({}, {}, {}, {}, QStringLiteral("receipt of the day"));
        f.save();
        QTRY_COMPARE(grid->visibleIDs(), (QList<QUuid>{later->id(), bill->id()}));

        QVERIFY(timer->fire());
        QCOMPARE(f.telemetry.searches.size(), 1);
        QCOMPARE(f.telemetry.searches.first().first, qsizetype(2));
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
};

QTEST_GUILESS_MAIN(TestLibrarySearchService)
#include "tst_LibrarySearchService.moc"
