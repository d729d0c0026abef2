#include "ProgramWindows.h"
#include "app/Keychain.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "capture/CapsuleDeletion.h"
#include "capture/CapturePipeline.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "library/LibraryPicking.h"
#include "library/LibraryViewModel.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include "ImageFixtures.h"
#include "LoopbackPeer.h"
#include "MemorySecretStore.h"
#include "MessagesApi.h"
#include "RecordingLogSink.h"
#include "ShownItems.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;
using test::findVisible;
using test::visibleTexts;

// Screenshots shown or waiting on the capture card are deleted elsewhere: in
// the library one by one, several at once (written by key, off the GUI
// thread), and by the prune of rows whose file is gone. Each leaves the card:
// the drawn waiting count follows, a deleted front card gives way to the next,
// and the card closes once nothing is left. Capsules deleted while the card
// is up leave its rows, and a route whose capsule went away says so. The
// program's own watcher, pipeline, route steps, card and library window, with
// a user's API key and a model that answers when the test says.
class TestCardFollowsDeletes : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    MemorySecretStore secrets;
    test::LoopbackPeer model;

    void answerNext()
    {
        model.respondAnyPath(200, test::messages::classification(QStringLiteral("A settings page."), {}, {}, {QStringLiteral("settings")}));
    }

    // Whether a capsule row of the card shows a route under way.
    static bool routeProgressShown()
    {
        QQuickWindow *card = test::windowShowing(QStringLiteral("captureCard0"));
        return card && findVisible(card->contentItem(), QStringLiteral("routeProgress"));
    }

    static QString waitingText(int count) { return QStringLiteral("+%1 waiting").arg(count); }

    // What the card draws: its texts and the file of its front picture.
    struct Drawn {
        QStringList texts;
        QUrl front;
    };
    static Drawn drawnCard()
    {
        QQuickWindow *card = test::windowShowing(QStringLiteral("captureCard0"));
        if (!card)
            return {};
        QQuickItem *front = findVisible(card->contentItem(), QStringLiteral("captureCard0"));
        return {visibleTexts(card->contentItem()), front ? front->property("fileURL").toUrl() : QUrl()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        secrets.items.insert(QStringLiteral("byok.cloud_api_key"), QStringLiteral("sk-test"));
        Keychain::setStore(&secrets);
        test::messages::actAsMessagesApi(model);
        UserDefaults::standard().setString(QStringLiteral("brisolt.messagesAPIBaseURL"), model.baseUrl().toString());
    }

    void cleanupTestCase() { Keychain::setStore(nullptr); }

    void deletedShotsLeaveTheCard()
    {
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        PreferencesService &prefs = PreferencesService::shared();
        const Capsule work{QUuid::createUuid(), QStringLiteral("Work"), {}, {}, Date{0}, {}, false};
        prefs.setCapsules({work});
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        prefs.setHudAutoInboxSeconds(20); // the longest there is; the card is held once shown

        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QTRY_VERIFY_WITH_TIMEOUT(program.steps.isWatching(), 20000);
        QQuickWindow *library = program.window("library");
        QVERIFY(library);
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = library->findChild<QQuickItem *>(QStringLiteral("libraryView"))));
        auto *grid = view->property("viewModel").value<LibraryViewModel *>();
        QVERIFY(grid);

        for (const char *name : {"a.png", "b.png", "c.png", "d.png", "e.png"}) {
            QFile file(folder + u'/' + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(test::flatPng(64, 40));
        }
        CaptureHUDController &hud = CaptureHUDController::shared();
        QTRY_VERIFY_WITH_TIMEOUT(hud.currentShot() && hud.queueLength() == 4, 30000);
        // The countdown outlasts no busy machine: a pointer resting on the
        // card holds it, as a user's does.
        hud.view()->setIsHoveringCard(true);
        QTRY_VERIFY_WITH_TIMEOUT(drawnCard().texts.contains(waitingText(4)), 20000);
        QPointer<Screenshot> front = hud.currentShot();
        const QList<Screenshot *> queued = hud.queue();
        QCOMPARE(drawnCard().front, front->fileURL());
        QTRY_COMPARE_WITH_TIMEOUT(grid->totalCount(), 5, 20000);
        test::RecordingLogSink log;

        // The front shot is being routed, the model still thinking, when the
        // card's own delete (usable meanwhile) takes it: the card moves on
        // once, not past the next shot too, and when the answer comes the
        // route is dropped, the shot staying deleted and the card where it is.
        model.setHolding(true);
        answerNext();
        hud.view()->routeTapped(uuidString(work.id));
        QTRY_COMPARE_WITH_TIMEOUT(model.heldCount(), 1, 60000);
        hud.view()->deleteTapped();
        QVERIFY(front->isDeleted());
        QCOMPARE(hud.currentShot(), queued[0]);
        QCOMPARE(hud.queue(), queued.mid(1));
        QVERIFY(hud.hasPanel() && !hud.isExiting());
        QVERIFY(!hud.view()->isRouting());
        QTRY_COMPARE(drawnCard().front, queued[0]->fileURL());
        QTRY_VERIFY(drawnCard().texts.contains(waitingText(3)));
        model.release();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("route dropped, screenshot deleted shot=") + uuidString(front->id())), 60000);
        QCOMPARE(hud.currentShot(), queued[0]);
        QCOMPARE(hud.queue(), queued.mid(1));
        QVERIFY(!Library::context().find<Screenshot>(front->id()));
        QTRY_COMPARE(grid->totalCount(), 4);

        // A waiting shot, deleted in the library.
        QTRY_COMPARE(grid->totalCount(), 4);
        grid->deleteConfirmed(uuidString(queued[3]->id()));
        QVERIFY(log.contains(QStringLiteral("deleted shot=") + uuidString(queued[3]->id())));
        QCOMPARE(hud.queue(), queued.mid(1, 2));
        QTRY_VERIFY(drawnCard().texts.contains(waitingText(2)));
        QCOMPARE(drawnCard().front, queued[0]->fileURL());

        // The front shot's file goes and the prune takes its row: the next
        // waiting shot comes to the front.
        QVERIFY(QFile::remove(queued[0]->fileURL().toLocalFile()));
        CapturePipeline *pipeline = program.steps.library().pipeline();
        QVERIFY(pipeline);
        QCoro::waitFor(pipeline->pruneMissingFiles(QUrl::fromLocalFile(folder)));
        QVERIFY(queued[0]->isDeleted());
        QCOMPARE(hud.currentShot(), queued[1]);
        QCOMPARE(hud.queue(), queued.mid(2, 1));
        QTRY_COMPARE(drawnCard().front, queued[1]->fileURL());
        QTRY_VERIFY(drawnCard().texts.contains(waitingText(1)));

        // Select all, delete, confirm: the front shot and the waiting one go
        // together (written by key), and the card closes.
        QTRY_COMPARE(grid->totalCount(), 2);
        grid->picking()->selectAll();
        QTRY_COMPARE(grid->picking()->selectedCount(), 2);
        grid->picking()->requestBulkDelete();
        QVERIFY(grid->picking()->confirmingBulkDelete());
        grid->picking()->confirmBulkDelete();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("bulk deleted count=2")), 20000);
        QTRY_VERIFY(!hud.hasPanel());
        QVERIFY(!hud.currentShot());
        QCOMPARE(hud.queueLength(), 0);
        QVERIFY(!test::windowShowing(QStringLiteral("captureCard0")));
    }

    // A capsule deleted while the card is up leaves its rows. One deleted
    // while a route into it waits for the model keeps its row and progress
    // until the route ends: the shot is not filed under the dead capsule, and
    // the card says so and stays for another choice.
    void deletedCapsulesLeaveTheCard()
    {
        const QString folder = env.makeDir(QStringLiteral("More shots"));
        PreferencesService &prefs = PreferencesService::shared();
        const Capsule work{QUuid::createUuid(), QStringLiteral("Work"), {}, {}, Date{0}, {}, false};
        const Capsule home{QUuid::createUuid(), QStringLiteral("Home"), {}, {}, Date{0}, {}, false};
        prefs.setCapsules({work, home});
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        prefs.setHudAutoInboxSeconds(20);

        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QTRY_VERIFY_WITH_TIMEOUT(program.steps.isWatching(), 20000);
        for (const char *name : {"a.png", "b.png"}) {
            QFile file(folder + u'/' + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(test::flatPng(64, 40));
        }
        CaptureHUDController &hud = CaptureHUDController::shared();
        QTRY_VERIFY_WITH_TIMEOUT(hud.currentShot() && hud.queueLength() == 1, 30000);
        hud.view()->setIsHoveringCard(true);
        QPointer<Screenshot> shot = hud.currentShot();
        QTRY_VERIFY_WITH_TIMEOUT(drawnCard().texts.contains(QStringLiteral("Home")), 20000);
        QVERIFY(drawnCard().texts.contains(QStringLiteral("Work")));

        QVERIFY(QCoro::waitFor(deleteCapsule(Library::context(), prefs, home.id)).deleted());
        QTRY_VERIFY(!drawnCard().texts.contains(QStringLiteral("Home")));
        QVERIFY(drawnCard().texts.contains(QStringLiteral("Work")));

        test::RecordingLogSink log;
        model.setHolding(true);
        answerNext();
        const qsizetype asked = model.requests.size();
        hud.view()->routeTapped(uuidString(work.id));
        QTRY_COMPARE_WITH_TIMEOUT(model.heldCount(), 1, 60000);
        // Until the route ends its row stays, with its progress.
        QTRY_VERIFY(routeProgressShown());
        QVERIFY(QCoro::waitFor(deleteCapsule(Library::context(), prefs, work.id)).deleted());
        QVERIFY(!prefs.capsule(work.id));
        QVERIFY(routeProgressShown());
        QVERIFY(drawnCard().texts.contains(QStringLiteral("Work")));
        QVERIFY(!drawnCard().texts.contains(QStringLiteral("No capsules yet")));
        model.release();
        const QString said = QStringLiteral("Work was deleted, so the screenshot was not filed.");
        QTRY_VERIFY_WITH_TIMEOUT(drawnCard().texts.contains(said), 60000);
        QVERIFY(!drawnCard().texts.contains(QStringLiteral("Work")));
        QVERIFY(drawnCard().texts.contains(QStringLiteral("No capsules yet")));
        QVERIFY(!routeProgressShown());
        QVERIFY(log.contains(QStringLiteral("route dropped, capsule deleted shot=") + uuidString(shot->id())));
        QCOMPARE(model.requests.size(), asked + 1);
        QCOMPARE(hud.currentShot(), shot.data());
        QVERIFY(!shot->capsuleID() && !shot->routingTargetCapsuleID());
        QVERIFY(!hud.view()->isRouting());
        QTRY_VERIFY(hud.view()->isWarmingUp() || hud.view()->isCountdownTicking());

        // Skip leaves it in the inbox and moves on.
        hud.view()->skipTapped();
        QTRY_VERIFY(hud.currentShot() != shot.data());
        QVERIFY(!drawnCard().texts.contains(said));
        hud.shutDown();
    }
};

QTEST_MAIN(TestCardFollowsDeletes)
#include "tst_CardFollowsDeletes.moc"
