/*
 * Drives the onboarding step that chooses a watched folder, points the desktop's screenshot tool
 * at it, registers autostart and sets the tool's preview, against a fake of the desktop's
 * screenshot settings that keeps and counts every write. Each test gets a fresh temporary
 * environment and defaults file from init and may seed the fake. It then calls start, so the
 * preferences read the seeded settings before the step exists. A press of Continue saves on the
 * event loop, so tests wait for isWorking to clear before checking the folder, the stored
 * preferences, the fake's writes and the analytics events in their order.
 */
#include "app/PreferencesService.h"
#include "capture/DesktopScreenshotTool.h"
#include "onboarding/ScreenshotPreferencesStep.h"
#include "platform/LoginItemService.h"
#include "platform/UserDefaults.h"

#include "EventTurns.h"
#include "FakeTrayHost.h"
#include "TestEnvironment.h"

#include <QtTest>

using namespace brisolt;

namespace {

// One analytics event as the step reported it; an event without properties is kept with an empty
// object, so tests can look keys up without checking first.
struct Recorded {
    QString name;
    QJsonObject properties;
};

} // namespace

// The desktop's screenshot settings are a fake that records what is written;
// the home folder and the autostart folder are a temporary directory.
class TestScreenshotPreferencesStep : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestEnvironment> env;
    // The backing store shared by the preferences and the fake settings; its file path lets a test
    // reread what was persisted.
    std::unique_ptr<UserDefaults> defaults;
    // Not owned: setSettings takes the fake over in init, and this pointer is kept only to seed
    // and inspect it until cleanup.
    FakeScreenshotSettings *desktop = nullptr;
    std::unique_ptr<PreferencesService> prefs;
    std::unique_ptr<ScreenshotPreferencesStep> step;
    // Handed to every step built here, including the second step of the rerun test.
    test::FakeTrayHost tray;
    // Filled by the step's analytics callback in firing order and emptied by init before each
    // test.
    QList<Recorded> events;

    QString home() const { return env->home(); }
    QString brisoltFolder() const { return env->home() + QStringLiteral("/Brisolt"); }
    // Asks the autostart service afresh on each call, so it shows what the step has written by
    // then.
    bool autostartRegistered() const { return XdgAutostart::forThisProgram().status() == LoginItemService::Status::Enabled; }
    // Event names in firing order, so a whole sequence can be compared at once.
    QStringList names() const
    {
        QStringList list;
        for (const auto &e : events)
            list.append(e.name);
        return list;
    }

    // Builds the preferences after the desktop settings, as the program does:
    // the preview switch starts from what the desktop says.
    void start()
    {
        // The hooks are filled from whatever settings are installed at this moment, which is why
        // tests seed the fake before calling start.
        PreferencesHooks hooks;
        DesktopScreenshotTool::fillThumbnailHooks(hooks);
        prefs = std::make_unique<PreferencesService>(*defaults, std::move(hooks));
        step = std::make_unique<ScreenshotPreferencesStep>(
            *prefs,
            [this](const AnalyticsEvent &e) {
                // With value_or, an event that carries no properties reads as an empty object.
                events.append({e.name(), e.properties().value_or(QJsonObject())});
            },
            tray);
    }

    void pressContinue(QSignalSpy &continued)
    {
        step->continueTapped();
        // The save must still be running right after the call, which shows it is deferred;
        // QTRY_VERIFY then turns the event loop until it ends or times out.
        QVERIFY(step->isWorking());
        QTRY_VERIFY(!step->isWorking());
        Q_UNUSED(continued);
    }

