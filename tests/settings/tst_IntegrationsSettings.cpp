#include "settings/IntegrationsSettingsModel.h"

#include "MemorySecretStore.h"
#include "SettingsFixture.h"
#include "TestClock.h"
#include "app/Keychain.h"
#include "backend/AuthService.h"

#include <QtTest>

using namespace brisolt;

// The key field over the account session and an in-memory keyring.
class TestIntegrationsSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SettingsFixture> f;
    std::unique_ptr<MemorySecretStore> secrets;
    test::TestClock clock;
    std::unique_ptr<AuthService> auth;

    static inline const QString account = QStringLiteral("byok.cloud_api_key");

    // A local model server that answers (or not) as `localModel` says when asked.
    bool localModel = true;
    int probes = 0;
    IntegrationsSettingsModel::LocalModelProbe probe()
    {
        return [this]() -> QCoro::Task<bool> {
            ++probes;
            co_return localModel;
        };
    }

    std::unique_ptr<IntegrationsSettingsModel> model()
    {
        auth = std::make_unique<AuthService>(f->prefs, clock, true);
        auto keys = std::make_unique<IntegrationsSettingsModel>(*auth, f->tracker(), probe());
        // The keyring answers off the GUI thread.
        QCoro::waitFor(auth->storedValuesLoaded());
        return keys;
    }
    // The program starts again over the defaults file as written, and the
    // Integrations tab shows or not: what its field says.
    QString nextStart(bool fieldShown)
    {
        f->storedDefaults();
        UserDefaults defaults(f->defaultsPath);
        PreferencesService prefs(defaults, PreferencesHooks{});
        AuthService next(prefs, clock, true);
        std::optional<IntegrationsSettingsModel> keys;
        if (fieldShown)
            keys.emplace(next, f->tracker(), probe());
        QCoro::waitFor(next.storedValuesLoaded());
        return keys ? keys->errorText() : QString();
    }
    QString errorTextAtNextStart() { return nextStart(true); }
    QList<bool> byokReports() const
    {
        QList<bool> list;
        for (qsizetype i = 0; i < f->events.size(); ++i) {
            if (f->events.at(i).name() == QStringLiteral("settings.byok_enabled"))
                list << f->properties(i).value("enabled").toBool();
        }
        return list;
    }

