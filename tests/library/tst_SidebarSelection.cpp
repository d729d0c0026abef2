/*
 * Exercises SidebarSelection, a value naming what the sidebar shows, and its JSON form. Each
 * selection encodes to an object with one key naming its case, whose value is an object holding
 * that case's fields. decode() returns a result that converts to bool, carries the selection on
 * success and, for some failures, an error description. The tests cover round trips for every
 * case, the exact stored bytes, which inputs decoding accepts or rejects, upper-casing of
 * identifiers, and equality and hashing of names.
 */
#include "library/SidebarSelection.h"

#include <QtTest>

using namespace brisolt;

namespace {
// The identifier is written in upper case here; the round trip checks that its lower-case text
// never appears in the encoded bytes.
const QUuid idA = QUuid::fromString(QStringLiteral("6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B"));
}

class TestSidebarSelection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrips_data()
    {
        QTest::addColumn<SidebarSelection>("selection");
        QTest::newRow("all") << SidebarSelection::all();
        QTest::newRow("inbox") << SidebarSelection::inbox();
        QTest::newRow("capsule") << SidebarSelection::capsule(idA);
        // Quotes, a backslash and a non-ASCII letter check that escaping survives the round trip.
        QTest::newRow("group") << SidebarSelection::capsuleGroup(idA, QStringLiteral("Work \"notes\" \\ é"));
        QTest::newRow("item") << SidebarSelection::capsuleItem(idA, QStringLiteral("Travel"), QStringLiteral("Flights ✈"));
        QTest::newRow("folder") << SidebarSelection::folder(idA);
        QTest::newRow("settings") << SidebarSelection::settings();
    }
    void roundTrips()
    {
        QFETCH(SidebarSelection, selection);
        const QByteArray json = selection.encode();
        // Encoded JSON is compact, so a space may only come from a group or item name.
        QVERIFY(!json.contains(' ') || selection.groupName().contains(' ') || selection.itemName().contains(' '));
        QVERIFY(!json.contains(idA.toString(QUuid::WithoutBraces).toLower().toUtf8()));
        const auto back = SidebarSelection::decode(json);
        QVERIFY(back);
        QCOMPARE(*back.selection, selection);
        // The hash of the decoded copy must agree with equality to the original.
        QCOMPARE(qHash(*back.selection), qHash(selection));
    }

    void storedForms()
    {
        QCOMPARE(SidebarSelection::inbox().encode(), QByteArray(R"({"inbox":{}})"));
        // Single-value cases store their field under _0, with the UUID in upper case and without
        // braces.
        QCOMPARE(SidebarSelection::folder(idA).encode(), QByteArray(R"({"folder":{"_0":"6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B"}})"));
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<SidebarSelection>("expected");
        QTest::addColumn<QString>("error");
        const QString keys = QStringLiteral("Invalid number of keys found, expected one.");
        // Payload members that a case does not use are ignored.
        QTest::newRow("all with inner members") << QByteArray(R"({"all":{"x":1}})") << true << SidebarSelection::all() << QString();
        QTest::newRow("spacing and escapes") << QByteArray("{ \"inbox\" : { } }") << true << SidebarSelection::inbox() << QString();
        QTest::newRow("empty object") << QByteArray("{}") << false << SidebarSelection() << keys;
        QTest::newRow("two cases") << QByteArray(R"({"all":{},"inbox":{}})") << false << SidebarSelection() << keys;
        // Case names are matched exactly, so "All" counts as no case and fails like the empty
        // object.
        QTest::newRow("capital case name") << QByteArray(R"({"All":{}})") << false << SidebarSelection() << keys;
        // An unknown top-level member beside a valid case is ignored rather than breaking the
        // one-key rule, unlike a second case name.
        QTest::newRow("folder and another member") << QByteArray(R"({"folder":{"_0":"6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B"},"extra":5})")
                                                   << true << SidebarSelection::folder(idA) << QString();
        // Decoding accepts a lower-case UUID.
        QTest::newRow("lower-case uuid") << QByteArray(R"({"capsule":{"_0":"6f1d2c3b-4a59-4e6f-8a7b-9c0d1e2f3a4b"}})") << true
                                         << SidebarSelection::capsule(idA) << QString();
        QTest::newRow("capsule without _0") << QByteArray(R"({"capsule":{}})") << false << SidebarSelection() << QString();
        // A braced UUID is rejected.
        QTest::newRow("capsule braces") << QByteArray(R"({"capsule":{"_0":"{6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B}"}})") << false
                                        << SidebarSelection() << QString();
        // A missing required field fails decoding.
        QTest::newRow("group without name") << QByteArray(R"({"capsuleGroup":{"capsuleID":"6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B"}})")
                                            << false << SidebarSelection() << QString();
        QTest::newRow("group with item member")
            << QByteArray(R"({"capsuleGroup":{"capsuleID":"6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B","groupName":"G","itemName":"I"}})") << true
            << SidebarSelection::capsuleGroup(idA, QStringLiteral("G")) << QString();
        // A field of the wrong JSON type fails decoding.
        QTest::newRow("group name a number") << QByteArray(
            R"({"capsuleGroup":{"capsuleID":"6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B","groupName":3}})")
                                             << false << SidebarSelection() << QString();
        // The payload must be an object even for a case without fields.
        QTest::newRow("all null") << QByteArray(R"({"all":null})") << false << SidebarSelection() << QString();
        QTest::newRow("all number") << QByteArray(R"({"all":1})") << false << SidebarSelection() << QString();
        QTest::newRow("all array") << QByteArray(R"({"all":[]})") << false << SidebarSelection() << QString();
        // The root must be an object, and non-JSON input fails.
        QTest::newRow("top-level array") << QByteArray(R"([{"all":{}}])") << false << SidebarSelection() << QString();
        QTest::newRow("not json") << QByteArray("all") << false << SidebarSelection() << QString();
    }
    void reads()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(SidebarSelection, expected);
        QFETCH(QString, error);
        const auto d = SidebarSelection::decode(json);
        QCOMPARE(bool(d), ok);
        // When a row gives no error text, only the failure itself is checked.
        if (ok)
            QCOMPARE(*d.selection, expected);
        else if (!error.isEmpty())
            QCOMPARE(d.error.description, error);
    }

    void lowerCaseUuidIsWrittenBackUpper()
    {
        // A lower-case UUID is accepted on input but written back in upper case.
        const auto d = SidebarSelection::decode(R"({"capsule":{"_0":"6f1d2c3b-4a59-4e6f-8a7b-9c0d1e2f3a4b"}})");
        QVERIFY(d);
        QVERIFY(d.selection->encode().contains("6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B"));
    }

    void equality()
    {
        // Names are compared case-sensitively.
        QVERIFY(SidebarSelection::capsuleGroup(idA, QStringLiteral("Work")) != SidebarSelection::capsuleGroup(idA, QStringLiteral("work")));
        // The same identifier under different cases gives unequal selections.
        QVERIFY(SidebarSelection::capsule(idA) != SidebarSelection::folder(idA));
        QCOMPARE(SidebarSelection::capsule(idA).analyticsKind(), QStringLiteral("capsule"));
        QCOMPARE(SidebarSelection::folder(idA).analyticsKind(), QStringLiteral("folder"));
        // An item reports its capsule's kind, not a kind of its own.
        QCOMPARE(SidebarSelection::capsuleItem(idA, QStringLiteral("g"), QStringLiteral("i")).analyticsKind(), QStringLiteral("capsule"));
        // The same name typed with a composed and a decomposed accent is one name.
        QCOMPARE(SidebarSelection::capsuleGroup(idA, QStringLiteral("Caf\u00e9")),
                 SidebarSelection::capsuleGroup(idA, QStringLiteral("Cafe\u0301")));
        QCOMPARE(qHash(SidebarSelection::capsuleGroup(idA, QStringLiteral("Caf\u00e9"))),
                 qHash(SidebarSelection::capsuleGroup(idA, QStringLiteral("Cafe\u0301"))));
    }
};

QTEST_APPLESS_MAIN(TestSidebarSelection)
#include "tst_SidebarSelection.moc"
