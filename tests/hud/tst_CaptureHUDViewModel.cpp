/*
 * Drives CaptureHUDViewModel through a HudFixture whose controller holds the queue of screenshot
 * cards, checking card texts, capsule and folder rows, the countdown, routing and its analysis
 * notes, popups, file actions, the card stack and its springs. Each test builds its own fixture,
 * enqueues shots through the controller, reaches the view with controller->view(), and then acts
 * on the view or on the fixture's prefs, actions, clock and desktop. A route stays pending until
 * the test opens actions->gate and lets the event loop turn, so the view can be inspected
 * mid-route. Countdown steps come from explicit tick() calls or, in the 20 ms fixtures, from real
 * timers awaited with QTRY or timersDue.
 */
#include "HudFixture.h"

#include "EventTurns.h"
#include "hud/CaptureHUDViewModel.h"
#include "hud/CaptureStackModel.h"
#include "hud/Elevation.h"
#include "platform/Uuid.h"

#include <QImage>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

// QtTest runs each private slot as a test case; a slot with a matching _data slot runs once per
// row of that table.
class TestCaptureHUDViewModel : public QObject {
    Q_OBJECT

    // A fixture with two capsules, one folder and the countdown's warm-up off.
    static std::unique_ptr<HudFixture> fixture(int stepMs = 1000)
    {
        // The argument is the countdown step in milliseconds; tests that keep 1000 drive the
        // countdown with tick(), and those passing 20 let the timers run within the QTRY timeout.
        auto f = std::make_unique<HudFixture>(stepMs);
        // Only the first capsule is given an icon; cardTextsAndRows expects the second row to show
        // "tray.full", supplied by the view.
        f->prefs->setCapsules({makeCapsule(QStringLiteral("Work"), QStringLiteral("briefcase")), makeCapsule(QStringLiteral("Home"))});
        f->prefs->setFolders({makeFolder(QStringLiteral("Receipts"))});
        // With no warm-up a started countdown starts ticking at once;
        // restartingNeverLeavesASecondTimer sets its own delay of 0.05.
        f->prefs->setHudTimerWarmupDelay(0);
        return f;
    }

private Q_SLOTS:
    // The table gives the credit thresholds: 0 is Danger with the on-device suffix and no row
    // text, 1 to 10 are Warning, 11 is TextSecondary, and every positive count shows "1 credit" on
    // the row.
    void creditsTexts_data()
    {
        QTest::addColumn<bool>("useBackend");
        QTest::addColumn<QVariant>("credits");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("rowText");
        // At zero the row text is empty even though the heading is shown.
        QTest::newRow("0") << true << QVariant(0) << "0 credits · on-device"
                           << "Danger"
                           << "";
        QTest::newRow("1") << true << QVariant(1) << "1 credit"
                           << "Warning"
                           << "1 credit";
        QTest::newRow("10") << true << QVariant(10) << "10 credits"
                            << "Warning"
                            << "1 credit";
        // Eleven is the first count whose colour leaves Warning.
        QTest::newRow("11") << true << QVariant(11) << "11 credits"
                            << "TextSecondary"
                            << "1 credit";
        // An invalid QVariant becomes std::nullopt in creditsTexts, so no count is known and all
        // three texts are empty.
        QTest::newRow("not fetched") << true << QVariant() << ""
                                     << ""
                                     << "";
        // With the backend off a known count of 5 still leaves every text empty.
        QTest::newRow("backend off") << false << QVariant(5) << ""
                                     << ""
                                     << "";
    }
    void creditsTexts()
    {
        QFETCH(bool, useBackend);
        QFETCH(QVariant, credits);
        QFETCH(QString, heading);
        QFETCH(QString, colour);
        QFETCH(QString, rowText);
        auto f = fixture();
        // The backend preference is set before the shot is enqueued, so the card is built with it.
        f->prefs->setUseBackend(useBackend);
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();
        // QVariant(0) is valid, so zero reaches the view as a count rather than as nullopt.
        view->setCredits(credits.isValid() ? std::optional<qint64>(credits.toLongLong()) : std::nullopt);
        QCOMPARE(view->creditsText(), heading);
        QCOMPARE(view->creditsColorName(), colour);
        QCOMPARE(view->rowTrailingTextValue(), rowText);
    }