private Q_SLOTS:
    void init()
    {
        localModel = true;
        probes = 0;
        f = std::make_unique<test::SettingsFixture>();
        secrets = std::make_unique<MemorySecretStore>();
        Keychain::setStore(secrets.get());
    }
    void cleanup()
    {
        auth.reset();
        Keychain::setStore(nullptr);
    }

    void typingKeepsTheKeyInTheKeyringOnly()
    {
        auto keys = model();
        QVERIFY(!keys->usesCloud());
        QTRY_COMPARE(keys->statusText(), QStringLiteral("On-device text-only fallback when you route to a capsule"));

        keys->setAPIKey(QStringLiteral("s"));
        QTRY_COMPARE(byokReports(), QList<bool>{true});
        QTRY_VERIFY(keys->usesCloud());
        QCOMPARE(keys->statusText(), QStringLiteral("Claude Haiku with vision will run when you route a shot to a capsule"));
        keys->setAPIKey(QStringLiteral("sk"));
        keys->setAPIKey(QStringLiteral(" sk-ant "));
        // Stored exactly as typed, and never in the defaults.
        QTRY_COMPARE(secrets->items.value(account), QStringLiteral(" sk-ant "));
        QTRY_COMPARE(auth->cloudAPIKey(), std::optional<QString>(" sk-ant "));
        QCOMPARE(byokReports(), QList<bool>{true});
        QVERIFY(!f->storedDefaults().contains("brisolt.cloudAPIKey"));

        // Deleting the last character removes the secret.
        keys->setAPIKey(QString());
        QTRY_COMPARE(byokReports(), (QList<bool>{true, false}));
        QVERIFY(!secrets->items.contains(account));
        QVERIFY(!keys->usesCloud());
        QVERIFY(keys->errorText().isEmpty());
    }

    // Each write to a locked keyring asks the user to unlock it: a key is
    // written once, when editing ends, and a refusal is not asked again until
    // the user types again.
    void aKeyIsWrittenWhenEditingEnds()
    {
        auto keys = model();
        secrets->locked = true;
        const QString key = QStringLiteral("sk-ant-api03-0123456789abcdef");
        for (qsizetype typed = 1; typed <= key.size(); ++typed)
            keys->edit(key.left(typed));
        QCOMPARE(keys->apiKeyText(), key);
        keys->commit();
        QTRY_VERIFY(!keys->errorText().isEmpty());
        QCOMPARE(secrets->writes, 1);
        QVERIFY(keys->errorText().contains(QStringLiteral("wasn't unlocked")));

        // Leaving the field after Enter ends editing again: no second prompt.
        secrets->locked = false;
        keys->commit();
        QCoro::waitFor(Keychain::get(account)); // the keyring answers in order: any write would be done
        QCOMPARE(secrets->writes, 1);
        QVERIFY(!auth->cloudAPIKey());

        // Typed (or pasted) again, it is written again.
        keys->edit(key);
        keys->commit();
        QTRY_COMPARE(auth->cloudAPIKey(), std::optional<QString>(key));
        QCOMPARE(secrets->writes, 2);
        QVERIFY(keys->errorText().isEmpty());
        QCOMPARE(byokReports(), QList<bool>{true});
    }

    // Closing the window ends editing too; the write finishes after the page
    // has gone, and is reported.
    void aKeyLeftInTheFieldIsWrittenAsThePageCloses()
    {
        auto keys = model();
        keys->edit(QStringLiteral("sk-ant-typed"));
        keys.reset();
        QTRY_COMPARE(secrets->items.value(account), QStringLiteral("sk-ant-typed"));
        QTRY_COMPARE(byokReports(), QList<bool>{true});
        QCOMPARE(secrets->writes, 1);
    }

    // A key the keyring had not taken when the program last ended (its
    // prompt unanswered, or no keyring service at all) is not lost without a
    // word: the first start whose field shows says so, and why, and later
    // starts say nothing. Only the user's key counts, and not while a legacy
    // copy of it waits to be moved.
    void aKeyNotSavedAtTheLastEndIsToldOnce_data()
    {
        QTest::addColumn<bool>("noKeyring");
        QTest::addColumn<QString>("said");
        QTest::newRow("the keyring had not taken it")
            << false
            << "The key typed before Brisolt last quit wasn't saved: the keyring hadn't stored it when Brisolt ended. Type or "
               "paste the key again.";
        QTest::newRow("no keyring service")
            << true << "The key typed before Brisolt last quit wasn't saved: no keyring (Secret Service) was available to keep it.";
    }
    void aKeyNotSavedAtTheLastEndIsToldOnce()
    {
        QFETCH(bool, noKeyring);
        QFETCH(QString, said);
        auto keys = model();
        auth->noteUnsavedAtEnd({{QStringLiteral("dev.user_id"), noKeyring}});
        f->prefs.setCloudAPIKey(QStringLiteral("sk-legacy"));
        auth->noteUnsavedAtEnd({{account, noKeyring}});
        QVERIFY(!f->storedDefaults().contains("brisolt.cloudAPIKeyUnsaved"));
        f->prefs.setCloudAPIKey(std::nullopt);
        auth->noteUnsavedAtEnd({{QStringLiteral("dev.user_id"), false}, {account, noKeyring}});
        QVERIFY(f->storedDefaults().contains("brisolt.cloudAPIKeyUnsaved"));
        keys.reset();

        // A start whose settings never open has not told it.
        nextStart(false);
        QCOMPARE(errorTextAtNextStart(), said);
        QCOMPARE(errorTextAtNextStart(), QString());
    }

    // Typing or clearing the key is the user's answer to the note: the pages
    // of the same run say it no more, whatever the keyring does with the key.
    void aKeyNotSavedAtTheLastEndIsNotToldOnceTheUserActs_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("keyring");
        QTest::newRow("typed, no keyring") << "sk-ant-again" << false;
        QTest::newRow("typed, kept") << "sk-ant-again" << true;
        QTest::newRow("cleared") << "" << true;
    }
    void aKeyNotSavedAtTheLastEndIsNotToldOnceTheUserActs()
    {
        QFETCH(QString, typed);
        QFETCH(bool, keyring);
        secrets->unavailable = !keyring;
        f->prefs.setCloudAPIKeyUnsaved(PreferencesService::UnsavedKey::noKeyring);
        auto keys = model();
        QCOMPARE(keys->errorText(), IntegrationsSettingsModel::lostAtLastEndText(PreferencesService::UnsavedKey::noKeyring));
        keys->edit(QStringLiteral("sk"));
        keys->setAPIKey(typed);
        QCoro::waitFor(Keychain::get(account)); // the keyring answers in order: the write is done
        const IntegrationsSettingsModel other(*auth, f->tracker(), probe());
        QCOMPARE(other.errorText(), QString());
    }

    void aKeyWithALineBreakIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("line feed") << "sk-ant\nX-Other: 1";
        QTest::newRow("carriage return") << "sk-ant\r";
    }
    void aKeyWithALineBreakIsRefused()
    {
        QFETCH(QString, typed);
        secrets->items.insert(account, QStringLiteral("sk-old"));
        auto keys = model();
        QCOMPARE(keys->apiKeyText(), QStringLiteral("sk-old"));
        QSignalSpy text(keys.get(), &IntegrationsSettingsModel::apiKeyTextChanged);
        keys->setAPIKey(typed);
        QCOMPARE(secrets->items.value(account), QStringLiteral("sk-old"));
        // The field goes back to the stored key and says why.
        QCOMPARE(keys->apiKeyText(), QStringLiteral("sk-old"));
        QCOMPARE(text.count(), 1);
        QVERIFY(!keys->errorText().isEmpty());
        QVERIFY(f->events.isEmpty());
    }

    void withoutAKeyringNothingIsKept()
    {
        secrets->unavailable = true;
        auto keys = model();
        keys->setAPIKey(QStringLiteral("sk-ant"));
        QTRY_VERIFY(keys->errorText().contains(QStringLiteral("can't be stored")));
        QVERIFY(!keys->usesCloud());
        QVERIFY(f->events.isEmpty());
        QVERIFY(!f->storedDefaults().contains("brisolt.cloudAPIKey"));
        QVERIFY(!f->prefs.cloudAPIKey());

        // Once the keyring is back the next keystroke stores it and is reported.
        secrets->unavailable = false;
        keys->setAPIKey(QStringLiteral("sk-ant2"));
        QTRY_VERIFY(keys->errorText().isEmpty());
        QVERIFY(keys->usesCloud());
        QCOMPARE(byokReports(), QList<bool>{true});
    }

    // A keyring left locked (its unlock prompt dismissed) is there: the field
    // says it was not unlocked, so the user knows that trying again works,
    // rather than that there is no keyring.
    void aRefusedKeySaysWhy_data()
    {
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<bool>("removing");
        QTest::addColumn<QString>("said");
        QTest::newRow("no Secret Service, storing")
            << "unavailable" << false << "The key can't be stored: no keyring (Secret Service) is available. Nothing was saved.";
        QTest::newRow("no Secret Service, removing") << "unavailable" << true << "The key couldn't be removed from the keyring.";
        QTest::newRow("keyring not unlocked, storing")
            << "locked" << false
            << "The key wasn't saved: the keyring wasn't unlocked. Type or paste the key again and unlock the keyring when asked.";
        QTest::newRow("keyring not unlocked, removing")
            << "locked" << true
            << "The key wasn't removed: the keyring wasn't unlocked. Clear the field again and unlock the keyring when asked.";
        QTest::newRow("keyring not created")
            << "not created" << false
            << "The key wasn't saved: the keyring wasn't created. Type or paste the key again and create the keyring when asked.";
    }
    void aRefusedKeySaysWhy()
    {
        QFETCH(QString, keyring);
        QFETCH(bool, removing);
        QFETCH(QString, said);
        secrets->items.insert(account, QStringLiteral("sk-old"));
        auto keys = model();
        secrets->locked = keyring == QStringLiteral("locked");
        secrets->unavailable = keyring == QStringLiteral("unavailable");
        secrets->noKeyring = keyring == QStringLiteral("not created");
        keys->setAPIKey(removing ? QString() : QStringLiteral("sk-new"));
        QTRY_COMPARE(keys->errorText(), said);
        QCOMPARE(auth->cloudAPIKey(), std::optional<QString>(QStringLiteral("sk-old")));

        // Unlocked this time: the same edit again goes through and the words go.
        secrets->locked = secrets->unavailable = secrets->noKeyring = false;
        keys->setAPIKey(removing ? QString() : QStringLiteral("sk-new"));
        QTRY_VERIFY(keys->errorText().isEmpty());
        QCOMPARE(auth->cloudAPIKey(), removing ? std::nullopt : std::optional<QString>(QStringLiteral("sk-new")));
    }

    // Without a key the line names the on-device road only while a local
    // model answers; otherwise it says plainly that nothing will classify.
    void statusWithoutAKeyNamesOnlyARoadThatAnswers()
    {
        localModel = false;
        auto keys = model();
        QTRY_VERIFY(keys->nothingClassifies());
        QCOMPARE(keys->statusText(), QStringLiteral("No API key and no local model: routed shots won't be classified"));
        QCOMPARE(keys->statusSymbol(), QStringLiteral("exclamationmark.triangle.fill"));

        keys->setAPIKey(QStringLiteral("sk"));
        QTRY_VERIFY(keys->usesCloud());
        QVERIFY(!keys->nothingClassifies());
        // A server started meanwhile is found when the key goes again.
        localModel = true;
        const int asked = probes;
        keys->setAPIKey(QString());
        QTRY_COMPARE(keys->statusText(), QStringLiteral("On-device text-only fallback when you route to a capsule"));
        QVERIFY(probes > asked);
        QCOMPARE(keys->statusSymbol(), QStringLiteral("cpu"));
        QVERIFY(!keys->nothingClassifies());
    }

    void statusFollowsTheKeyTheAnalysisUses()
    {
        // A legacy key the keyring could not take at launch is still used:
        // the field shows it, and clearing the field removes it too.
        secrets->unavailable = true;
        f->prefs.setCloudAPIKey(QStringLiteral("sk-legacy"));
        auto keys = model();
        QVERIFY(keys->usesCloud());
        QCOMPARE(keys->apiKeyText(), QStringLiteral("sk-legacy"));
        secrets->unavailable = false;
        keys->setAPIKey(QStringLiteral("sk-new"));
        QTRY_COMPARE(secrets->items.value(account), QStringLiteral("sk-new"));
        // The legacy copy goes once the keyring has answered, on a later turn.
        QTRY_VERIFY(!f->prefs.cloudAPIKey());
        QVERIFY(!f->storedDefaults().contains("brisolt.cloudAPIKey"));
        keys->setAPIKey(QString());
        QTRY_VERIFY(!auth->cloudAPIKey());
        QVERIFY(!keys->usesCloud());
    }
};

QTEST_GUILESS_MAIN(TestIntegrationsSettings)
#include "tst_IntegrationsSettings.moc"