private Q_SLOTS:
    // Runs before each test; the desktop starts out saving under the temporary home, so a later
    // move away from that folder shows up as the original location.
    void init()
    {
        env = std::make_unique<test::TestEnvironment>();
        defaults = std::make_unique<UserDefaults>(env->path(QStringLiteral("defaults.json")));
        auto fake = std::make_unique<FakeScreenshotSettings>(*defaults);
        desktop = fake.get();
        desktop->storedLocation = env->home() + QStringLiteral("/Pictures/Screenshots");
        DesktopScreenshotTool::setSettings(std::move(fake));
        events.clear();
    }

    // The step and preferences go before the settings and defaults they refer to, and the settings
    // are uninstalled so the next init installs a fresh fake.
    void cleanup()
    {
        step.reset();
        prefs.reset();
        DesktopScreenshotTool::setSettings(nullptr);
        desktop = nullptr;
        defaults.reset();
        env.reset();
    }

    // With every default, the step creates Brisolt under home, watches it, remembers the desktop's
    // former folder, points the tool at Brisolt, registers autostart and turns the tool's preview
    // off, reporting a folder event and then a saved event.
    void continueWithTheDefaultsSetsEverythingUp()
    {
        start();
        // Before the save, the preference follows the desktop, whose preview has not been switched
        // off.
        QVERIFY(!prefs->skipDesktopToolPreview());
        QSignalSpy continued(step.get(), &ScreenshotPreferencesStep::continued);
        pressContinue(continued);

        QCOMPARE(continued.count(), 1);
        QVERIFY(QFileInfo(brisoltFolder()).isDir());
        QCOMPARE(prefs->watchedFolder(), QUrl::fromLocalFile(brisoltFolder()));
        QCOMPARE(prefs->originalScreenshotLocation(), std::optional<QString>(home() + "/Pictures/Screenshots"));
        QCOMPARE(desktop->storedLocation, std::optional<QString>(brisoltFolder()));
        QVERIFY(prefs->didChangeDesktopToolLocation());
        QVERIFY(autostartRegistered());
        QVERIFY(prefs->skipDesktopToolPreview());
        // Skipping the tool's preview is written to the desktop as its thumbnail set to false.
        QCOMPARE(desktop->storedShowsThumbnail, std::optional<bool>(false));
        QVERIFY(!step->hasError());

        QCOMPARE(names(), QStringList({"onboarding.folder_chosen", "onboarding.preferences_saved"}));
        // created_new, because CreateNew is the choice when no folder has been picked.
        QCOMPARE(events[0].properties.value("kind").toString(), QStringLiteral("created_new"));
        QCOMPARE(events[1].properties.value("launch_at_login").toBool(), true);
        QCOMPARE(events[1].properties.value("show_captures_instantly").toBool(), true);

        // What the program reads at its next start.
        UserDefaults reread(defaults->filePath());
        // A fresh UserDefaults on the same file shows that the bookmark and the flag reached disk;
        // the bookmark resolves back to the Brisolt folder's URL.
        QCOMPARE(PreferencesService::resolveBookmark(*reread.data("brisolt.watchedFolderBookmark")),
                 std::optional<QUrl>(QUrl::fromLocalFile(brisoltFolder())));
        QVERIFY(reread.boolValue("brisolt.didChangeMacOSScreenshotLocation"));
    }

    // A desktop whose screenshot tool has no folder to set: the step says so
    // in plain words and goes on without claiming to have changed anything.
    void desktopToolWithoutAFolderIsToldNotClaimed()
    {
        // The fake now reports that its tool has no save folder to set.
        desktop->pointsTool = false;
        start();
        QVERIFY(step->locationNotice().contains(QStringLiteral("can\u2019t be set to save into a folder")));
        QSignalSpy continued(step.get(), &ScreenshotPreferencesStep::continued);
        pressContinue(continued);

        QCOMPARE(continued.count(), 1);
        QCOMPARE(prefs->watchedFolder(), QUrl::fromLocalFile(brisoltFolder()));
        // With no location write, no original location is recorded and the change flag stays off.
        QCOMPARE(desktop->writes, 1); // the preview switch only
        QVERIFY(!prefs->didChangeDesktopToolLocation());
        QCOMPARE(prefs->originalScreenshotLocation(), std::nullopt);

        desktop->pointsTool = true;
        // locationNotice is worked out anew from the settings on each call, so it empties once the
        // tool can take a folder again.
        QVERIFY(step->locationNotice().isEmpty());
    }

    // Each row gives whether the existing-folder option is selected at Continue, a folder picked
    // beforehand, the folder expected to be watched and the kind reported. Row one shows that the
    // existing option with nothing picked still watches Brisolt but reports used_existing. Row
    // three shows that a picked folder is ignored once CreateNew is selected again.
    void folderChoices_data()
    {
        QTest::addColumn<bool>("useExisting");
        QTest::addColumn<QString>("picked"); // relative to home; empty = none
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("kind");
        QTest::newRow("existing option without a folder") << true << ""
                                                          << "Brisolt"
                                                          << "used_existing";
        QTest::newRow("picked folder") << true << "Shots/2026"
                                       << "Shots/2026"
                                       << "used_existing";
        QTest::newRow("picked, then back to new") << false << "Shots/2026"
                                                  << "Brisolt"
                                                  << "created_new";
    }

    void folderChoices()
    {
        QFETCH(bool, useExisting);
        QFETCH(QString, picked);
        QFETCH(QString, expected);
        QFETCH(QString, kind);
        start();
        // Picking a folder selects UseExisting by itself and keeps the full path.
        if (!picked.isEmpty()) {
            step->folderChosen(QUrl::fromLocalFile(home() + u'/' + picked));
            QCOMPARE(step->folderChoice(), int(ScreenshotPreferencesStep::UseExisting));
            QCOMPARE(step->customFolderPath(), home() + u'/' + picked);
        }
        // Set after any pick, so each row decides the choice that is in force at Continue.
        step->setFolderChoice(useExisting ? ScreenshotPreferencesStep::UseExisting : ScreenshotPreferencesStep::CreateNew);
        QSignalSpy continued(step.get(), &ScreenshotPreferencesStep::continued);
        pressContinue(continued);
        QCOMPARE(continued.count(), 1);
        QCOMPARE(prefs->watchedFolder(), QUrl::fromLocalFile(home() + u'/' + expected));
        // The test never creates Shots/2026, so this shows the step creates a picked folder that
        // does not exist yet, as well as Brisolt.
        QVERIFY(QFileInfo(home() + u'/' + expected).isDir());
        QCOMPARE(events[0].properties.value("kind").toString(), kind);
        // The picked folder stays in memory after switching back.
        if (!picked.isEmpty())
            QCOMPARE(step->customFolderPath(), home() + u'/' + picked);
    }

    void cancelledDialogChangesNothing()
    {
        start();
        // An empty URL, as a cancelled dialog gives, leaves the choice at CreateNew with no custom
        // folder.
        step->folderChosen(QUrl());
        QCOMPARE(step->folderChoice(), int(ScreenshotPreferencesStep::CreateNew));
        QVERIFY(step->customFolder().isEmpty());
    }

    void failingScreenshotSettingsShowTheErrorAndKeepTheFlag()
    {
        // The next settings write gets a finished run carrying 1 instead of 0; the retry below
        // gives 0 and succeeds.
        desktop->nextWrite = ToolRun{ToolRun::Status::Finished, 1, {}, {}};
        start();
        QSignalSpy continued(step.get(), &ScreenshotPreferencesStep::continued);
        pressContinue(continued);

        // The step stops at the failing write: no continued signal, no events, no autostart, no
        // flag and no preview change.
        QCOMPARE(continued.count(), 0);
        QCOMPARE(step->errorMessage(), std::optional<QString>(QStringLiteral("the screenshot settings could not be written")));
        QVERIFY(!prefs->didChangeDesktopToolLocation());
        QVERIFY(!defaults->contains("brisolt.didChangeMacOSScreenshotLocation"));
        QVERIFY(events.isEmpty());
        QVERIFY(!autostartRegistered());
        QVERIFY(!prefs->skipDesktopToolPreview());
        // Written before the failure, and kept.
        QCOMPARE(prefs->watchedFolder(), QUrl::fromLocalFile(brisoltFolder()));
        QCOMPARE(prefs->originalScreenshotLocation(), std::optional<QString>(home() + "/Pictures/Screenshots"));

        // The message stays until the next press, which retries the whole save.
        QVERIFY(step->hasError());
        // Clearing the error takes effect as soon as the press is made, before the retried save
        // finishes.
        desktop->nextWrite = ToolRun{ToolRun::Status::Finished, 0, {}, {}};
        step->continueTapped();
        QVERIFY(!step->hasError());
        QTRY_COMPARE(continued.count(), 1);
        QVERIFY(prefs->didChangeDesktopToolLocation());
    }

    void unstartableToolShowsItsError()
    {
        // A tool that cannot start; the text in its last field becomes the step's error message as
        // it stands.
        desktop->nextWrite = ToolRun{ToolRun::Status::FailedToStart, -1, {}, QStringLiteral("No such file or directory")};
        start();
        QSignalSpy continued(step.get(), &ScreenshotPreferencesStep::continued);
        pressContinue(continued);
        QCOMPARE(step->errorMessage(), std::optional<QString>(QStringLiteral("No such file or directory")));
        QVERIFY(!prefs->didChangeDesktopToolLocation());
    }

    void folderThatCannotBeCreatedWritesNothing()
    {
        // A plain file named Brisolt blocks the folder, so creating it fails before anything is
        // stored or written, and the error names the path.
        env->writeFile(QStringLiteral("Brisolt"), "a file in the way");
        start();
        QSignalSpy continued(step.get(), &ScreenshotPreferencesStep::continued);
        pressContinue(continued);
        QCOMPARE(continued.count(), 0);
        // On failure, prints the step's error text.
        QVERIFY2(step->errorMessage().value_or(QString()).contains(brisoltFolder()), qPrintable(step->errorMessageText()));
        QVERIFY(prefs->watchedFolder().isEmpty());
        QCOMPARE(prefs->originalScreenshotLocation(), std::nullopt);
        QCOMPARE(desktop->writes, 0);
    }

    // On a second run the desktop already saves into Brisolt, and the original location must stay
    // the Pictures folder rather than become Brisolt.
    void aSecondRunKeepsTheFirstRunsOriginalLocation()
    {
        start();
        QSignalSpy continued(step.get(), &ScreenshotPreferencesStep::continued);
        pressContinue(continued);
        QCOMPARE(desktop->storedLocation, std::optional<QString>(brisoltFolder()));

        // Onboarding run again: the desktop now points at our own folder.
        step = std::make_unique<ScreenshotPreferencesStep>(
            *prefs, [](const AnalyticsEvent &) {}, tray);
        QSignalSpy again(step.get(), &ScreenshotPreferencesStep::continued);
        pressContinue(again);
        QCOMPARE(again.count(), 1);
        QCOMPARE(prefs->originalScreenshotLocation(), std::optional<QString>(home() + "/Pictures/Screenshots"));
    }

    // Autostart is registered and the desktop's preview is off beforehand; with both switches
    // turned off at Continue, autostart is removed and the tool's preview is turned back on.
    void switchesOffUndoLoginAndKeepThePreview()
    {
        XdgAutostart autostart = XdgAutostart::forThisProgram();
        // The setup relies on registerItem returning no value.
        QCOMPARE(autostart.registerItem(), std::nullopt);
        desktop->storedShowsThumbnail = false;
        start();
        // With the desktop's preview off, the preference starts on.
        QVERIFY(prefs->skipDesktopToolPreview());
        step->setLaunchAtLogin(false);
        step->setShowCapturesInstantly(false);
        QSignalSpy continued(step.get(), &ScreenshotPreferencesStep::continued);
        pressContinue(continued);
        QVERIFY(!autostartRegistered());
        QVERIFY(!prefs->skipDesktopToolPreview());
        QCOMPARE(desktop->storedShowsThumbnail, std::optional<bool>(true));
        QCOMPARE(events[1].properties.value("launch_at_login").toBool(), false);
        QCOMPARE(events[1].properties.value("show_captures_instantly").toBool(), false);
    }

    // No back end has a preview of its own to skip: the switch is not
    // offered, and its untouched setting is what the report carries.
    void toolWithoutAPreviewOffersNoInstantSwitch()
    {
        // The fake now reports that its tool has no thumbnail setting to change.
        desktop->thumbnailSettable = false;
        start();
        QVERIFY(!step->offersShowCapturesInstantly());
        // The switch reads on but is not offered, and the saved event still reports false because
        // the preference was never changed.
        QVERIFY(step->showCapturesInstantly());
        QSignalSpy continued(step.get(), &ScreenshotPreferencesStep::continued);
        pressContinue(continued);
        QCOMPARE(continued.count(), 1);
        QCOMPARE(desktop->writes, 1); // the location only
        QCOMPARE(desktop->storedShowsThumbnail, std::nullopt);
        QVERIFY(!prefs->skipDesktopToolPreview());
        QCOMPARE(events[1].properties.value("show_captures_instantly").toBool(), false);

        desktop->thumbnailSettable = true;
        // Whether the switch is offered is read from the settings on each call.
        QVERIFY(step->offersShowCapturesInstantly());
    }

    // Two presses in a row lead to one save: one continued signal and one pair of events.
    void aSecondPressWhileSavingIsIgnored()
    {
        start();
        QSignalSpy continued(step.get(), &ScreenshotPreferencesStep::continued);
        step->continueTapped();
        step->continueTapped();
        QTRY_VERIFY(!step->isWorking());
        QVERIFY(test::queuedWorkDone());
        QCOMPARE(continued.count(), 1);
        QCOMPARE(names(), QStringList({"onboarding.folder_chosen", "onboarding.preferences_saved"}));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestScreenshotPreferencesStep)
#include "tst_ScreenshotPreferencesStep.moc"