    void cardTextsAndRows()
    {
        auto f = fixture();
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();
        const QVariantList rows = view->capsuleRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].toMap().value("icon").toString(), QStringLiteral("briefcase"));
        QCOMPARE(rows[1].toMap().value("icon").toString(), QStringLiteral("tray.full"));
        // "8s" matches the eight-second countdown that the other tests see by default.
        QCOMPARE(view->skipTrailingText(), QStringLiteral("8s"));
        QCOMPARE(view->folderButtonTooltip(), QStringLiteral("Add to folder"));

        f->controller->enqueue(f->shot());
        // The badge counts cards behind the front one: two enqueued shots give "+1 waiting".
        QCOMPARE(view->queueBadgeText(), QStringLiteral("+1 waiting"));
        QCOMPARE(view->queueBadgeTooltip(), QStringLiteral("1 more screenshot queued — handle this one to see the next"));
        // queueTooltip is static, so the plural form is checked without enqueuing a third shot.
        QCOMPARE(CaptureHUDViewModel::queueTooltip(2), QStringLiteral("2 more screenshots queued — handle this one to see the next"));

        // A default HudFixture has no capsules and no folders, so the card has no rows and the
        // folder button is disabled with a hint.
        HudFixture bare;
        bare.controller->enqueue(bare.shot());
        QVERIFY(bare.controller->view()->capsuleRows().isEmpty());
        QCOMPARE(bare.controller->view()->folderButtonTooltip(), QStringLiteral("No folders yet — create one in Settings"));
        QVERIFY(!bare.controller->view()->folderButtonEnabled());
    }

    void duringARouteOtherTapsDoNothing()
    {
        auto f = fixture();
        Screenshot *a = f->shot(), *b = f->shot();
        f->controller->enqueue(a);
        f->controller->enqueue(b);
        CaptureHUDViewModel *view = f->controller->view();
        const QVariantList rows = view->capsuleRows();
        // Row ids are strings; parseUuid turns one back into the type routingCapsuleID returns.
        const QString work = rows[0].toMap().value("id").toString();
        const QString home = rows[1].toMap().value("id").toString();

        view->routeTapped(work);
        QCOMPARE(view->routingCapsuleID(), parseUuid(work));
        // Starting a route stops both the countdown and its warm-up.
        QVERIFY(!view->isCountdownTicking() && !view->isWarmingUp());
        // Snapshot of the event count, so the taps below can be shown to log nothing.
        const int eventsBefore = int(f->events.size());

        // Every tap below comes while the first route is pending and must be ignored, including a
        // second tap on the same capsule.
        view->routeTapped(work);
        view->routeTapped(home);
        view->skipTapped();
        view->folderPicked(view->folderRows()[0].toMap().value("id").toString());
        // Only the first tap reached the actions; the folder pick made no move.
        QCOMPARE(f->actions->routes.size(), 1);
        QVERIFY(f->actions->moves.isEmpty());
        QCOMPARE(f->events.size(), eventsBefore);
        QCOMPARE(f->controller->currentShot(), a);
        // The folder button is disabled for the route's duration and says why.
        QVERIFY(!view->folderButtonEnabled());
        QCOMPARE(view->folderButtonTooltip(), QStringLiteral("Routing in progress"));

        // The route ends: the next card, no routing state, a fresh countdown.
        f->actions->gate.open();
        // Opening the gate finishes the route; processEvents delivers the completion, which
        // advances to b.
        QCoreApplication::processEvents();
        QCOMPARE(f->controller->currentShot(), b);
        QVERIFY(!view->isRouting());
        // The next card starts with the full eight seconds.
        QCOMPARE(view->secondsRemaining(), 8);
    }

    // Filed without analysis: the card stays to say why and offers to try
    // again; it moves on when the user is done or the countdown runs out,
    // and the screenshot stays filed (nothing is reported as left in the inbox).
    void routeWithoutAnalysisKeepsTheCardToSayWhy()
    {
        auto f = fixture();
        Screenshot *a = f->shot(), *b = f->shot();
        f->controller->enqueue(a);
        f->controller->enqueue(b);
        CaptureHUDViewModel *view = f->controller->view();
        const QString work = view->capsuleRows()[0].toMap().value("id").toString();
        // The fake actions report this failure with the route's result; the note appears only once
        // the gate opens.
        f->actions->failure = QStringLiteral("no-model");

        view->routeTapped(work);
        QVERIFY(!view->hasAnalysisNote());
        f->actions->gate.open();
        // QTRY because the route's result reaches the view through the event loop.
        QTRY_VERIFY(view->hasAnalysisNote());
        QCOMPARE(f->controller->currentShot(), a);
        QVERIFY(!view->isRouting());
        QCOMPARE(view->analysisNoteTitle(), QStringLiteral("Filed in Work without analysis"));
        QCOMPARE(view->analysisNoteReason(), QStringLiteral("There's no API key and no local model."));
        // Showing the note restarts the countdown at eight.
        QCOMPARE(view->secondsRemaining(), 8);
        view->skipTapped(); // not offered: the shot is filed
        QCOMPARE(f->controller->currentShot(), a);

        // Re-classify routes into the same capsule again.
        f->actions->failure = QStringLiteral("status:503");
        view->reclassifyTapped();
        QVERIFY(!view->hasAnalysisNote());
        QVERIFY(view->isRouting());
        QCOMPARE(f->actions->routes.size(), 2);
        // The second route repeats the first one's arguments exactly.
        QCOMPARE(f->actions->routes[1], f->actions->routes[0]);
        f->actions->gate.open();
        QTRY_COMPARE(view->analysisNoteReason(), QStringLiteral("The model answered 503."));

        // A re-analysis that failed where an earlier analysis was kept says so.
        a->setGroupName(QStringLiteral("Billing"));
        f->actions->failure = QStringLiteral("kept:status:500");
        view->reclassifyTapped();
        f->actions->gate.open();
        QTRY_COMPARE(view->analysisNoteTitle(), QStringLiteral("Re-analysis failed"));
        QCOMPARE(view->analysisNoteReason(), QStringLiteral("The model answered 500. The earlier analysis was kept."));

        // Done moves on, once however often it is pressed.
        view->noteDoneTapped();
        // The second tap finds b on the card and no note, so it does not advance again.
        view->noteDoneTapped();
        QCOMPARE(f->controller->currentShot(), b);
        QVERIFY(!view->hasAnalysisNote());
        // Not exiting because b is still on the card.
        QVERIFY(!f->controller->isExiting());

        // The countdown ends a note as well.
        view->routeTapped(work);
        f->actions->gate.open();
        QTRY_VERIFY(view->hasAnalysisNote());
        // Eight ticks run out the countdown while the note is up; b was the last card, so the HUD
        // exits.
        for (int step = 0; step < 8; ++step)
            view->tick();
        QVERIFY(f->controller->isExiting());
        // The shot is already filed, so no hud.auto_inbox event is logged.
        QVERIFY(!f->eventNames().contains("hud.auto_inbox"));

        // A route that answered moves on at once, as ever.
        HudFixture g;
        g.prefs->setCapsules({makeCapsule(QStringLiteral("Work"))});
        g.controller->enqueue(g.shot());
        g.controller->view()->routeTapped(g.controller->view()->capsuleRows()[0].toMap().value("id").toString());
        g.actions->gate.open();
        QTRY_VERIFY(g.controller->isExiting());
        QVERIFY(!g.controller->view()->hasAnalysisNote());
    }

    // The note says where the screenshot is now: filed elsewhere meanwhile
    // (the library, a route from the detail sheet) it names that capsule; a
    // move that leaves no failure on the row (any move does) takes it away,
    // and the card offers the capsules again.
    void analysisNoteFollowsTheShot()
    {
        auto f = fixture();
        const QList<Capsule> capsules = f->prefs->capsules();
        Screenshot *a = f->shot();
        f->controller->enqueue(a);
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();
        f->actions->failure = QStringLiteral("no-model");
        // uuidString gives the same string form the rows carry, so the route can be started from
        // prefs.
        view->routeTapped(uuidString(capsules[0].id));
        f->actions->gate.open();
        QTRY_COMPARE(view->analysisNoteTitle(), QStringLiteral("Filed in Work without analysis"));

        // The Screenshot object is changed directly; the note follows its capsule and failure,
        // which QTRY allows to arrive asynchronously.
        a->setCapsuleID(capsules[1].id);
        a->setAnalysisFailure(QStringLiteral("unreachable"));
        QTRY_COMPARE(view->analysisNoteTitle(), QStringLiteral("Filed in Home without analysis"));
        QCOMPARE(view->analysisNoteReason(), QStringLiteral("Couldn't reach the model."));

        // With no capsule and no failure the note goes, the card stays on a, and both capsule rows
        // are offered again.
        a->setCapsuleID(std::nullopt);
        a->setAnalysisFailure(std::nullopt);
        QTRY_VERIFY(!view->hasAnalysisNote());
        QCOMPARE(f->controller->currentShot(), a);
        QCOMPARE(view->capsuleRows().size(), 2);
    }

    // A capsule deleted while the card is up leaves its rows (a new one waits
    // for the next card). A route whose capsule went away before it filed the
    // screenshot keeps the card: it says so and counts down again, and
    // another capsule can be chosen.
    void capsuleRowsFollowDeletesAndARouteToADeletedCapsuleSaysSo()
    {
        auto f = fixture();
        const QList<Capsule> capsules = f->prefs->capsules();
        Screenshot *a = f->shot(), *b = f->shot();
        f->controller->enqueue(a);
        f->controller->enqueue(b);
        CaptureHUDViewModel *view = f->controller->view();
        const QString work = uuidString(capsules[0].id);
        const QString home = uuidString(capsules[1].id);
        // Counts capsulesChanged, to show the rows change only once, after the route ends.
        QSignalSpy rowsChanged(view, &CaptureHUDViewModel::capsulesChanged);

        // The capsule of the route under way keeps its row until the route ends.
        view->routeTapped(work);
        // Work is removed and New added while the route into Work is pending.
        f->prefs->setCapsules({capsules[1], makeCapsule(QStringLiteral("New"))});
        // No row change yet: Work keeps its row and remains the routing capsule.
        QCOMPARE(rowsChanged.count(), 0);
        QCOMPARE(view->capsuleRows().size(), 2);
        QCOMPARE(view->capsuleRows()[0].toMap().value("id").toString(), work);
        QCOMPARE(view->routingCapsuleID(), std::optional(capsules[0].id));
        f->actions->gate.open(); // the pipeline filed nothing under the dead id
        QTRY_VERIFY(!view->isRouting());
        // One change after the route: Work's row goes but New is not added, leaving Home alone.
        QCOMPARE(rowsChanged.count(), 1);
        QCOMPARE(view->capsuleRows().size(), 1);
        QCOMPARE(view->capsuleRows()[0].toMap().value("id").toString(), home);
        QCOMPARE(f->controller->currentShot(), a);
        QVERIFY(!view->hasAnalysisNote());
        // No analysis note here; a separate text names the deleted capsule.
        QCOMPARE(view->routeDroppedText(), QStringLiteral("Work was deleted, so the screenshot was not filed."));
        QCOMPARE(view->secondsRemaining(), 8);
        // The countdown restarts at eight; either phase is accepted as the start of it.
        QVERIFY(view->isWarmingUp() || view->isCountdownTicking());

        // Another capsule: the note goes, and the card moves on once it is filed.
        view->routeTapped(home);
        // Starting another route clears the dropped-route text at once.
        QVERIFY(view->routeDroppedText().isEmpty());
        f->actions->gate.open();
        QTRY_COMPARE(f->controller->currentShot(), b);
        // Two routes reached the actions: the one to the deleted capsule and the one to Home.
        QCOMPARE(f->actions->routes.size(), 2);
    }

    // Escape or a click outside closes the menu or popover, and a card that
    // moves on closes them too: none of them holds a countdown any longer.
    void dismissedPopupsLetTheCountdownGoOn()
    {
        // A 20 ms step with real timers, so the countdown runs on its own.
        auto f = fixture(20);
        f->controller->enqueue(f->shot());
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();
        QSignalSpy closing(view, &CaptureHUDViewModel::closePopups);
        // Waits for the countdown to be running before opening the popover.
        QTRY_VERIFY(view->isCountdownTicking());

        // An open popover stops the countdown.
        view->setPopoverOpen(true);
        QVERIFY(!view->isCountdownTicking());
        // dismissPopups emits closePopups once, closes the popover and lets the countdown run
        // again.
        view->dismissPopups();
        QCOMPARE(closing.count(), 1);
        QVERIFY(!view->popoverOpen());
        QVERIFY(view->isCountdownTicking());
        view->dismissPopups(); // nothing open: nothing to say
        QCOMPARE(closing.count(), 1);

        // Delete with the menu open moves to the next card, which emits closePopups and closes the
        // menu.
        view->setMenuOpen(true);
        view->deleteTapped();
        QCOMPARE(closing.count(), 2);
        QVERIFY(!view->menuOpen());
        // QTRY because the next card's countdown has to start again.
        QTRY_VERIFY(view->isCountdownTicking());
    }

    void countdownHoldsWhileHoveredAndEndsOnItsEighthStep()
    {
        auto f = fixture();
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();
        QCOMPARE(view->secondsRemaining(), 8);

        // While hovered, ticks leave the seconds untouched.
        view->setIsHoveringCard(true);
        view->tick();
        view->tick();
        QCOMPARE(view->secondsRemaining(), 8);
        view->setIsHoveringCard(false);

        // Seven ticks take the seconds from 8 down to 1 without ending the card.
        for (int step = 1; step <= 7; ++step) {
            view->tick();
            QCOMPARE(view->secondsRemaining(), 8 - step);
            QVERIFY(!f->controller->isExiting());
        }
        QVERIFY(!f->eventNames().contains("hud.auto_inbox"));
        // The eighth tick ends the last card: the HUD exits and logs one hud.auto_inbox event with
        // the eight seconds it was set to.
        view->tick();
        QVERIFY(f->controller->isExiting());
        QCOMPARE(f->values("hud.auto_inbox", "timer_seconds_set"), QList<qint64>({8}));
    }

    void newFrontCardRestartsTheCountdown()
    {
        auto f = fixture();
        // A five-second countdown, so two ticks leave 3.
        f->prefs->setHudAutoInboxSeconds(5);
        f->controller->enqueue(f->shot());
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();
        view->tick();
        view->tick();
        QCOMPARE(view->secondsRemaining(), 3);
        view->skipTapped();
        // The skip logs one hud.auto_inbox event carrying the configured 5, not the 3 remaining.
        QCOMPARE(f->values("hud.auto_inbox", "timer_seconds_set"), QList<qint64>({5}));
        // The next card starts again from the configured 5.
        QCOMPARE(view->secondsRemaining(), 5);
        QVERIFY(view->isWarmingUp() || view->isCountdownTicking());
    }

    void countdownTicksOnItsOwnAndStopsWhileTheMenuIsOpen()
    {
        auto f = fixture(20);
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();
        // Waits for at least one real step.
        QTRY_VERIFY(view->secondsRemaining() < 8);

        view->setMenuOpen(true);
        QVERIFY(!view->isCountdownTicking());
        const int held = view->secondsRemaining();
        // timersDue lets three steps' worth of time pass; the open menu keeps the seconds where
        // they were.
        QVERIFY(test::timersDue(std::chrono::milliseconds(3 * 20))); // three steps of the countdown
        QCOMPARE(view->secondsRemaining(), held);

        view->setMenuOpen(false);
        // Closing the menu lets the countdown go on from the held value.
        QTRY_VERIFY(view->secondsRemaining() < held);

        // A dialog opened during the warm-up holds it too.
        view->setDialogOpen(true);
        // startCountdown resets to eight even with the dialog open, and the dialog keeps it from
        // ticking through the warm-up and beyond.
        view->startCountdown();
        QVERIFY(test::timersDue(std::chrono::milliseconds(3 * 20)));
        QCOMPARE(view->secondsRemaining(), 8);
        QVERIFY(!view->isCountdownTicking());
        view->setDialogOpen(false);
        // Closing the dialog lets the countdown tick.
        QTRY_VERIFY(view->isCountdownTicking());
    }

    void restartingNeverLeavesASecondTimer()
    {
        auto f = fixture(20);
        // A 0.05 s warm-up; the wait below counts it as 50 ms.
        f->prefs->setHudTimerWarmupDelay(0.05);
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();
        // Actions within the warm-up: stopped means stopped.
        view->startCountdown();
        view->startCountdown();
        view->stopCountdown();
        QVERIFY(test::timersDue(std::chrono::milliseconds(50 + 3 * 20))); // the warm-up and three steps
        QCOMPARE(view->secondsRemaining(), 8);
        QVERIFY(!view->isCountdownTicking());
    }

    void copyActions()
    {
        auto f = fixture();
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();

        // Each copyImage ends with one imageCopyEnded signal whose first argument is the outcome.
        QSignalSpy ended(view, &CaptureHUDViewModel::imageCopyEnded);
        // A file with a .png name but text content: the copy fails and nothing reaches the
        // clipboard.
        const QString text = f->env.writeFile(QStringLiteral("notes.png"), "not an image");
        view->copyImage(QUrl::fromLocalFile(text));
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].toBool(), false);
        QVERIFY(f->desktop.copiedImages.isEmpty());

        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString png = f->env.path(QStringLiteral("Screen Shot #1.png"));
        // A real 40×30 image; the copied image must keep that size.
        QVERIFY(image.save(png));
        view->copyImage(QUrl::fromLocalFile(png));
        // Read off the GUI thread: nothing is on the clipboard before the loop turns.
        QVERIFY(f->desktop.copiedImages.isEmpty());
        QTRY_COMPARE(ended.size(), 2);
        QCOMPARE(ended[1][0].toBool(), true);
        QCOMPARE(f->desktop.copiedImages.size(), 1);
        QCOMPARE(f->desktop.copiedImages[0].size(), QSize(40, 30));

        // The path, reveal and open actions hand the local path or URL to the desktop fake, and
        // none of them ends the card.
        view->copyFilePath(QUrl::fromLocalFile(png));
        QCOMPARE(f->desktop.copiedTexts, QStringList{png});
        view->revealInFileManager(QUrl::fromLocalFile(png));
        QCOMPARE(f->desktop.revealedPaths, QStringList{png});
        view->openInDefaultEditor(QUrl::fromLocalFile(png));
        QCOMPARE(f->desktop.openedUrls, QList<QUrl>{QUrl::fromLocalFile(png)});
        QVERIFY(!f->controller->isExiting());
    }

    void saveCopyReplacesOrSaysWhyNot()
    {
        auto f = fixture();
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();
        const QUrl source = QUrl::fromLocalFile(f->env.writeFile(QStringLiteral("shot.png"), "new bytes"));
        const QString existing = f->env.writeFile(QStringLiteral("out/copy.png"), "old bytes");

        // The dialog proposes the file's name and holds the countdown while open.
        std::function<void(std::optional<QUrl>)> answer;
        QString proposed;
        // The hook keeps the completion so the test can answer while the dialog is still open.
        f->chooseSaveFile = [&](const QString &name, std::function<void(std::optional<QUrl>)> done) {
            proposed = name;
            answer = std::move(done);
        };
        view->saveCopyTapped(source);
        // The dialog proposes the source file's own name.
        QCOMPARE(proposed, QStringLiteral("shot.png"));
        QVERIFY(view->dialogOpen());
        // Answering with an existing file replaces its contents with the source's bytes and closes
        // the dialog.
        answer(QUrl::fromLocalFile(existing));
        QVERIFY(!view->dialogOpen());
        QFile copy(existing);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("new bytes"));
        QVERIFY(view->saveCopyError().isEmpty());

        // A target in a directory that does not exist fails with an error text that has a fixed
        // prefix.
        QVERIFY(!view->saveCopy(source, QUrl::fromLocalFile(f->env.path(QStringLiteral("missing/dir/copy.png")))));
        QVERIFY(view->saveCopyError().startsWith(QStringLiteral("Could not save a copy: ")));
        // A directory as the target fails as well.
        QVERIFY(!view->saveCopy(source, QUrl::fromLocalFile(f->env.path(QStringLiteral("out")))));
        QVERIFY(view->saveCopy(source, QUrl::fromLocalFile(f->env.path(QStringLiteral("out/second.png")))));
        // A later success clears the earlier error.
        QVERIFY(view->saveCopyError().isEmpty());
    }

    void deleteRemovesAndMovesOn()
    {
        auto f = fixture();
        Screenshot *a = f->shot(), *b = f->shot();
        f->controller->enqueue(a);
        f->controller->enqueue(b);
        f->controller->view()->deleteTapped();
        // Delete removes the front shot by its id and moves on to b.
        QCOMPARE(f->actions->removals, QList<QUuid>{a->id()});
        QCOMPARE(f->controller->currentShot(), b);
    }

    void dismissReportsTimeVisible()
    {
        auto f = fixture();
        f->controller->enqueue(f->shot());
        // The fixture's clock is advanced, so the reported visible time is exactly 2500.
        f->clock.advanceMs(2500);
        f->controller->view()->dismissTapped();
        QCOMPARE(f->eventNames().last(), QStringLiteral("hud.dismissed"));
        const QJsonObject props = f->events.last().properties().value();
        QCOMPARE(props.value("reason").toString(), QStringLiteral("xmark"));
        QCOMPARE(props.value("time_visible_ms").toInteger(), 2500);
        QVERIFY(f->controller->isExiting());
    }

    void stackShowsAtMostThreeCardsFrontFirst()
    {
        auto f = fixture();
        QList<Screenshot *> all;
        // Six shots, twice as many as the stack shows.
        for (int i = 0; i < 6; ++i)
            all << f->shot();
        for (Screenshot *s : all)
            f->controller->enqueue(s);
        CaptureStackModel *stack = f->controller->view()->stack();
        QCOMPARE(stack->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(stack->shotAt(row), all[row]);
            // DepthRole equals the row, so the front card is at depth 0.
            QCOMPARE(stack->data(stack->index(row), CaptureStackModel::DepthRole).toInt(), row);
        }
        // Moving on removes the front row only; the others keep their rows.
        QSignalSpy removed(stack, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(stack, &QAbstractItemModel::modelReset);
        // advance removes only the front row, without a model reset; the fourth shot now fills row
        // 2.
        f->controller->advance();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(stack->shotAt(0), all[1]);
        QCOMPARE(stack->shotAt(2), all[3]);
    }

    void exitUsesTheExitSpring()
    {
        auto f = fixture();
        f->prefs->setHudEntranceSpringResponse(0.3);
        f->prefs->setHudPanelExitSpringResponse(0.5);
        f->prefs->setHudPanelExitSpringDamping(0.7);
        f->controller->enqueue(f->shot());
        CaptureHUDViewModel *view = f->controller->view();
        // Before any exit the stack uses the entrance response; the 1.0 in the second field is not
        // set by this test.
        QCOMPARE(view->stackSpring(), (Spring{0.3, 1.0, 0}));
        QSignalSpy changed(view, &CaptureHUDViewModel::stackSpringChanged);
        // Moving on to the next card switches the stack spring to the panel exit response and
        // damping.
        f->controller->advance();
        QVERIFY(changed.size() >= 1);
        QCOMPARE(view->stackSpring(), (Spring{0.5, 0.7, 0}));
    }

    void elevationScale()
    {
        // Two levels are compared in full: colour with alpha, then the three numbers.
        const auto level3 = Elevation::shadow(Elevation::Level3);
        QCOMPARE(level3, (Elevation::Shadow{QColor::fromRgbF(0, 0, 0, 0.3), 24, 0, 8}));
        const auto level6 = Elevation::shadow(Elevation::Level6);
        QCOMPARE(level6, (Elevation::Shadow{QColor::fromRgbF(1, 1, 0, 0.4), 30, 0, 10}));
        // The loop stops before Level6, so only the lower levels are checked for black; rebuilding
        // the colour from red, green and blue ignores alpha.
        for (int level = Elevation::Level0; level < Elevation::Level6; ++level) {
            const QColor c = Elevation::shadow(Elevation::Level(level)).color;
            QCOMPARE(QColor(c.red(), c.green(), c.blue()), QColor(Qt::black));
        }
    }
};

// QTEST_MAIN creates the application and runs every slot; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestCaptureHUDViewModel)
#include "tst_CaptureHUDViewModel.moc"
