/*
 * Checks that a search by meaning finds screenshots whose stored text shares no word with the
 * query. initTestCase embeds three shots with the standard route steps, from each shot's
 * description, OCR text and tags, and saves them. Each data row then asks the shared search
 * service for ranked ids across the whole library. found() maps those ids back to names for
 * comparison, so initTestCase must fill m_ids before any row runs.
 */
#include "analysis/Embeddings.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "capture/RouteSteps.h"
#include "library/LibrarySearchService.h"
#include "library/SidebarSelection.h"

#include "TestEnvironment.h"

#include <QCoroTask>
#include <QtTest>

using namespace brisolt;

// A route stores one kind of vector and a search asks with another; the two
// meet only as the program wires them. Shots are embedded by the program's own
// route steps and searched through the program's own search service.
class TestMeaningSearchWiring : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    // Maps each test shot's name to its id; found() reads it backwards through key().
    QHash<QString, QUuid> m_ids;

    QStringList found(const QString &text)
    {
        // waitFor blocks until the coroutine finishes. A result without a value becomes an empty
        // list, so a failed search reads as no hits.
        const auto ranked = QCoro::waitFor(LibrarySearchService::shared().ranked(text, SidebarSelection::all(), {}));
        QStringList names;
        for (const QUuid &id : ranked.value_or(QList<QUuid>{}))
            names.append(m_ids.key(id));
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const RouteSteps steps = RouteSteps::standard(PreferencesService::shared());
        ModelContext &context = Library::context();
        auto add = [&](const QString &name, const QString &description, const QString &ocr, const QStringList &tags) {
            auto *s = new Screenshot(QUrl::fromLocalFile(env.writeFile(name + ".png", "png")), Date::now());
            s->setAiDescription(description);
            s->setOcrText(ocr);
            s->setAutoTags(tags);
            // The same steps object gives both the vector and its embedder id, so the two always
            // match.
            s->setEmbeddingData(embeddingData(steps.embed(description, ocr, tags)));
            s->setEmbedderId(steps.embedderId());
            context.insert(s);
            m_ids.insert(name, s->id());
        };
        add(QStringLiteral("invoice"), QStringLiteral("An invoice from a web hosting company with the amount due."),
            QStringLiteral("INVOICE #4821 Total due $129.00"), {QStringLiteral("invoice"), QStringLiteral("billing")});
        add(QStringLiteral("terminal"), QStringLiteral("A terminal window showing a failing compiler build."),
            QStringLiteral("make: *** [all] Error 1"), {QStringLiteral("terminal"), QStringLiteral("code")});
        add(QStringLiteral("recipe"), QStringLiteral("A recipe page for tomato pasta with its ingredients."),
            QStringLiteral("400 g spaghetti, garlic, basil"), {QStringLiteral("recipe"), QStringLiteral("cooking")});
        // The shots are saved before any search runs against the library.
        QVERIFY(context.save());
    }

    void searchFindsByMeaningOnly_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // No stored text holds these words.
        QTest::newRow("receipt") << QStringLiteral("receipt") << QStringList{"invoice"};
        QTest::newRow("dinner") << QStringLiteral("dinner ideas") << QStringList{"recipe"};
        QTest::newRow("programming") << QStringLiteral("programming") << QStringList{"terminal"};
        // No shot may come back for gibberish, not even the nearest one.
        QTest::newRow("nonsense") << QStringLiteral("zqxvw") << QStringList{};
    }
    void searchFindsByMeaningOnly()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // QStringList equality is ordered and counts entries, so each row passes only with exactly
        // its expected hits.
        QCOMPARE(found(query), expected);
    }
};

QTEST_MAIN(TestMeaningSearchWiring)
#include "tst_MeaningSearchWiring.moc"
