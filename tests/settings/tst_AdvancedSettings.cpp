/*
 * Tests AdvancedSettings over a temporary store from StoreFixture: restoring the desktop
 * screenshot location, rerunning onboarding, resetting the screenshot library and raising the
 * capture HUD. Fixture installs FakeScreenshotSettings into DesktopScreenshotTool's global slot
 * before the tab exists and removes it on destruction. It keeps a raw pointer to the fake so tests
 * can inspect and steer its writes. The HUD gets a no-op tracker and the fixture's clock, and the
 * tab is built over the fixture's preferences, context and HUD. Reset is a coroutine, awaited with
 * QCoro::waitFor.
 */
#include "capture/DesktopScreenshotTool.h"
#include "hud/CaptureHUDController.h"
#include "settings/AdvancedSettings.h"

#include "AdvancedFixture.h"
#include "RecordingLogSink.h"
#include "TestClock.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// The tab over a temporary store, a desktop whose screenshot settings only
// record what is written, and a capture card without a window.
struct Fixture : StoreFixture {
    // Declared before hud, whose environment points at it, so it is destroyed after hud.
    TestClock clock;
    // Not owning: DesktopScreenshotTool owns the fake after setSettings, and this pointer stays
    // valid until the destructor clears the slot.
    FakeScreenshotSettings *desktop = nullptr;
    std::unique_ptr<CaptureHUDController> hud;
    // Declared last so it is destroyed first, before hud and the store it was built over.
    std::unique_ptr<AdvancedSettings> tab;

    Fixture()
    {
        auto fake = std::make_unique<FakeScreenshotSettings>(defaults);
        desktop = fake.get();
        // The desktop starts out saving into the program's folder, which is the state a restore
        // undoes.
        desktop->storedLocation = env.home() + QStringLiteral("/Brisolt");
        DesktopScreenshotTool::setSettings(std::move(fake));
        CaptureHUDController::Environment e;
        e.track = [](const AnalyticsEvent &) {};
        e.clock = &clock;
        hud = std::make_unique<CaptureHUDController>(std::move(e));
        tab = std::make_unique<AdvancedSettings>(prefs, context(), *hud);
    }
    // Clearing the global slot keeps a later test from reaching this fixture's freed fake.
    ~Fixture() { DesktopScreenshotTool::setSettings(nullptr); }
};

} // namespace

class TestAdvancedSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restoreGoesBackToTheKeptLocation_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept location") << true;
        QTest::newRow("none kept: the Desktop") << false;
    }
    void restoreGoesBackToTheKeptLocation()
    {
        QFETCH(bool, kept);
        Fixture f;
        const QString original = f.env.home() + QStringLiteral("/Pictures/Screenshots");
        if (kept)
            f.prefs.setOriginalScreenshotLocation(original);
        f.prefs.setDidChangeDesktopToolLocation(true);
        QSignalSpy flag(f.tab.get(), &AdvancedSettings::didChangeScreenshotLocationChanged);
        QVERIFY(f.tab->didChangeScreenshotLocation());

        f.tab->restoreScreenshotLocation();
        // With nothing kept, the restore falls back to the Desktop folder under home.
        QCOMPARE(f.desktop->storedLocation, kept ? original : f.env.home() + QStringLiteral("/Desktop"));
        QVERIFY(!f.tab->didChangeScreenshotLocation());
        QVERIFY(!f.prefs.didChangeDesktopToolLocation());
        // Exactly one flag change happens per restore.
        QCOMPARE(flag.size(), 1);
        QVERIFY(!f.tab->hasRestoreError());
        // The kept location stays for a later run of onboarding.
        QCOMPARE(f.prefs.originalScreenshotLocation(), kept ? std::optional(original) : std::nullopt);
    }

    // The desktop still saves into our folder, so the tab must keep offering
    // the way back and say what went wrong.
    void failedRestoreKeepsTheFlagAndShowsTheError()
    {
        Fixture f;
        RecordingLogSink log;
        f.prefs.setDidChangeDesktopToolLocation(true);
        // The next settings write reports 1 where a successful one reports 0, and the tab treats
        // it as failed.
        f.desktop->nextWrite = ToolRun{ToolRun::Status::Finished, 1, {}, {}};
        QSignalSpy error(f.tab.get(), &AdvancedSettings::restoreErrorChanged);

        f.tab->restoreScreenshotLocation();
        QVERIFY(f.prefs.didChangeDesktopToolLocation());
        QVERIFY(f.tab->didChangeScreenshotLocation());
        QCOMPARE(f.desktop->storedLocation, f.env.home() + QStringLiteral("/Brisolt"));
        QCOMPARE(f.tab->restoreError(),
                 std::optional<QString>(
                     QStringLiteral("The screenshot location couldn\u2019t be restored: the screenshot settings could not be written.")));
        QCOMPARE(error.size(), 1);
        QVERIFY(log.contains(QStringLiteral("restore screenshot location failed err=the screenshot settings could not be written")));

        // A second try that works clears both.
        f.desktop->nextWrite = ToolRun{ToolRun::Status::Finished, 0, {}, {}};
        f.tab->restoreScreenshotLocation();
        QVERIFY(!f.tab->hasRestoreError());
        QVERIFY(!f.prefs.didChangeDesktopToolLocation());
    }

    void rerunOnboardingClearsOnlyTheCompletionFlag()
    {
        Fixture f;
        f.prefs.setHasCompletedOnboarding(true);
        f.prefs.setDidChangeDesktopToolLocation(true);
        f.prefs.setWatchedFolder(QUrl::fromLocalFile(f.env.home()));
        f.tab->setShowingOnboardingReset(true);
        f.tab->rerunOnboarding();
        QVERIFY(!f.prefs.hasCompletedOnboarding());
        QVERIFY(f.prefs.didChangeDesktopToolLocation());
        QCOMPARE(f.prefs.watchedFolder(), QUrl::fromLocalFile(f.env.home()));
        // The location stays changed and the desktop settings are not written.
        QCOMPARE(f.desktop->writes, 0);
    }

    // Every screenshot record goes, also from memory; the files, the usage
    // log and the preferences stay.
    void resetRemovesEveryScreenshotRecordAndNothingElse()
    {
        Fixture f;
        const QUuid capsule = QUuid::createUuid();
        Screenshot *filed = f.addShot(QStringLiteral("a.png"), 10);
        filed->setCapsuleID(capsule);
        f.addShot(QStringLiteral("b.png"), 20);
        f.addLog(QStringLiteral("routing"), QStringLiteral("claude-haiku-4-5"), 10, 1);
        QVERIFY(f.save());
        // A capsule referenced by the filed shot sits in the preferences and must survive the
        // reset.
        Capsule kept;
        kept.id = capsule;
        kept.name = QStringLiteral("Work");
        f.prefs.setCapsules({kept});
        RecordingLogSink log;

        // reset() is a coroutine; waitFor runs the event loop until it yields its success flag.
        QVERIFY(QCoro::waitFor(f.tab->reset()));
        QCOMPARE(f.storedRows(QStringLiteral("Screenshot")), 0);
        // Rows are counted from the context as well as from disk, and the Screenshot object left
        // in memory is marked deleted.
        QCOMPARE(f.context().fetchCount<Screenshot>(), std::optional<int>(0));
        QVERIFY(filed->isDeleted());
        QCOMPARE(f.storedRows(QStringLiteral("UsageLog")), 1);
        QVERIFY(QFile::exists(f.env.path(QStringLiteral("Brisolt/a.png"))));
        QVERIFY(QFile::exists(f.env.path(QStringLiteral("Brisolt/b.png"))));
        QCOMPARE(f.prefs.capsules().size(), 1);
        QVERIFY(log.contains(QStringLiteral("library reset removed=2")));
    }

    void resetOfAnEmptyLibrarySucceeds()
    {
        Fixture f;
        QVERIFY(QCoro::waitFor(f.tab->reset()));
        QCOMPARE(f.storedRows(QStringLiteral("Screenshot")), 0);
    }

    // Cut short in its second chunk: the first chunk's rows are gone, every
    // other row is whole on disk and in memory, and the failure is logged.
    // Asked again, the reset finishes.
    void aResetCutShortLeavesEachRowWholeOrGone()
    {
        Fixture f;
        // There are 2 × keyChunk + 50 rows, so the reset works through three chunks. With a chunk
        // of, say, 100, that is 250 rows, 150 of which must survive.
        const int chunk = ModelContext::keyChunk;
        QList<Screenshot *> shots;
        for (int i = 0; i < 2 * chunk + 50; ++i) {
            shots << f.addShot(QStringLiteral("s%1.png").arg(i), i);
            // OCR text gives each shot a ScreenshotContent row, counted below, so a half-deleted
            // shot would show up.
            shots.last()->setOcrText(QStringLiteral("text %1").arg(i));
        }
        QVERIFY(f.save());
        // Only the DELETE of the row at index chunk + 10, inside the second chunk, fails on disk.
        QVERIFY(test::failWritesOnDisk(f.store.database(), QStringLiteral("DELETE"), QStringLiteral("Screenshot"),
                                       QStringLiteral("old.pk = %1").arg(shots[chunk + 10]->persistentId())));
        RecordingLogSink log;

        QVERIFY(!QCoro::waitFor(f.tab->reset()));
        QVERIFY(log.contains(QStringLiteral("reset library save failed")));
        QCOMPARE(f.storedRows(QStringLiteral("Screenshot")), chunk + 50);
        QCOMPARE(f.storedRows(QStringLiteral("ScreenshotContent")), chunk + 50);
        QCOMPARE(f.context().fetchCount<Screenshot>(), std::optional<int>(chunk + 50));
        for (int i = 0; i < shots.size(); ++i)
            QCOMPARE(shots[i]->isDeleted(), i < chunk);
        // A surviving shot still reads its OCR text, so its content row came back whole.
        QCOMPARE(shots.last()->ocrText(), QStringLiteral("text %1").arg(shots.size() - 1));
        QVERIFY(!f.context().hasChanges());

        test::allowWritesOnDisk(f.store.database(), QStringLiteral("DELETE"));
        QVERIFY(QCoro::waitFor(f.tab->reset()));
        QCOMPARE(f.storedRows(QStringLiteral("Screenshot")), 0);
    }

    // The newest by capture date, not the one added last.
    void showHUDPresentsTheNewestScreenshot()
    {
        Fixture f;
        RecordingLogSink log;
        f.addShot(QStringLiteral("old.png"), 10);
        // This shot is added second with the latest capture date, 30, while the last one added has
        // 20.
        Screenshot *newest = f.addShot(QStringLiteral("new.png"), 30);
        f.addShot(QStringLiteral("middle.png"), 20);
        QVERIFY(f.save());

        f.tab->showHUDForMostRecentShot();
        QCOMPARE(f.hud->currentShot(), newest);
        // The log names the shot by its id property.
        QVERIFY(log.contains(QStringLiteral("manual HUD trigger shot=%1").arg(newest->property("id").toString())));
    }

    void showHUDOnAnEmptyLibraryOnlyLogs()
    {
        Fixture f;
        RecordingLogSink log;
        f.tab->showHUDForMostRecentShot();
        QCOMPARE(f.hud->currentShot(), nullptr);
        QVERIFY(log.contains(QStringLiteral("manual HUD trigger: library empty, no shot to show")));
    }
};

QTEST_MAIN(TestAdvancedSettings)
#include "tst_AdvancedSettings.moc"
