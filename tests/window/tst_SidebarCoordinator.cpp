/*
 * Tests that SidebarCoordinator keeps the sidebar selection and the sets of expanded capsules and
 * groups in a UserDefaults file. A fresh coordinator starts at "all" and creates no file. Values
 * set through one instance come back in a new instance opened on the same path, which stands for a
 * restart. Malformed stored values fall back to empty or "all". Signals fire only on real changes,
 * while the setters still write.
 */
#include "platform/UserDefaults.h"
#include "window/SidebarCoordinator.h"

#include "TestEnvironment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

namespace {
// Fixed ids, so the stored id strings and group keys can be compared as literal text.
const QUuid idA = QUuid::fromString(QStringLiteral("6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B"));
const QUuid idB = QUuid::fromString(QStringLiteral("7A1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B"));
} // namespace

class TestSidebarCoordinator : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    // Every test uses this one file. init removes it first, so nothing carries over from an
    // earlier test.
    QString path() const { return env.path(QStringLiteral("defaults.json")); }

private Q_SLOTS:
    // Qt Test runs init before each test function.
    void init() { QFile::remove(path()); }

    void startsEmptyAndWritesNothing()
    {
        // Constructing the coordinator and reading from it must not create the file, as the last
        // check shows.
        UserDefaults defaults(path());
        SidebarCoordinator c(defaults);
        QCOMPARE(c.selection(), SidebarSelection::all());
        QVERIFY(c.expandedCapsules().isEmpty() && c.expandedGroups().isEmpty());
        QVERIFY(!defaults.contains(SidebarCoordinator::selectionKey));
        QVERIFY(!QFile::exists(path()));
    }

    void restoresAcrossARestart()
    {
        {
            // The inner block ends before the second pair is built. The first coordinator and its
            // defaults are destroyed, so the second pair has to read everything back from disk.
            UserDefaults defaults(path());
            SidebarCoordinator c(defaults);
            c.setSelection(SidebarSelection::capsuleItem(idA, QStringLiteral("Work"), QStringLiteral("Slides")));
            c.insertExpandedCapsule(idA);
            c.insertExpandedGroup(SidebarCoordinator::groupKey(idA, QStringLiteral("Work")));
        }
        UserDefaults defaults(path());
        SidebarCoordinator c(defaults);
        QCOMPARE(c.selection(), SidebarSelection::capsuleItem(idA, QStringLiteral("Work"), QStringLiteral("Slides")));
        QCOMPARE(c.expandedCapsules(), QSet<QUuid>{idA});
        // groupKey joins the capsule's upper-case id string and the group name with a colon, as
        // this expected value shows.
        QCOMPARE(c.expandedGroups(), QSet<QString>{QStringLiteral("6F1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B:Work")});
    }

    // The rows cover these cases. A stored "settings" selection comes back as all. Unparsable
    // JSON, or a bare string in place of the data object, also gives all. Strings that are not ids
    // are dropped from the capsule list, but a number anywhere discards the whole list. Duplicate
    // group keys collapse into one set entry. A lower-case id is accepted like an upper-case one.
    void restoresStoredValues_data()
    {
        QTest::addColumn<QJsonValue>("selection");
        QTest::addColumn<QJsonValue>("capsules");
        QTest::addColumn<QJsonValue>("groups");
        QTest::addColumn<SidebarSelection>("expectedSelection");
        QTest::addColumn<int>("expectedCapsules");
        QTest::addColumn<int>("expectedGroups");
        // Wraps raw JSON bytes as base64 under a "data" key, the stored shape the selection is
        // read from.
        auto data = [](const QByteArray &json) { return QJsonValue(QJsonObject{{"data", QString::fromLatin1(json.toBase64())}}); };
        const QString a = QStringLiteral("6f1d2c3b-4a59-4e6f-8a7b-9c0d1e2f3a4b");
        const QString b = QStringLiteral("7A1D2C3B-4A59-4E6F-8A7B-9C0D1E2F3A4B");
        QTest::newRow("settings restores as all")
            << data(R"({"settings":{}})") << QJsonValue() << QJsonValue() << SidebarSelection::all() << 0 << 0;
        QTest::newRow("inbox") << data(R"({"inbox":{}})") << QJsonValue() << QJsonValue() << SidebarSelection::inbox() << 0 << 0;
        QTest::newRow("garbage") << data("{not json") << QJsonValue() << QJsonValue() << SidebarSelection::all() << 0 << 0;
        QTest::newRow("not data") << QJsonValue(QStringLiteral(R"({"inbox":{}})")) << QJsonValue() << QJsonValue()
                                  << SidebarSelection::all() << 0 << 0;
        QTest::newRow("two ids and a stray string")
            << QJsonValue() << QJsonValue(QJsonArray{a, b, QStringLiteral("nope")}) << QJsonValue() << SidebarSelection::all() << 2 << 0;
        QTest::newRow("a number discards the array")
            << QJsonValue() << QJsonValue(QJsonArray{a, b, 3}) << QJsonValue() << SidebarSelection::all() << 0 << 0;
        QTest::newRow("one expanded capsule, duplicate groups")
            << QJsonValue() << QJsonValue(QJsonArray{a}) << QJsonValue(QJsonArray{"K:G", "K:G"}) << SidebarSelection::all() << 1 << 1;
    }
    void restoresStoredValues()
    {
        QFETCH(QJsonValue, selection);
        QFETCH(QJsonValue, capsules);
        QFETCH(QJsonValue, groups);
        QFETCH(SidebarSelection, expectedSelection);
        QFETCH(int, expectedCapsules);
        QFETCH(int, expectedGroups);
        {
            // Writes the raw values through a bare UserDefaults, with no coordinator involved. The
            // block closes before the coordinator below reads them.
            UserDefaults defaults(path());
            if (!selection.isUndefined())
                defaults.setValue(SidebarCoordinator::selectionKey, selection);
            if (!capsules.isUndefined())
                defaults.setValue(SidebarCoordinator::expandedCapsulesKey, capsules);
            if (!groups.isUndefined())
                defaults.setValue(SidebarCoordinator::expandedGroupsKey, groups);
        }
        UserDefaults defaults(path());
        SidebarCoordinator c(defaults);
        QCOMPARE(c.selection(), expectedSelection);
        QCOMPARE(c.expandedCapsules().size(), expectedCapsules);
        QCOMPARE(c.expandedGroups().size(), expectedGroups);
    }

    // An id read back in lower case is written again in upper case the next time the list is
    // saved. The stored id comes first and the newly inserted idB follows it.
    void lowerCaseIdIsWrittenBackUpper()
    {
        {
            UserDefaults defaults(path());
            defaults.setValue(SidebarCoordinator::expandedCapsulesKey, QJsonArray{QStringLiteral("6f1d2c3b-4a59-4e6f-8a7b-9c0d1e2f3a4b")});
        }
        UserDefaults defaults(path());
        SidebarCoordinator c(defaults);
        c.insertExpandedCapsule(idB);
        QCOMPARE(*defaults.stringList(SidebarCoordinator::expandedCapsulesKey), (QStringList{uuidStringUpper(idA), uuidStringUpper(idB)}));
    }

    // setSelection with the current value emits nothing but still stores the selection.
    // insertExpandedCapsule emits on each call, so inserting idA twice gives a count of 2.
    // setExpandedCapsules compares whole sets: {idA} again keeps the count at 2, and the empty set
    // raises it to 3.
    void notifiesOnlyRealChangesButAlwaysWrites()
    {
        UserDefaults defaults(path());
        SidebarCoordinator c(defaults);
        QSignalSpy selection(&c, &SidebarCoordinator::selectionChanged);
        QSignalSpy capsules(&c, &SidebarCoordinator::expandedCapsulesChanged);
        c.setSelection(SidebarSelection::all());
        QCOMPARE(selection.count(), 0);
        QCOMPARE(*defaults.data(SidebarCoordinator::selectionKey), QByteArray(R"({"all":{}})"));
        c.setSelection(SidebarSelection::inbox());
        QCOMPARE(selection.count(), 1);
        c.insertExpandedCapsule(idA);
        c.insertExpandedCapsule(idA);
        QCOMPARE(capsules.count(), 2);
        c.setExpandedCapsules({idA});
        QCOMPARE(capsules.count(), 2);
        c.setExpandedCapsules({});
        QCOMPARE(capsules.count(), 3);
        // An empty set is stored as an empty string list, not as a removed key.
        QCOMPARE(*defaults.stringList(SidebarCoordinator::expandedCapsulesKey), QStringList());
    }

private:
    // The form the expected lists use: no braces, upper case.
    static QString uuidStringUpper(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
};

// Runs on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSidebarCoordinator)
#include "tst_SidebarCoordinator.moc"
