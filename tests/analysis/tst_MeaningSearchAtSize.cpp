/*
 * Builds a 300-shot library with bench::LibraryMaker in a temporary directory, reads its rows back
 * from SQLite into LibrarySearch candidates once for all tests, and then checks how a
 * default-constructed LibrarySearch ranks them. Subjects are told apart by a phrase in each shot's
 * stored description, which the helpers test for, count and print with a 1-based place. The checks
 * cover the order of subjects for a receipt query and that made-up words find nothing.
 */
#include "LibraryMaker.h"
#include "analysis/Embeddings.h"
#include "analysis/LibrarySearch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace brisolt;

// Search over a library as a long-used one holds it: 300 shots on a dozen
// subjects with screen-length recognised text, made by the benchmarks' own
// library maker with the program's embedder.
class TestMeaningSearchAtSize : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QList<LibrarySearch::Candidate> m_rows;

    static bool isSubject(const LibrarySearch::Candidate &c, const char *description)
    {
        // A shot belongs to a subject when its description contains the phrase, case and all.
        return c.aiDescription.contains(QLatin1String(description));
    }
    static qsizetype count(const QList<LibrarySearch::Candidate> &rows, const char *description)
    {
        return std::count_if(rows.begin(), rows.end(), [&](const auto &c) { return isSubject(c, description); });
    }
    static QString placeOf(const QList<LibrarySearch::Candidate> &found, qsizetype i)
    {
        return QStringLiteral("place %1: %2").arg(i + 1).arg(found[i].aiDescription);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        bench::LibraryMaker maker;
        maker.databasePath = m_home.filePath(QStringLiteral("library.sqlite"));
        maker.count = 300;
        QVERIFY(maker.make());
        {
            // A named connection, so the default connection is left alone.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
            db.setDatabaseName(maker.databasePath);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral(
                R"(SELECT "id", "ocrText", "aiDescription", "autoTags", "embeddingData" FROM "Screenshot" JOIN "ScreenshotContent" USING (pk))")));
            while (q.next()) {
                LibrarySearch::Candidate c;
                c.id = q.value(0).toString();
                c.ocrText = q.value(1).toString();
                c.aiDescription = q.value(2).toString();
                // Auto tags are stored as a JSON array of strings; a value that does not parse as
                // an array yields no tags.
                for (const QJsonValue &tag : QJsonDocument::fromJson(q.value(3).toByteArray()).array())
                    c.autoTags.append(tag.toString());
                c.embeddingData = q.value(4).toByteArray();
                m_rows.append(c);
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("read"));
        QCOMPARE(m_rows.size(), 300);
    }

    // The order shots (which carry the word) come first, and the terminal
    // shots, which share nothing with a receipt, are not listed at all.
    void receiptListsOrdersFirstAndNoTerminal()
    {
        const QList<LibrarySearch::Candidate> found = LibrarySearch().search(m_rows, QStringLiteral("receipt"));
        const qsizetype orders = count(m_rows, "purchase receipt");
        // More than ten orders, so the check on the leading places covers more than a handful of
        // rows.
        QVERIFY(orders > 10);
        QVERIFY(found.size() >= orders);
        // The first as many places as there are orders are all orders.
        for (qsizetype i = 0; i < orders; ++i)
            QVERIFY2(isSubject(found[i], "purchase receipt"), qPrintable(placeOf(found, i)));
        QCOMPARE(count(found, "terminal window"), 0);
    }

    // Every invoice listed, right after the orders.
    void receiptListsEveryInvoiceNext()
    {
        const QList<LibrarySearch::Candidate> found = LibrarySearch().search(m_rows, QStringLiteral("receipt"));
        const qsizetype invoices = count(m_rows, "invoice from a supplier");
        const qsizetype purchases = count(m_rows, "purchase receipt") + invoices;
        qsizetype firstOther = found.size();
        // The loop stops at the first place held by neither subject; if there is none, firstOther
        // stays at the result's size, which passes once every order and invoice is listed.
        for (qsizetype i = 0; i < found.size() && firstOther == found.size(); ++i) {
            if (!isSubject(found[i], "purchase receipt") && !isSubject(found[i], "invoice from a supplier"))
                firstOther = i;
        }
        // Every invoice is listed, and no other subject appears before all orders and invoices
        // have.
        QVERIFY2(count(found, "invoice from a supplier") == invoices && firstOther >= purchases,
                 qPrintable(QStringLiteral("%1 of %2 invoices listed; first other subject at place %3 of %4")
                                .arg(count(found, "invoice from a supplier"))
                                .arg(invoices)
                                .arg(firstOther + 1)
                                .arg(found.size())));
    }

    void nonsenseFindsNothing_data()
    {
        QTest::addColumn<QString>("query");
        for (const char *word : {"blorptangle", "flurbish", "qwpzt", "zqxvw", "wobblegronk"})
            QTest::newRow(word) << QString::fromLatin1(word);
    }
    void nonsenseFindsNothing()
    {
        QFETCH(QString, query);
        // These words match no text and reach no cosine above the cut-off, so nothing is listed.
        QCOMPARE(LibrarySearch().search(m_rows, query).size(), 0);
    }
};

QTEST_MAIN(TestMeaningSearchAtSize)
#include "tst_MeaningSearchAtSize.moc"
