#include "app/Keychain.h"
#include "platform/SecretStore.h"

#include "GatedSecretStore.h"
#include "MemorySecretStore.h"
#include "RecordingLogSink.h"
#include "TestKeyring.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

using namespace brisolt;

namespace {

// Each call driven to its end, as a caller awaiting it would.
std::optional<QString> get(const QString &account)
{
    return QCoro::waitFor(Keychain::get(account));
}
bool set(const QString &value, const QString &account)
{
    return QCoro::waitFor(Keychain::set(value, account));
}
bool remove(const QString &account)
{
    return QCoro::waitFor(Keychain::remove(account));
}

// Runs one call of the store off this thread, as the program's keychain
// does, while this thread goes on answering the bus.
template<class Call>
auto offThread(Call call)
{
    QFuture<decltype(call())> future = QtConcurrent::run(call);
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 30000))
        qFatal("the secret store did not answer");
    return future.result();
}

} // namespace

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
        QVERIFY(!get(QStringLiteral("dev.user_id")));
        QVERIFY(set(QStringLiteral("first"), QStringLiteral("dev.user_id")));
        QVERIFY(set(QStringLiteral("second ✓"), QStringLiteral("dev.user_id")));
        QCOMPARE(store.items.size(), 1);
        QCOMPARE(get(QStringLiteral("dev.user_id")), std::optional<QString>(QStringLiteral("second ✓")));
        QVERIFY(remove(QStringLiteral("dev.user_id")));
        QVERIFY(!get(QStringLiteral("dev.user_id")));
        QVERIFY(remove(QStringLiteral("dev.user_id"))); // absent counts as gone
    }

    void failedSetIsLoggedAndKeepsThePreviousItem()
    {
        test::RecordingLogSink sink;
        QVERIFY(set(QStringLiteral("sk-old"), QStringLiteral("byok.cloud_api_key")));
        store.failWrites = true;
        store.failStatus = 7;
        QVERIFY(!set(QStringLiteral("sk-new-secret"), QStringLiteral("byok.cloud_api_key")));
        QCOMPARE(sink.messages(QStringLiteral("auth")),
                 QStringList{QStringLiteral("Keychain set failed account=byok.cloud_api_key status=7")});
        QCOMPARE(sink.entries().first().type, QtCriticalMsg);
        QVERIFY(!sink.contains(QStringLiteral("sk-")));
        QCOMPARE(get(QStringLiteral("byok.cloud_api_key")), std::optional<QString>(QStringLiteral("sk-old")));
    }

    void unavailableServiceReadsAbsentAndFailsWrites()
    {
        test::RecordingLogSink sink;
        store.items.insert(QStringLiteral("a"), QStringLiteral("x"));
        store.unavailable = true;
        QVERIFY(!get(QStringLiteral("a")));
        QVERIFY(!set(QStringLiteral("y"), QStringLiteral("a")));
        QVERIFY(!remove(QStringLiteral("a")));
        QVERIFY(sink.contains(QStringLiteral("Keychain get failed account=a")));
    }

    // The store may wait on the user (a keyring to unlock): the calling
    // thread goes on with its events meanwhile, and the calls keep their order.
    void callsRunOffTheCallingThreadInOrder()
    {
        test::GatedSecretStore gated;
        Keychain::setStore(&gated);
        QCoro::Task<bool> write = Keychain::set(QStringLiteral("sk-1"), QStringLiteral("byok.cloud_api_key"));
        QCoro::Task<std::optional<QString>> read = Keychain::get(QStringLiteral("byok.cloud_api_key"));
        QTRY_COMPARE(gated.calls(), 1); // the write waits in the store
        bool ticked = false;
        QTimer::singleShot(10, [&] { ticked = true; });
        QTRY_VERIFY(ticked);
        QVERIFY(!write.isReady() && !read.isReady());

        gated.open();
        QVERIFY(QCoro::waitFor(std::move(write)));
        QCOMPARE(QCoro::waitFor(std::move(read)), std::optional<QString>(QStringLiteral("sk-1")));
        Keychain::setStore(&store);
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

        QVERIFY(!get(account));
        QVERIFY(set(QStringLiteral("first"), account));
        QVERIFY(set(text, account));
        QCOMPARE(get(account), std::optional<QString>(text));
        // Another account of the same service is a separate item.
        QVERIFY(!get(account + QStringLiteral(".other")));

        QVERIFY(remove(account));
        QVERIFY(!get(account));
        QVERIFY(remove(account)); // already gone
        QVERIFY(remove(QStringLiteral("test.never_written")));
    }

    // A keyring whose unlock prompt the user dismissed: every call says the
    // keyring was not unlocked (not that there is none), and an item that is
    // not there at all still reads as absent.
    void realKeyringLeftLocked()
    {
        if (qEnvironmentVariableIsEmpty("BRISOLT_TEST_KEYRING"))
            QSKIP("needs the private test keyring: run through ./dev test or tools/with-test-keyring.sh");
        test::StandInPrompter prompter;
        QVERIFY(prompter.start());
        test::TestKeyringDaemon daemon;
        const QString keyring = daemon.createKeyring(QStringLiteral("Brisolt test (locked)"));
        QVERIFY(!keyring.isEmpty());
        const std::unique_ptr<SecretStore> store = SecretStore::secretService(QStringLiteral("org.brisolt.Brisolt.test"), keyring);
        const QString account = QStringLiteral("test.locked_") + QUuid::createUuid().toString(QUuid::Id128);
        QVERIFY(offThread([&] { return store->set(account, QStringLiteral("first")); }).ok);

        QVERIFY(daemon.lock(keyring));
        const SecretStore::Outcome written = offThread([&] { return store->set(account, QStringLiteral("second")); });
        QVERIFY(!written.ok);
        QVERIFY2(written.notUnlocked, qPrintable(written.message));
        SecretStore::Outcome read;
        QCOMPARE(offThread([&] { return store->get(account, &read); }), std::nullopt);
        QVERIFY(!read.ok && read.notUnlocked);
        const SecretStore::Outcome removed = offThread([&] { return store->remove(account); });
        QVERIFY(!removed.ok && removed.notUnlocked);
        SecretStore::Outcome absent;
        QCOMPARE(offThread([&] { return store->get(account + QStringLiteral(".other"), &absent); }), std::nullopt);
        QVERIFY(absent.ok);

        // Unlocked again, the item is as it was before the refused write.
        QVERIFY(daemon.unlock(keyring));
        QCOMPARE(offThread([&] { return store->get(account); }), std::optional<QString>(QStringLiteral("first")));
        QVERIFY(offThread([&] { return store->remove(account); }).ok);
        daemon.remove(keyring);
    }

    // The program's end. A call still waiting on the user then (an unlock
    // prompt up) is left to the process's end, never cut short, and the end
    // goes on without it; the accounts whose last write the store did not
    // take are named, and whether no keyring service took it, so that the
    // next start can say so truly. Last: the keyring stays closed from then on.
    void theEndLeavesAWaitingCallAndNamesWhatWasNotSaved()
    {
        QVERIFY(set(QStringLiteral("taken"), QStringLiteral("test.taken")));
        store.unavailable = true;
        QVERIFY(!set(QStringLiteral("refused"), QStringLiteral("test.refused")));
        QVERIFY(!set(QStringLiteral("refused"), QStringLiteral("test.refused-then-removed")));
        store.unavailable = false;
        QVERIFY(remove(QStringLiteral("test.refused-then-removed")));
        store.locked = true;
        QVERIFY(!set(QStringLiteral("locked"), QStringLiteral("test.locked")));
        store.locked = false;
        // Refused for want of a keyring, then written to a keyring left locked.
        store.unavailable = true;
        QVERIFY(!set(QStringLiteral("refused"), QStringLiteral("test.refused-then-locked")));
        store.unavailable = false;
        store.locked = true;
        QVERIFY(!set(QStringLiteral("locked"), QStringLiteral("test.refused-then-locked")));
        // Never opened, as a prompt nobody answers; it goes with the process,
        // as the call left waiting in it does.
        auto *gated = new test::GatedSecretStore;
        Keychain::setStore(gated);
        QCoro::Task<bool> waiting = Keychain::set(QStringLiteral("typed"), QStringLiteral("test.waiting"));
        QTRY_COMPARE(gated->calls(), 1);

        // Whether no keyring took it, by account; an account missing reads as
        // the wrong answer.
        QHash<QString, bool> unsaved;
        for (const Keychain::Unsaved &u : Keychain::finish(std::chrono::milliseconds(20)))
            unsaved.insert(u.account, u.noKeyring);
        const QStringList accounts = unsaved.keys();
        QCOMPARE(unsaved.value(QStringLiteral("test.refused")), true);
        QCOMPARE(unsaved.value(QStringLiteral("test.locked"), true), false);
        QCOMPARE(unsaved.value(QStringLiteral("test.refused-then-locked"), true), false);
        QCOMPARE(unsaved.value(QStringLiteral("test.waiting"), true), false);
        QVERIFY2(!unsaved.contains(QStringLiteral("test.taken")), qPrintable(accounts.join(u',')));
        QVERIFY2(!unsaved.contains(QStringLiteral("test.refused-then-removed")), qPrintable(accounts.join(u',')));
        // Later calls fail at once without reaching the store.
        QVERIFY(!set(QStringLiteral("late"), QStringLiteral("test.late")));
        QCOMPARE(gated->calls(), 1);
        QVERIFY(!waiting.isReady());
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_Keychain.moc"
