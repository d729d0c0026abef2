#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "capture/CapturePipeline.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "library/LibraryPicking.h"
#include "library/LibraryViewModel.h"
#include "platform/Uuid.h"

#include "ImageFixtures.h"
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
// and the card closes once nothing is left. The program's own watcher,
// pipeline, card and library window.
class TestCardFollowsDeletes : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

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
    void deletedShotsLeaveTheCard()
    {
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setCapsules({Capsule{QUuid::createUuid(), QStringLiteral("Work"), {}, {}, Date{0}, {}, false}});
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        prefs.setHudAutoInboxSeconds(3600); // the card waits for the test, however slow the machine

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
        QTRY_VERIFY_WITH_TIMEOUT(drawnCard().texts.contains(waitingText(4)), 20000);
        QPointer<Screenshot> front = hud.currentShot();
        const QList<Screenshot *> queued = hud.queue();
        QCOMPARE(drawnCard().front, front->fileURL());
        QTRY_COMPARE_WITH_TIMEOUT(grid->totalCount(), 5, 20000);
        test::RecordingLogSink log;

        // The card's own delete moves on once, not past the next shot too.
        hud.view()->deleteTapped();
        QVERIFY(front->isDeleted());
        QCOMPARE(hud.currentShot(), queued[0]);
        QCOMPARE(hud.queue(), queued.mid(1));
        QVERIFY(hud.hasPanel() && !hud.isExiting());
        QTRY_COMPARE(drawnCard().front, queued[0]->fileURL());
        QTRY_VERIFY(drawnCard().texts.contains(waitingText(3)));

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
        QVERIFY(!log.contains(QStringLiteral("route dropped")));
    }
};

QTEST_MAIN(TestCardFollowsDeletes)
#include "tst_CardFollowsDeletes.moc"
