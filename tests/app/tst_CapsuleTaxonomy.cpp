/*
 * Checks the JSON coding of capsules and folders and the name lookups of a capsule's taxonomy.
 * sample() builds one fully filled capsule with two groups. The round-trip test and the
 * array-failure check both reuse it. The data-driven decode test pairs each JSON text with whether
 * it must decode. It then checks that text alone and again as the second element of an encoded
 * array. Folder equality and hashing are probed with two spellings of the same accented name, and
 * group lookup with names that differ only in case.
 */
#include "app/CapsuleTaxonomy.h"
#include "platform/Uuid.h"

#include <QJsonDocument>
#include <QtTest>

using namespace brisolt;

class TestCapsuleTaxonomy : public QObject {
    Q_OBJECT

    static Capsule sample()
    {
        Capsule c;
        c.id = QUuid::createUuid();
        c.name = QStringLiteral("Work");
        c.systemImage = QStringLiteral("briefcase");
        // The date has many fractional digits, so the exact comparison of
        // secondsSinceReferenceDate after decoding shows whether the coding rounds the seconds at
        // all.
        c.createdAt = Date{786000000.123456789};
        // One group with two items and one with none, so an empty items array is also written and
        // read back.
        c.taxonomy.groups = {{QUuid::createUuid(), QStringLiteral("Billing"), {QStringLiteral("Invoice"), QStringLiteral("Receipt")}},
                             {QUuid::createUuid(), QStringLiteral("Design"), {}}};
        return c;
    }

    static QJsonObject parse(const char *json) { return QJsonDocument::fromJson(json).object(); }

private Q_SLOTS:
    void encodingRoundTripsExactly()
    {
        const Capsule c = sample();
        const QByteArray bytes = encodeCapsules({c});
        const auto back = decodeCapsules(bytes);
        QVERIFY(back);
        QCOMPARE(back->size(), 1);
        QVERIFY(back->first() == c);
        // Besides whole-capsule equality, the raw seconds must match bit for bit.
        QCOMPARE(back->first().createdAt.secondsSinceReferenceDate, c.createdAt.secondsSinceReferenceDate);

        const QJsonObject o = toJson(c);
        QCOMPARE(o.value("id").toString(), uuidString(c.id));
        // The id is written in upper case: the string equals its own upper-cased form only if it
        // has no lower-case hex digit.
        QCOMPARE(o.value("id").toString(), o.value("id").toString().toUpper());
        QVERIFY(!o.contains("colorHex")); // unset optionals are left out, not null
        QCOMPARE(o.value("showsItemsInSidebar").toBool(), false);
    }

    void datesAMillisecondApartDiffer()
    {
        const QUuid id = QUuid::createUuid();
        // The two dates are one millisecond apart with the same id and name. They must compare
        // unequal, and each must come back from one encoded array as itself.
        const Folder a{id, QStringLiteral("Trips"), Date{700000000.000}};
        const Folder b{id, QStringLiteral("Trips"), Date{700000000.001}};
        QVERIFY(!(a == b));
        const auto back = decodeFolders(encodeFolders({a, b}));
        QVERIFY(back);
        QVERIFY(back->at(0) == a);
        QVERIFY(back->at(1) == b);
    }

