/*
 * Tests CaptureHUDController through HudFixture: each test builds a controller over recorded
 * analytics events, a test clock, fake panels and recording actions. It then drives enqueue,
 * advance, route and move, and checks event names and properties, log lines, panel fades and
 * geometry, and queue state. A fake panel's fade-out callbacks are held until the test calls
 * endFades, so each test chooses when an exit ends. A route waits on the actions' gate until the
 * test opens it. QTRY checks poll for work the controller finishes on a later event-loop turn.
 */
#include "HudFixture.h"

#include "hud/CaptureHUDViewModel.h"
#include "hud/HudTuning.h"
#include "platform/Uuid.h"

#include "ImageFixtures.h"
#include "RecordingLogSink.h"

#include "EventTurns.h"
#include "design/ScreenshotThumbnailCache.h"

#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;
using Screen = CaptureHUDController::ScreenInfo;

// Each private slot is one test case; QTEST_MAIN runs them in declaration order, and every case
// builds its own fixture, so no state carries between them.
class TestCaptureHUDController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void enqueueingTheCurrentOrAQueuedShotAgainChangesNothing()
    {
        // a is presented at once and b goes to the queue, which gives the baseline of one shown
        // and one queued event.
        HudFixture f;
        Screenshot *a = f.shot(), *b = f.shot();
        f.controller->enqueue(a);
        f.controller->enqueue(b);
        const QStringList before = f.eventNames();

        // Same rows, and other objects for the same rows (same id).
        auto twin = std::make_unique<Screenshot>(a->fileURL(), Date::now());
        twin->setId(a->id());
        for (Screenshot *again : {a, b, twin.get()})
            f.controller->enqueue(again);

        // Enqueueing the current shot, a queued shot or a second object with the current shot's id
        // adds no event; matching goes by id, not by pointer.
        QCOMPARE(f.eventNames(), before);
        QCOMPARE(f.eventNames(), QStringList({"hud.shown", "hud.queued"}));
        QCOMPARE(f.controller->queue(), QList<Screenshot *>{b});
        QCOMPARE(f.controller->currentShot(), a);
    }

    void arrivalsQueueInOrderAndShowOneAfterAnother()
    {
        HudFixture f;
        RecordingLogSink log;
        Screenshot *first = f.shot();
        f.controller->enqueue(first);
        QList<Screenshot *> later{f.shot(), f.shot(), f.shot()};
        for (Screenshot *s : later)
            f.controller->enqueue(s);

        // The first shot was presented directly, so the three later ones queue at depths 1, 2 and
        // 3.
        QCOMPARE(f.values("hud.queued", "new_queue_depth"), QList<qint64>({1, 2, 3}));
        QVERIFY(log.contains(QStringLiteral("queued shot=%1 queue_depth=3").arg(uuidString(later[2]->id()))));
        QVERIFY(log.contains(QStringLiteral("present shot=%1").arg(uuidString(first->id()))));

        for (Screenshot *expected : later) {
            // Each advance takes the next shot from the front of the queue, in arrival order.
            f.controller->advance();
            QCOMPARE(f.controller->currentShot(), expected);
            QVERIFY(!f.controller->isExiting());
        }
        // One panel for the whole run, shown once.
        QCOMPARE(f.panels.size(), 1);
        // A single shown event, at depth 0, because the first shot reached an empty queue and the
        // panel stayed up for the whole run.
        QCOMPARE(f.values("hud.shown", "queue_depth_at_show"), QList<qint64>({0}));

        // With the queue empty, advance starts the exit instead of presenting a shot.
        f.controller->advance();
        QVERIFY(f.controller->isExiting());
        QVERIFY(!f.controller->isPresenting());
        // The exit ends only when the held fade-out finishes; the controller then orders the panel
        // out once and releases it, which QTRY waits for.
        HudFixture::endFades(f.panels[0]);
        QTRY_VERIFY(!f.controller->hasPanel());
        QCOMPARE(f.controller->currentShot(), nullptr);
        QCOMPARE(f.panels[0]->orderedOut, 1);
        QVERIFY(f.panels[0]->released);

        // No history: the first screenshot shows again, in a new panel.
        f.controller->enqueue(first);
        QCOMPARE(f.controller->currentShot(), first);
        QCOMPARE(f.panels.size(), 2);
        QCOMPARE(f.values("hud.shown", "queue_depth_at_show"), QList<qint64>({0, 0}));
    }

    // The program's controller starts decoding a new screenshot's picture
    // into the cache the card reads as it opens the panel, not once the
    // card's view exists: nothing here but the controller asks for it.
    void theProgramsPanelDecodesItsPictureFromTheStart()
    {
        HudFixture f;
        const QString path = f.env.path(QStringLiteral("Screenshot new.png"));
        QVERIFY(twoTone(1920, 1080).save(path));
        // Declared before the controller so it is destroyed after it, because the handle's
        // destructor writes to this panel.
        FakePanel panel;
        CaptureHUDController::Environment program = CaptureHUDController::Environment::program();
        program.makePanel = [&panel](CaptureHUDController &, CaptureHUDViewModel &) {
            return std::unique_ptr<CapturePanel>(std::make_unique<FakePanelHandle>(&panel));
        };
        CaptureHUDController controller(std::move(program));
        auto shot = std::make_unique<Screenshot>(QUrl::fromLocalFile(path), Date::now());
        // The cache starts empty for this file, so a later hit can only come from the enqueue
        // below.
        QVERIFY(ScreenshotThumbnailCache::shared().cached(shot->fileURL()).isNull());
        controller.enqueue(shot.get());
        QTRY_VERIFY(!ScreenshotThumbnailCache::shared().cached(shot->fileURL()).isNull());
        controller.shutDown();
    }

    // A file still on its way in has its picture decoded ahead only when its
    // card would show at once: no panel yet, or room in the stack behind the
    // front card. Deeper in the queue it would only crowd the cache.
    void aFileOnItsWayIsDecodedWhenItsCardWouldShow()
    {
        HudFixture f;
        const QUrl first = QUrl::fromLocalFile(f.env.path(QStringLiteral("first.png")));
        // No panel exists yet, so an expected file's card would show at once and its picture is
        // warmed.
        f.controller->expect(first);
        QCOMPARE(f.warmed, QList<QUrl>{first});

        Screenshot *a = f.shot(QStringLiteral("a.png"));
        f.controller->enqueue(a);
        const QUrl behind = QUrl::fromLocalFile(f.env.path(QStringLiteral("behind.png")));
        // a's own URL was warmed by its enqueue; behind is warmed too, because the stack has room
        // behind the front card.
        f.controller->expect(behind);
        QCOMPARE(f.warmed, (QList<QUrl>{first, a->fileURL(), behind}));

        f.controller->enqueue(f.shot(QStringLiteral("b.png")));
        f.controller->enqueue(f.shot(QStringLiteral("c.png")));
        QCOMPARE(f.controller->queueLength(), 2);
        // Two shots are already queued, so a third expected file is not warmed and warmed keeps
        // its 3 entries.
        f.controller->expect(QUrl::fromLocalFile(f.env.path(QStringLiteral("deep.png"))));
        QCOMPARE(f.warmed.size(), 3);
    }

    void entranceFadesInThenMarksPresentedOnTheNextTurn()
    {
        HudFixture f;
        // The 0.25 s preference reaches the fade as 250 ms, and slide Y 80 becomes the off-state
        // offset (0, 80).
        f.prefs->setHudEntranceFadeDuration(0.25);
        f.prefs->setHudEntranceSlideY(80);
        f.controller->enqueue(f.shot());
        QCOMPARE(f.controller->bodyOffsetForOffState(), QSizeF(0, 80));
        QVERIFY(!f.controller->isPresenting());
        QCOMPARE(f.panels[0]->fades, (QList<std::pair<double, int>>{{1.0, 250}}));
        // Presenting turns true only on a later turn, after the fade-in has been asked for.
        QTRY_VERIFY(f.controller->isPresenting());
    }

    void routeEndAdvancesOnlyWhileItsShotIsCurrent()
    {
        HudFixture f;
        Screenshot *a = f.shot(), *b = f.shot(), *c = f.shot();
        for (Screenshot *s : {a, b, c})
            f.controller->enqueue(s);
        const Capsule capsule = makeCapsule(QStringLiteral("Work"));
        f.prefs->setCapsules({capsule});

        // The route is recorded at once for a, then suspends on the gate.
        f.controller->routeCurrentShot(capsule);
        QCOMPARE(f.actions->routes.size(), 1);
        QCOMPARE(f.actions->routes[0].first, a->id());
        // The user closes the card while the route runs.
        f.controller->advance();
        QCOMPARE(f.controller->currentShot(), b);

        // Opening the gate lets a's route finish, but a is no longer in front, so the controller
        // must not advance past b.
        f.actions->gate.open();
        QCoreApplication::processEvents();
        QCOMPARE(f.controller->currentShot(), b); // b was not skipped
        QCOMPARE(f.controller->queue(), QList<Screenshot *>{c});

        // A route that ends while its screenshot is still in front moves on.
        f.controller->routeCurrentShot(capsule);
        f.actions->gate.open();
        QCoreApplication::processEvents();
        QCOMPARE(f.controller->currentShot(), c);
    }

    void lateFadeOutLeavesTheNewPanelOpen()
    {
        HudFixture f;
        f.controller->enqueue(f.shot());
        // Two quick actions: two fade-outs of the same panel.
        f.controller->advance();
        f.controller->advance();
        FakePanel *old = f.panels[0];
        // Two advances on one panel leave two fade-out callbacks pending.
        QCOMPARE(old->pendingFades.size(), size_t(2));
        // The second callback is kept back so it can run after a new panel exists.
        auto second = std::move(old->pendingFades[1]);
        old->pendingFades.pop_back();
        HudFixture::endFades(old);
        QTRY_VERIFY(!f.controller->hasPanel());

        Screenshot *next = f.shot();
        f.controller->enqueue(next);
        QCOMPARE(f.panels.size(), 2);
        // A late fade-out from the released panel must not order out or close the panel that
        // replaced it.
        second(); // the first panel's late fade-out, taken on a later turn
        QVERIFY(test::queuedWorkDone());
        QVERIFY(f.controller->hasPanel());
        QCOMPARE(f.controller->currentShot(), next);
        QCOMPARE(f.panels[1]->orderedOut, 0);
    }

    void shotArrivingDuringTheExitOpensTheNextPanel()
    {
        HudFixture f;
        f.controller->enqueue(f.shot());
        f.controller->advance();
        Screenshot *late = f.shot();
        f.controller->enqueue(late);
        // The shot that arrives during the exit is queued at depth 1, not presented.
        QCOMPARE(f.values("hud.queued", "new_queue_depth"), QList<qint64>({1}));
        // Ending the old panel's fade lets the controller open a second panel for the queued shot.
        HudFixture::endFades(f.panels[0]);
        QTRY_COMPARE(f.panels.size(), 2);
        QCOMPARE(f.controller->currentShot(), late);
        QVERIFY(f.controller->queue().isEmpty());
        QVERIFY(!f.controller->isExiting());
    }

    void panelGoesOnTheScreenUnderThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<QRect>("area"); // that the window keeps to
        // Two screens side by side; the second's panel area stops above a 40-point dock.
        const QRect firstArea(0, 0, 1920, 1040);
        const QRect secondArea(1920, 0, 2560, 1400);
        // A 344×460 panel inset 16 from the area's bottom-right: x = 1920 − 360 = 1560 and y =
        // 1040 − 476 = 564.
        const QRect first(1920 - 344 - 16, 1040 - 460 - 16, 344, 460);
        // On the second screen, x = 4480 − 360 = 4120 and y = 1400 − 476 = 924, which is above the
        // dock.
        const QRect second(1920 + 2560 - 344 - 16, 1440 - 40 - 460 - 16, 344, 460);
        QTest::newRow("first") << QPoint(500, 500) << first << firstArea;
        QTest::newRow("second") << QPoint(2500, 300) << second << secondArea;
        // The first screen covers x 0 to 1919, so a pointer at x = 1920 lies on the second screen.
        QTest::newRow("first's right edge is the second's") << QPoint(1920, 10) << second << secondArea;
        // A pointer that is on no screen falls back to the first screen listed.
        QTest::newRow("nowhere: primary") << QPoint(-50, -50) << first << firstArea;
    }
    void panelGoesOnTheScreenUnderThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QRect, expected);
        QFETCH(QRect, area);
        HudFixture f;
        f.screens = {Screen{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
                     Screen{QRect(1920, 0, 2560, 1440), QRect(1920, 0, 2560, 1400)}};
        f.pointer = pointer;
        f.controller->enqueue(f.shot());
        QCOMPARE(f.panels[0]->geometry, expected);
        QCOMPARE(f.panels[0]->bounds, area);

        // Later screenshots reuse the panel where it is, wherever the pointer goes.
        f.pointer = QPoint(10, 10);
        f.controller->enqueue(f.shot());
        f.controller->advance();
        QCOMPARE(f.panels.size(), 1);
    }

    void noScreenAtAllStillShowsThePanel()
    {
        // With no screens, screenContaining returns nothing, and the controller must still show
        // the panel.
        QVERIFY(!CaptureHUDController::screenContaining(QPoint(0, 0), {}));
        HudFixture f;
        f.screens = {};
        f.controller->enqueue(f.shot());
        QVERIFY(f.panels[0]->shown);
    }

    void timeVisibleCountsPerShot()
    {
        HudFixture f;
        QCOMPARE(f.controller->timeVisibleMs(), 0);
        f.controller->enqueue(f.shot());
        f.controller->enqueue(f.shot());
        f.clock.advanceMs(1500);
        // Visible time is measured on the test clock from the current shot's presentation.
        QCOMPARE(f.controller->timeVisibleMs(), 1500);
        f.controller->advance();
        // Advancing to the next shot resets visible time to 0, and it then counts again from
        // there.
        QCOMPARE(f.controller->timeVisibleMs(), 0);
        f.clock.advanceMs(42);
        QCOMPARE(f.controller->timeVisibleMs(), 42);
    }

    void advanceWithoutPanelOnlySetsTheExitState()
    {
        HudFixture f;
        f.prefs->setHudPanelExitSlideX(30);
        // With no panel, advance only sets the exit state: it makes no panel and records no event.
        f.controller->advance();
        QVERIFY(f.controller->isExiting());
        // The x of 30 comes from the exit slide set just before.
        QCOMPARE(f.controller->bodyOffsetForOffState(), QSizeF(30, 110));
        QVERIFY(f.panels.isEmpty());
        QVERIFY(f.events.isEmpty());
        f.controller->enqueue(f.shot());
        QVERIFY(!f.controller->isExiting());
    }

    void folderMovesOnWithOrWithoutPipeline()
    {
        HudFixture f;
        Screenshot *a = f.shot(), *b = f.shot();
        f.controller->enqueue(a);
        f.controller->enqueue(b);
        const Folder folder = makeFolder(QStringLiteral("Receipts"));
        // The move is recorded against a and the card advances to b at once; no gate is involved.
        f.controller->moveCurrentShot(folder);
        QCOMPARE(f.actions->moves, (QList<std::pair<QUuid, QUuid>>{{a->id(), folder.id}}));
        QCOMPARE(f.controller->currentShot(), b);

        // With no actions attached, moving b still advances, and because b was the last shot the
        // controller exits.
        f.controller->attach(nullptr, f.prefs.get());
        f.controller->moveCurrentShot(folder);
        QVERIFY(f.controller->isExiting());
    }

    void routeWithoutPipelineLeavesTheShotInTheInbox()
    {
        HudFixture f;
        RecordingLogSink log;
        f.controller->attach(nullptr, f.prefs.get());
        Screenshot *a = f.shot(), *b = f.shot();
        f.controller->enqueue(a);
        f.controller->enqueue(b);
        // With no pipeline, the route is logged as skipped, a stays where it is, and the card
        // still moves on to b.
        f.controller->routeCurrentShot(makeCapsule(QStringLiteral("Work")));
        QCOMPARE(f.controller->currentShot(), b);
        QVERIFY(log.contains(QStringLiteral("route skipped shot=%1 reason=no_pipeline").arg(uuidString(a->id()))));
    }
    // One table serves the sliders and the card: each entry sits at its own
    // value, and its fallback is what a fresh install stores.
    void tuningTableMatchesTheFreshPreferences()
    {
        HudFixture f;
        // For every tuning entry, its position matches its index and its fallback equals the fresh
        // stored value, which lies inside its range.
        for (int i = 0; i < HudTuning::count; ++i) {
            const auto value = HudTuning::Value(i);
            const HudTuning::Spec &spec = HudTuning::spec(value);
            QCOMPARE(int(spec.value), i);
            QCOMPARE(HudTuning::stored(*f.prefs, value), spec.fallback);
            QVERIFY(spec.minimum <= spec.fallback && spec.fallback <= spec.maximum);
        }
    }

    // A defaults file edited by hand can hold anything; the card keeps every
    // tuning value inside the range its slider offers.
    void handEditedTuningValuesAreClampedToTheSliderRanges()
    {
        HudFixture f;
        const QString path = f.env.writeFile(QStringLiteral("edited/defaults.json"), R"({
            "brisolt.hudEntranceSlideX": -40, "brisolt.hudEntranceSlideY": 9000,
            "brisolt.hudEntranceSpringResponse": 0, "brisolt.hudEntranceSpringDamping": 7,
            "brisolt.hudEntranceFadeDuration": 9,
            "brisolt.hudStackOffsetXPerDepth": 12, "brisolt.hudStackRotationPerDepth": -45,
            "brisolt.hudStackTintPerDepth": 0.9,
            "brisolt.hudPanelExitSlideX": 999, "brisolt.hudPanelExitSlideY": -1,
            "brisolt.hudPanelExitSpringResponse": -3, "brisolt.hudPanelExitSpringDamping": 0.1,
            "brisolt.hudPanelExitFadeDuration": -1, "brisolt.hudTimerWarmupDelay": 30
        })");
        UserDefaults edited(path);
        PreferencesService prefs(edited, PreferencesHooks{});
        // Stored as written: only the card clamps.
        QCOMPARE(prefs.hudEntranceSpringResponse(), 0.0);
        f.controller->attach(f.actions, &prefs);

        f.controller->enqueue(f.shot());
        // The entrance slide clamps: x from −40 to 0 and y from 9000 to 250. The 9 s fade becomes
        // 1000 ms.
        QCOMPARE(f.controller->bodyOffsetForOffState(), QSizeF(0, 250));
        QCOMPARE(f.panels[0]->fades, (QList<std::pair<double, int>>{{1.0, 1000}}));
        CaptureHUDViewModel *view = f.controller->view();
        QCOMPARE(view->stackOffsetXPerDepth(), 0.0);
        QCOMPARE(view->stackRotationPerDepth(), -10.0);
        QCOMPARE(view->stackTintPerDepth(), 0.2);
        // The entrance spring's response clamps from 0 to 0.1 and its damping from 7 to 1.0.
        QCOMPARE(view->stackSpring(), (Spring{0.1, 1.0, 0}));
        // The warm-up is at most 1.5 s, not 30.
        QTRY_VERIFY_WITH_TIMEOUT(!view->isWarmingUp(), 4000);

        f.controller->advance();
        // The exit slide clamps x from 999 to 250 and y from −1 to 0. A fade of −1 becomes 0 ms,
        // and the exit spring becomes (0.1, 0.5).
        QCOMPARE(f.controller->bodyOffsetForOffState(), QSizeF(250, 0));
        QCOMPARE(f.panels[0]->fades.last(), (std::pair<double, int>{0.0, 0}));
        QCOMPARE(view->stackSpring(), (Spring{0.1, 0.5, 0}));
    }

    // Moving a slider reaches the next card without a restart.
    void aChangedTuningValueShapesTheNextCard()
    {
        HudFixture f;
        f.controller->enqueue(f.shot());
        QCOMPARE(f.controller->bodyOffsetForOffState(), QSizeF(0, 110));
        f.controller->advance();
        HudFixture::endFades(f.panels[0]);
        // The first panel must be gone, so the next enqueue builds a new panel that reads the
        // changed preferences.
        QTRY_VERIFY(!f.controller->hasPanel());

        f.prefs->setHudEntranceSlideX(60);
        f.prefs->setHudEntranceFadeDuration(0.75);
        f.controller->enqueue(f.shot());
        // The new slide X of 60 and the 0.75 s fade (750 ms) reach the second panel without
        // recreating the controller.
        QCOMPARE(f.controller->bodyOffsetForOffState(), QSizeF(60, 110));
        QCOMPARE(f.panels[1]->fades, (QList<std::pair<double, int>>{{1.0, 750}}));
    }
};

// QTEST_MAIN supplies main(), which creates the application and runs every slot of the test class.
QTEST_MAIN(TestCaptureHUDController)
#include "tst_CaptureHUDController.moc"
