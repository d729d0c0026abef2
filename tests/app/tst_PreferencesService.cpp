/*
 * Exercises PreferencesService on top of a UserDefaults JSON file inside a throwaway
 * TestEnvironment. Each test builds the same stack: a UserDefaults at the config path, a Calls
 * record, and a service whose hooks log into that record. What reached disk is checked by opening
 * a second UserDefaults on the same path, which sees every change made before it in this process.
 * The cases cover defaults, strict parsing, clamping, same-value writes, key removal, setting
 * unreadable data aside, background and failed writes, and the desktop hooks.
 */
#include "app/PreferencesService.h"
#include "platform/UserDefaults.h"

#include "FailingWrites.h"
#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

class TestPreferencesService : public QObject {
    Q_OBJECT

    struct Calls {
        // Each value handed to the first hook, in call order, so a test can see the hook fire even
        // when the value did not change.
        QList<bool> optIn;
        // Each value handed to the third hook; only real changes reach it, as
        // skipPreviewWritesTheDesktopSettingOnChangeOnly shows.
        QList<bool> thumbnailWrites;
        // Returned by the second hook; set it before constructing a service to control what that
        // service reads as the current system setting.
        bool systemThumbnail = true;
    };

    // The lambdas capture calls by reference, so the Calls object must outlive every service built
    // from them. The third hook always reports success.
    static PreferencesHooks hooks(Calls &calls)
    {
        return {[&calls](bool v) { calls.optIn << v; }, [&calls] { return calls.systemThumbnail; },
                [&calls](bool v) {
                    calls.thumbnailWrites << v;
                    return true;
                }};
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened yields a marker instead of empty bytes, so a comparison
        // with earlier contents fails rather than matching an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

    static QJsonValue stored(const test::TestEnvironment &env, const char *key)
    {
        // A separate instance reads the file afresh, so the result shows what was written rather
        // than the in-memory state of the instance under test.
        UserDefaults fresh(env.configDir() + "/brisolt/defaults.json");
        return fresh.value(QLatin1String(key));
    }

private Q_SLOTS:
    void defaultsWhenEmpty()
    {
        test::TestEnvironment env;
        UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
        Calls calls;
        // Nothing exists on disk, so each getter returns its built-in default.
        PreferencesService p(defaults, hooks(calls));
        QCOMPARE(p.appearance(), PreferencesService::Appearance::Dark);
        QVERIFY(p.analyticsOptedIn());
        QVERIFY(p.notificationsEnabled());
        QVERIFY(!p.skipDesktopToolPreview());
        QVERIFY(p.capsules().isEmpty());
        QVERIFY(p.watchedFolder().isEmpty());
        QCOMPARE(p.ephemeralRetentionDays(), 14);
        QCOMPARE(p.hudAutoInboxSeconds(), 8);
        QCOMPARE(p.hudTimerWarmupDelay(), 0.6);
        QCOMPARE(p.hudStackRotationPerDepth(), -1.8);
        QVERIFY(!QFile::exists(defaults.filePath())); // construction writes nothing
    }

    void storedValuesAreReadStrictly_data()
    {
        // Appearance is carried as an int so the enum can be compared through QTEST.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("appearance");
        QTest::addColumn<qint64>("retention");
        QTest::addColumn<qint64>("autoInbox");
        // Appearance must be exactly lowercase "light"; "Light" and "LIGHT" fall back to Dark
        // instead of being matched loosely.
        QTest::newRow("Light capitalised") << QByteArray(R"({"brisolt.appearance":"Light"})") << int(PreferencesService::Appearance::Dark)
                                           << qint64(14) << qint64(8);
        QTest::newRow("LIGHT") << QByteArray(R"({"brisolt.appearance":"LIGHT"})") << int(PreferencesService::Appearance::Dark) << qint64(14)
                               << qint64(8);
        QTest::newRow("light") << QByteArray(R"({"brisolt.appearance":"light"})") << int(PreferencesService::Appearance::Light)
                               << qint64(14) << qint64(8);
        // A number stored as text is not converted: "30" leaves retention at the default 14.
        QTest::newRow("retention as text") << QByteArray(R"({"brisolt.ephemeralRetentionDays":"30"})")
                                           << int(PreferencesService::Appearance::Dark) << qint64(14) << qint64(8);
        // The loaded value is not clamped, although the setter would turn 30 into 20.
        QTest::newRow("stored 30 loads unclamped")
            << QByteArray(R"({"brisolt.hudAutoInboxSeconds":30})") << int(PreferencesService::Appearance::Dark) << qint64(14) << qint64(30);
        // Unparseable JSON gives every default instead of failing construction.
        QTest::newRow("garbage file") << QByteArray("not json") << int(PreferencesService::Appearance::Dark) << qint64(14) << qint64(8);
    }

    void storedValuesAreReadStrictly()
    {
        QFETCH(QByteArray, json);
        test::TestEnvironment env;
        const QString path = env.writeFile(".config/brisolt/defaults.json", json);
        UserDefaults defaults(path);
        Calls calls;
        PreferencesService p(defaults, hooks(calls));
        QTEST(int(p.appearance()), "appearance");
        QTEST(p.ephemeralRetentionDays(), "retention");
        QTEST(p.hudAutoInboxSeconds(), "autoInbox");
    }

    // The setter clamps to 2..20 before storing, so 1 becomes 2 and 25 becomes 20, and the clamped
    // value is what lands on disk.
    void autoInboxSecondsClampOnAssignment()
    {
        test::TestEnvironment env;
        UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
        Calls calls;
        PreferencesService p(defaults, hooks(calls));
        p.setHudAutoInboxSeconds(1);
        QCOMPARE(p.hudAutoInboxSeconds(), 2);
        QCOMPARE(stored(env, "brisolt.hudAutoInboxSeconds").toInteger(), 2);
        p.setHudAutoInboxSeconds(25);
        QCOMPARE(p.hudAutoInboxSeconds(), 20);
        QCOMPARE(stored(env, "brisolt.hudAutoInboxSeconds").toInteger(), 20);
    }

    void sameValueWritesButDoesNotNotify()
    {
        test::TestEnvironment env;
        UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
        Calls calls;
        PreferencesService p(defaults, hooks(calls));
        QSignalSpy spy(&p, &PreferencesService::analyticsOptedInChanged);
        // Opt-in defaults to true, so this set is no change: no signal is emitted, yet the value
        // is still written and the hook still called with true.
        p.setAnalyticsOptedIn(true);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(stored(env, "brisolt.analyticsOptedIn"), QJsonValue(true));
        QCOMPARE(calls.optIn, QList<bool>{true});
        // A real change both notifies once and calls the hook again, so the hook list grows to two
        // entries.
        p.setAnalyticsOptedIn(false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(calls.optIn, (QList<bool>{true, false}));

        QSignalSpy appearance(&p, &PreferencesService::appearanceChanged);
        // Dark is the default, so no signal is emitted, but the key is still written, in
        // lowercase.
        p.setAppearance(PreferencesService::Appearance::Dark);
        QCOMPARE(appearance.count(), 0);
        QCOMPARE(stored(env, "brisolt.appearance").toString(), QStringLiteral("dark"));
    }

    void noneRemovesKeys()
    {
        test::TestEnvironment env;
        const QString folder = env.path("Shots");
        // The folder must exist; a missing folder makes the bookmark save fail, as
        // missingWatchedFolderKeepsPreviousBookmark shows.
        QDir().mkpath(folder);
        {
            // Each block ends by destroying the service and the defaults, which leaves every
            // change in the file before the next block opens it.
            UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
            Calls calls;
            PreferencesService p(defaults, hooks(calls));
            p.setWatchedFolder(QUrl::fromLocalFile(folder));
            p.setOriginalScreenshotLocation(QStringLiteral("/tmp/x"));
        }
        {
            UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
            Calls calls;
            PreferencesService p(defaults, hooks(calls));
            // The second opening reads back the bookmark written by the first, so it did persist.
            QCOMPARE(p.watchedFolder().toLocalFile(), folder);
            // An empty URL and nullopt remove their keys instead of storing empty values;
            // afterwards both read as undefined, not as null.
            p.setWatchedFolder({});
            p.setOriginalScreenshotLocation(std::nullopt);
        }
        QVERIFY(stored(env, "brisolt.watchedFolderBookmark").isUndefined());
        QVERIFY(stored(env, "brisolt.originalScreenshotLocation").isUndefined());
    }

    void unreadableCapsuleListIsKeptAside()
    {
        test::TestEnvironment env;
        // This entry has a taxonomy; the next one lacks it, and that alone makes the list fail to
        // decode.
        const QByteArray good = R"({"id":"6F1C2A7E-3B7D-4C47-9A9E-0D1F2E3A4B5C","name":"A","createdAt":1,"taxonomy":{"groups":[]}})";
        const QByteArray bad = R"({"id":"6F1C2A7E-3B7D-4C47-9A9E-0D1F2E3A4B5D","name":"B","createdAt":1})";
        const QByteArray list = "[" + good + "," + bad + "]";
        // Capsules are stored as an object whose "data" field holds the base64 of the JSON list,
        // the form that UserDefaults::data reads back below.
        const QByteArray file =
            QJsonDocument(QJsonObject{{"brisolt.capsules", QJsonObject{{"data", QString::fromLatin1(list.toBase64())}}}}).toJson();
        const QString path = env.writeFile(".config/brisolt/defaults.json", file);
        test::RecordingLogSink logs;
        UserDefaults defaults(path);
        Calls calls;
        PreferencesService p(defaults, hooks(calls));
        // One bad entry discards the whole list rather than just that entry.
        QVERIFY(p.capsules().isEmpty());

        Capsule c{QUuid::createUuid(), QStringLiteral("New"), std::nullopt, std::nullopt, Date::now(), CapsuleTaxonomy::empty(), false};
        // The first write over the unreadable list first keeps the old bytes under
        // "brisolt.capsules.unreadable", then stores the new one-capsule list.
        p.mutateCapsules([&](QList<Capsule> &caps) { caps.append(c); });
        QCOMPARE(p.capsule(c.id)->name, QStringLiteral("New"));

        UserDefaults reread(path);
        // The kept bytes equal the original list exactly, bad entry included.
        QCOMPARE(reread.data("brisolt.capsules.unreadable"), std::optional<QByteArray>(list));
        QCOMPARE(decodeCapsules(*reread.data("brisolt.capsules"))->size(), 1);
        QVERIFY(logs.contains("brisolt.capsules.unreadable"));
    }

    // A hand edit that breaks the file must not cost the user onboarding,
    // capsules and the analytics choice at the next write, which every launch makes.
    void unreadableDefaultsFileIsKeptAside_data()
    {
        // Each row holds content the JSON reader rejects: a trailing comma, an array where an
        // object is required, and a document cut off mid-string.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("trailing comma") << QByteArray(
            "{\n  \"brisolt.hasCompletedOnboarding\": true,\n  \"brisolt.analyticsOptedIn\": false,\n}\n");
        QTest::newRow("not an object") << QByteArray(R"(["brisolt.analyticsOptedIn", false])");
        QTest::newRow("cut short") << QByteArray("{\"brisolt.capsules\": {\"data\": \"W10");
    }

    void unreadableDefaultsFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        test::TestEnvironment env;
        const QString path = env.writeFile(".config/brisolt/defaults.json", content);
        test::RecordingLogSink logs;
        UserDefaults defaults(path);
        Calls calls;
        PreferencesService p(defaults, hooks(calls));
        // An unreadable file reads as empty, so onboarding is not complete and opt-in is back at
        // its default of true.
        QVERIFY(!p.hasCompletedOnboarding());
        QVERIFY(p.analyticsOptedIn());
        // This first write moves the old file aside before writing a new one, and the write itself
        // still succeeds.
        p.setCompactGrid(true);
        QVERIFY(defaults.lastWriteSucceeded());

        // Exactly one copy is made, named after the file plus "unreadable-" and a UTC stamp.
        const QStringList aside = QDir(QFileInfo(path).path()).entryList({"defaults.json.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // The stamp is eight digits of date, a "T", six digits of time, then "Z".
        QVERIFY(QRegularExpression("^defaults\\.json\\.unreadable-\\d{8}T\\d{6}Z$").match(aside.first()).hasMatch());
        QFile kept(QFileInfo(path).path() + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The kept copy holds the bad bytes unchanged, so a hand edit can be recovered.
        QCOMPARE(kept.readAll(), content);
        QCOMPARE(stored(env, "brisolt.compactGrid"), QJsonValue(true));

        const QList<test::RecordingLogSink::Entry> entries = logs.entries();
        // The log line names the kept file, is logged at critical level, and uses the prefs
        // category.
        const auto logged = std::find_if(entries.cbegin(), entries.cend(),
                                         [&](const auto &e) { return e.message.contains("kept aside as " + aside.first()); });
        QVERIFY(logged != entries.cend());
        QCOMPARE(logged->type, QtCriticalMsg);
        QCOMPARE(logged->category, QStringLiteral("org.brisolt.Brisolt.prefs"));
    }

    // A zero-byte file counts as empty, not unreadable, so writing over it keeps nothing aside.
    void emptyDefaultsFileIsNotKeptAside()
    {
        test::TestEnvironment env;
        const QString path = env.writeFile(".config/brisolt/defaults.json", "");
        UserDefaults defaults(path);
        defaults.setBool("brisolt.compactGrid", true);
        QCOMPARE(QDir(QFileInfo(path).path()).entryList({"defaults.json.unreadable-*"}).size(), 0);
        QCOMPARE(stored(env, "brisolt.compactGrid"), QJsonValue(true));
    }

    // A write that fails leaves the file on disk as it was, byte for byte,
    // keeps every value in memory, and is told once; the first change after
    // the cause is gone writes them all.
    // Files are written on a thread of their own: a burst of changes ends
    // with the last one on disk, another opening in this process reads every
    // change made before it, a failure is told without anyone waiting for it,
    // and the file holds every change once the defaults are gone.
    void writesFollowChangesInTheBackground()
    {
        test::TestEnvironment env;
        const QString folder = env.configDir() + "/brisolt";
        const QString path = folder + "/defaults.json";
        {
            UserDefaults defaults(path);
            // A burst of 201 writes; an opening made right after reads the last value, 200, even
            // though the writes run on another thread.
            for (int i = 0; i <= 200; ++i)
                defaults.setInteger("brisolt.count", i);
            QCOMPARE(UserDefaults(path).integer("brisolt.count"), std::optional<qint64>(200));
            // The spy is on UserDefaults itself, since no service exists in this test.
            QSignalSpy told(&defaults, &UserDefaults::writeErrorChanged);
            {
                // While gone is in scope the config folder is absent, so the write of the flag
                // fails.
                test::FolderGone gone(folder);
                defaults.setBool("brisolt.flag", true);
                // The failure is reported from another thread, so the test waits for it, up to 20
                // seconds.
                QTRY_VERIFY_WITH_TIMEOUT(!defaults.lastWriteSucceeded(), 20000);
                QCOMPARE(told.size(), 1);
            }
            // With the folder back, this change writes the whole in-memory state, including the
            // flag set while writes were failing.
            defaults.setInteger("brisolt.count", 201);
        }
        // Destroying defaults at the closing brace above has left every change in the file.
        UserDefaults reread(path);
        QCOMPARE(reread.integer("brisolt.count"), std::optional<qint64>(201));
        QCOMPARE(reread.boolean("brisolt.flag"), std::optional<bool>(true));
    }

    void failedWritesKeepTheFileAndAreTold_data()
    {
        QTest::addColumn<bool>("diskFull"); // else the folder is gone
        QTest::addColumn<QString>("reason");
        // qt_error_string(EFBIG) is the exact text saveError must show for a full disk; the
        // folder-gone row checks only that some error shows.
        QTest::newRow("disk full mid-write") << true << qt_error_string(EFBIG);
        QTest::newRow("no folder to write into") << false << QString();
    }

    void failedWritesKeepTheFileAndAreTold()
    {
        QFETCH(bool, diskFull);
        QFETCH(QString, reason);
        test::TestEnvironment env;
        const QString folder = env.configDir() + "/brisolt";
        const QString path = folder + "/defaults.json";
        UserDefaults defaults(path);
        Calls calls;
        PreferencesService p(defaults, hooks(calls));
        p.setAppearance(PreferencesService::Appearance::Light);
        // flush waits for the pending write, so before holds the known-good file.
        defaults.flush();
        QVERIFY(p.saveError().isEmpty());
        const QByteArray before = contents(path);
        QSignalSpy told(&p, &PreferencesService::saveErrorChanged);
        const Folder tax{QUuid::createUuid(), QStringLiteral("Tax 2025"), Date{1}};
        {
            test::RecordingLogSink logs;
            // The limit is 16 bytes over the current file size, and the write below must fail
            // against it. Exactly one of full or gone is active in each row.
            std::unique_ptr<test::DiskFull> full = diskFull ? std::make_unique<test::DiskFull>(before.size() + 16) : nullptr;
            std::unique_ptr<test::FolderGone> gone = diskFull ? nullptr : std::make_unique<test::FolderGone>(folder);
            p.setFolders({tax});
            p.setEphemeralRetentionDays(30);
            // Two changes, then flush: both go into one failed write and are told once.
            defaults.flush();
            if (!reason.isEmpty())
                QCOMPARE(p.saveError(), reason);
            QVERIFY(!p.saveError().isEmpty());
            QCOMPARE(told.size(), 1);
            QCOMPARE(p.folders(), QList<Folder>{tax});
            QCOMPARE(p.ephemeralRetentionDays(), 30);
            // With the folder removed, kept() locates its old contents, which must be unchanged.
            const QString keptFolder = gone ? gone->kept() : folder;
            QCOMPARE(contents(keptFolder + "/defaults.json"), before);
            // No temporary or partial file, hidden or not, is left beside defaults.json.
            QCOMPARE(QDir(keptFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});
            const QList<test::RecordingLogSink::Entry> entries = logs.entries();
            QCOMPARE(std::count_if(entries.cbegin(), entries.cend(),
                                   [](const auto &e) { return e.type == QtCriticalMsg && e.message.contains("defaults write failed"); }),
                     1);
        }
        // Once the scope ends the cause is gone, and the file is still the old one.
        QCOMPARE(contents(path), before);
        // The first change after recovery writes folders, retention and this flag together and
        // clears saveError, which emits a second saveErrorChanged.
        p.setCompactGrid(true);
        defaults.flush();
        QVERIFY(p.saveError().isEmpty());
        QCOMPARE(told.size(), 2);
        UserDefaults reread(path);
        // A fresh service over a fresh reading sees all four values, including the earlier Light.
        PreferencesService next(reread, hooks(calls));
        QCOMPARE(next.folders(), QList<Folder>{tax});
        QCOMPARE(next.ephemeralRetentionDays(), 30);
        QVERIFY(next.compactGrid());
        QCOMPARE(next.appearance(), PreferencesService::Appearance::Light);
    }

    void lookupReturnsEarliestOfDuplicates()
    {
        test::TestEnvironment env;
        UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
        Calls calls;
        PreferencesService p(defaults, hooks(calls));
        const QUuid id = QUuid::createUuid();
        // Two folders share one id, and the list keeps both.
        p.setFolders({{id, QStringLiteral("first"), Date{1}}, {id, QStringLiteral("second"), Date{2}}});
        // Lookup returns the first match in list order; an unknown id gives an empty result.
        QCOMPARE(p.folder(id)->name, QStringLiteral("first"));
        QVERIFY(!p.folder(QUuid::createUuid()));
    }

    void skipPreviewWritesTheDesktopSettingOnChangeOnly()
    {
        test::TestEnvironment env;
        UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
        Calls calls;
        PreferencesService p(defaults, hooks(calls));
        // Skipping the preview means turning the system thumbnail off, so the hook gets false. The
        // repeat is no change and calls nothing, and nothing is written to the file.
        p.setSkipDesktopToolPreview(true);
        p.setSkipDesktopToolPreview(true);
        QCOMPARE(calls.thumbnailWrites, QList<bool>{false});
        QVERIFY(!QFile::exists(defaults.filePath()));

        // A new service takes the skip setting from the hook, not from the file: a system
        // thumbnail of false reads as skip true.
        calls.systemThumbnail = false;
        PreferencesService q(defaults, hooks(calls));
        QVERIFY(q.skipDesktopToolPreview());
    }

    void missingWatchedFolderKeepsPreviousBookmark()
    {
        test::TestEnvironment env;
        const QString folder = env.path("Shots");
        QDir().mkpath(folder);
        UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
        Calls calls;
        PreferencesService p(defaults, hooks(calls));
        p.setWatchedFolder(QUrl::fromLocalFile(folder));
        test::RecordingLogSink logs;
        // The folder does not exist, so the bookmark save fails and is logged, yet the service
        // still reports the new URL.
        p.setWatchedFolder(QUrl::fromLocalFile(env.path("gone")));
        QCOMPARE(p.watchedFolder().toLocalFile(), env.path("gone"));
        QVERIFY(logs.contains("save watched folder bookmark failed"));
        // The stored bookmark is still the earlier folder.
        QCOMPARE(QString::fromUtf8(*UserDefaults(defaults.filePath()).data("brisolt.watchedFolderBookmark")), folder);
    }
};

// Runs without a GUI application, since no window is opened.
QTEST_GUILESS_MAIN(TestPreferencesService)
#include "tst_PreferencesService.moc"