    void decodingDefaultsAndFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // Opening of a valid capsule object with a lower-case id and a numeric createdAt. Each row
        // appends the rest of the fields and the closing brace.
        const QByteArray head = R"({"id":"6f1c2a7e-3b7d-4c47-9a9e-0d1f2e3a4b5c","name":"A","createdAt":1.5,)";
        QTest::newRow("no showsItemsInSidebar") << head + R"("taxonomy":{"groups":[]}})" << true;
        QTest::newRow("null colorHex") << head + R"("colorHex":null,"taxonomy":{"groups":[]}})" << true;
        // Without taxonomy the capsule is refused, while a missing showsItemsInSidebar is allowed.
        QTest::newRow("no taxonomy") << head + R"("showsItemsInSidebar":true})" << false;
        // A group needs its items array even when it would be empty.
        QTest::newRow("group without items") << head
                + R"("taxonomy":{"groups":[{"id":"6F1C2A7E-3B7D-4C47-9A9E-0D1F2E3A4B5C","name":"g"}]}})"
                                             << false;
        // The number 1 is not accepted where a boolean is expected.
        QTest::newRow("showsItemsInSidebar not bool") << head + R"("taxonomy":{"groups":[]},"showsItemsInSidebar":1})" << false;
        // An id wrapped in braces is refused, though it names the same uuid as the head's.
        QTest::newRow("braced uuid") << QByteArray(
            R"({"id":"{6f1c2a7e-3b7d-4c47-9a9e-0d1f2e3a4b5c}","name":"A","createdAt":1,"taxonomy":{"groups":[]}})")
                                     << false;
        // createdAt must be a number of seconds, and an ISO date string is refused.
        QTest::newRow("ISO date") << QByteArray(
            R"({"id":"6f1c2a7e-3b7d-4c47-9a9e-0d1f2e3a4b5c","name":"A","createdAt":"2024-01-01T00:00:00Z","taxonomy":{"groups":[]}})")
                                  << false;
    }

    void decodingDefaultsAndFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto c = capsuleFromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(c.has_value(), decodes);
        // Only rows that decode get here. Both have colorHex missing or null and no
        // showsItemsInSidebar, so both come back at their defaults. Encoding again writes false
        // for the flag, leaves colorHex out and keeps the empty groups array.
        if (c) {
            QVERIFY(!c->colorHex);
            QCOMPARE(c->showsItemsInSidebar, false);
            // The lower-case id in the text reads as the same uuid.
            QCOMPARE(c->id.toString(QUuid::WithoutBraces), QStringLiteral("6f1c2a7e-3b7d-4c47-9a9e-0d1f2e3a4b5c"));
            const QJsonObject again = toJson(*c);
            QVERIFY(!again.contains("colorHex"));
            QCOMPARE(again.value("showsItemsInSidebar"), QJsonValue(false));
            QCOMPARE(again.value("taxonomy").toObject().value("groups"), QJsonValue(QJsonArray()));
        }
        // One bad element fails the whole array.
        const QByteArray array = "[" + encodeCapsules({sample()}).mid(1).chopped(1) + "," + json + "]";
        // encodeCapsules of one capsule gives a bracketed array. mid(1) and chopped(1) strip the
        // brackets, and the row's text is appended as a second element after a known-good capsule.
        // The array must then decode exactly when the row alone does.
        QCOMPARE(decodeCapsules(array).has_value(), decodes);
    }

    void canonicalEquivalence()
    {
        // é written as one code point; b spells it as e plus a combining acute accent. Equality
        // and qHash must go by the canonical form, not the raw code units.
        Folder a{QUuid::createUuid(), QStringLiteral("Caf\u00e9"), Date{1}};
        Folder b = a;
        b.name = QStringLiteral("Cafe\u0301");
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        b.name = QStringLiteral("cafe\u0301");
        QVERIFY(!(a == b)); // letter case counts
    }

    void lookups()
    {
        CapsuleTaxonomy t;
        // The first two groups have names that differ only in case, so the lookups show which one
        // wins.
        t.groups = {{QUuid::createUuid(), QStringLiteral("Receipts"), {QStringLiteral("Groceries")}},
                    {QUuid::createUuid(), QStringLiteral("receipts"), {QStringLiteral("Fuel")}},
                    {QUuid::createUuid(), QStringLiteral("Travel"), {QStringLiteral("Flights"), QStringLiteral("Hotels")}}};
        // Matching ignores case, and the first of the equal-but-for-case groups is returned.
        QCOMPARE(t.group(QStringLiteral("RECEIPTS"))->id, t.groups[0].id);
        // A trailing space is not trimmed, so the name no longer matches.
        QVERIFY(!t.group(QStringLiteral("Receipts ")));
        // Both the group and the item are matched without regard to case, and the item comes back
        // as stored, "Hotels".
        QCOMPARE(t.canonicalItem(QStringLiteral("hotels"), QStringLiteral("travel")), std::optional<QString>(QStringLiteral("Hotels")));
        // Only the first matching group is searched.
        QVERIFY(!t.canonicalItem(QStringLiteral("fuel"), QStringLiteral("Receipts")));
        // No group is named Trips, so no item is found.
        QVERIFY(!t.canonicalItem(QStringLiteral("hotels"), QStringLiteral("Trips")));
        // empty() has no groups at all, so any lookup misses.
        QVERIFY(!CapsuleTaxonomy::empty().group(QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestCapsuleTaxonomy)
#include "tst_CapsuleTaxonomy.moc"
