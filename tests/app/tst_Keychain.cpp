#include "app/Keychain.h"
#include "platform/SecretStore.h"

#include "RecordingLogSink.h"

#include <QtTest>

using namespace brisolt;

class TestKeychain : public QObject {
    Q_OBJECT

    MemorySecretStore store;

private Q_SLOTS:
    void init()
    {
        store = MemorySecretStore();
        Keychain::setStore(&store);
    }
    void cleanupTestCase() { Keychain::setStore(nullptr); }

    void roundTripReplaceAndDelete()
    {
        QVERIFY(!Keychain::get(QStringLiteral("dev.user_id")));
        QVERIFY(Keychain::set(QStringLiteral("first"), QStringLiteral("dev.user_id")));
        QVERIFY(Keychain::set(QStringLiteral("second ✓"), QStringLiteral("dev.user_id")));
        QCOMPARE(store.items.size(), 1);
        QCOMPARE(Keychain::get(QStringLiteral("dev.user_id")), std::optional<QString>(QStringLiteral("second ✓")));
        QVERIFY(Keychain::remove(QStringLiteral("dev.user_id")));
        QVERIFY(!Keychain::get(QStringLiteral("dev.user_id")));
        QVERIFY(Keychain::remove(QStringLiteral("dev.user_id"))); // absent counts as gone
    }

    void failedSetIsLoggedAndKeepsThePreviousItem()
    {
        test::RecordingLogSink sink;
        QVERIFY(Keychain::set(QStringLiteral("sk-old"), QStringLiteral("byok.cloud_api_key")));
        store.failWrites = true;
        store.failStatus = 7;
        QVERIFY(!Keychain::set(QStringLiteral("sk-new-secret"), QStringLiteral("byok.cloud_api_key")));
        QCOMPARE(sink.messages(QStringLiteral("auth")),
                 QStringList{QStringLiteral("Keychain set failed account=byok.cloud_api_key status=7")});
        QCOMPARE(sink.entries().first().type, QtCriticalMsg);
        QVERIFY(!sink.contains(QStringLiteral("sk-")));
        QCOMPARE(Keychain::get(QStringLiteral("byok.cloud_api_key")), std::optional<QString>(QStringLiteral("sk-old")));
    }

    void unavailableServiceReadsAbsentAndFailsWrites()
    {
        test::RecordingLogSink sink;
        store.items.insert(QStringLiteral("a"), QStringLiteral("x"));
        store.unavailable = true;
        QVERIFY(!Keychain::get(QStringLiteral("a")));
        QVERIFY(!Keychain::set(QStringLiteral("y"), QStringLiteral("a")));
        QVERIFY(!Keychain::remove(QStringLiteral("a")));
        QVERIFY(sink.contains(QStringLiteral("Keychain get failed account=a")));
    }

    // Against the desktop's Secret Service: ./dev test provides a private,
    // unlocked one (tools/with-test-keyring.sh); elsewhere the test stays out
    // of the user's real keyring.
    void realSecretService()
    {
        if (qEnvironmentVariableIsEmpty("BRISOLT_TEST_KEYRING"))
            QSKIP("needs the private test keyring: run through ./dev test or tools/with-test-keyring.sh");
        Keychain::setStore(nullptr);
        const QString account = QStringLiteral("test.item_") + QUuid::createUuid().toString(QUuid::Id128);
        const QString text = QStringLiteral("Grüße, 東京 🔑 \"quoted\" ünïcödé");

        QVERIFY(!Keychain::get(account));
        QVERIFY(Keychain::set(QStringLiteral("first"), account));
        QVERIFY(Keychain::set(text, account));
        QCOMPARE(Keychain::get(account), std::optional<QString>(text));
        // Another account of the same service is a separate item.
        QVERIFY(!Keychain::get(account + QStringLiteral(".other")));

        QVERIFY(Keychain::remove(account));
        QVERIFY(!Keychain::get(account));
        QVERIFY(Keychain::remove(account)); // already gone
        QVERIFY(Keychain::remove(QStringLiteral("test.never_written")));
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_Keychain.moc"
