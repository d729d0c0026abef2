#pragma once

// What the tests of large pictures filed from the card share: the program as
// a new user has it, the card's shot filed or let go, and what a window draws
// of a picture.
#include "ProgramWindows.h"
#include "app/Keychain.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "design/CachedThumbnail.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "library/DetailImage.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include "LoopbackPeer.h"
#include "MemorySecretStore.h"
#include "MessagesApi.h"
#include "QuickItems.h"
#include "ShownItems.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QtTest>

#include <chrono>
#include <memory>
#include <utility>

namespace brisolt::test {

// The card's shot, once it is the one of `name`.
inline Screenshot *shownOnTheCard(const QString &name)
{
    CaptureHUDController &hud = CaptureHUDController::shared();
    const auto shown = [&] { return hud.currentShot() && hud.view() && hud.currentShot()->fileURL().fileName() == name; };
    if (!QTest::qWaitFor(shown, 120000))
        return nullptr;
    // The countdown is at most 20 seconds, which a large picture's decode
    // outlasts on a busy machine: the card would leave for the inbox while
    // the test looks at it. A pointer resting on the card holds it, as a
    // user's does while looking.
    hud.view()->setIsHoveringCard(true);
    return hud.currentShot();
}

// Moves the card on from `shot`, filed or not.
inline void letGoOf(const Screenshot *shot)
{
    CaptureHUDController &hud = CaptureHUDController::shared();
    if (hud.view() && hud.view()->hasAnalysisNote())
        hud.view()->noteDoneTapped();
    else if (hud.currentShot() == shot)
        hud.advance();
}

// The program as main() builds it for a new user: no key stored, no local
// model answering, the Messages API a loopback peer answering with
// `classification` (for a user who gives their own key), one capsule, the
// watched folder `folder`, text recognition given up after
// `recognitionLimit` (a build with sanitizers on a busy machine reads far
// slower than the program), and a card that waits for the test however slow
// the machine once shownOnTheCard() has found it. Ended before the test
// program's application.
struct NewUserProgram {
    MemorySecretStore secrets;
    LoopbackPeer model;
    Capsule work;
    std::chrono::milliseconds recognitionLimit{0};
    std::unique_ptr<ProgramWindows> program;

    // Whether its windows loaded and its folder is watched.
    bool start(const QString &folder, const QByteArray &classification, std::chrono::milliseconds recognitionLimit)
    {
        this->recognitionLimit = recognitionLimit;
        Keychain::setStore(&secrets);
        // Where a local model server would listen, nothing does.
        UserDefaults::standard().setString(QStringLiteral("brisolt.localModelURL"), closedPortURL().toString());
        messages::actAsMessagesApi(model);
        model.respondAnyPath(200, classification);
        UserDefaults::standard().setString(QStringLiteral("brisolt.messagesAPIBaseURL"), model.baseUrl().toString());
        PreferencesService &prefs = PreferencesService::shared();
        work.id = QUuid::createUuid();
        work.name = QStringLiteral("Work");
        prefs.setCapsules({work});
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        prefs.setHudAutoInboxSeconds(20); // the longest there is; shownOnTheCard() holds it
        program = std::make_unique<ProgramWindows>(recognitionLimit);
        return program->loaded() && QTest::qWaitFor([this] { return program->steps.isWatching(); }, 20000);
    }

    // At the end of the test program, while its application runs.
    void end()
    {
        if (!program)
            return;
        CaptureHUDController::shared().shutDown();
        program.reset();
        Keychain::setStore(nullptr);
    }
    ~NewUserProgram() { end(); }

    // Files the card's shot, once it is the one of `name`, in the capsule.
    Screenshot *fileFromTheCard(const QString &name) const
    {
        Screenshot *shot = shownOnTheCard(name);
        if (!shot)
            return nullptr;
        CaptureHUDController::shared().view()->routeTapped(uuidString(work.id));
        // Without a model every filing ends on the card's note of why.
        const auto noted = [] { return CaptureHUDController::shared().view()->hasAnalysisNote(); };
        if (!QTest::qWaitFor(noted, int(recognitionLimit.count()) + 60000))
            return nullptr;
        return shot;
    }
};

// The status of a card's or a sheet's picture; -1 once it has gone.
inline int statusOf(const QPointer<QQuickItem> &picture)
{
    return picture ? picture->property("status").toInt() : -1;
}

// Whether the window shows `colour` (give or take) where `item` draws its
// picture (fitted to its width and height alike), an eighth of the way down
// it, and what it shows there.
inline std::pair<bool, QString> drawsColour(QQuickWindow *window, QQuickItem *item, QRgb colour)
{
    const QImage shot = window->grabWindow();
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() * 0.12)) * shot.devicePixelRatio();
    if (!shot.rect().contains(at.toPoint()))
        return {false, QStringLiteral("outside the window")};
    const QRgb seen = shot.pixel(at.toPoint());
    const bool near =
        qAbs(qRed(seen) - qRed(colour)) < 30 && qAbs(qGreen(seen) - qGreen(colour)) < 30 && qAbs(qBlue(seen) - qBlue(colour)) < 30;
    return {near, QColor::fromRgb(seen).name()};
}

// The card shows `shot`'s picture, drawn: `colour` an eighth of the way down.
inline void cardDrawsColour(const Screenshot *shot, QRgb colour)
{
    QPointer<QQuickWindow> card;
    QPointer<QQuickItem> picture;
    QTRY_VERIFY((card = windowShowing(QStringLiteral("captureCard0")))
                && (picture = findByProperty(card->contentItem(), "url", shot->fileURL().toString())));
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(picture) != int(CachedThumbnail::Status::Loading), 120000);
    QCOMPARE(statusOf(picture), int(CachedThumbnail::Status::Ready));
    std::pair<bool, QString> seen;
    QTRY_VERIFY2(card && picture && (seen = drawsColour(card, picture, colour)).first, qPrintable(seen.second));
}

// The detail sheet of the shot `id`, opened from the library's grid, shows
// its picture, drawn as cardDrawsColour() says; closed after.
inline void sheetDrawsColour(const ProgramWindows &program, const QUuid &id, QRgb colour)
{
    QVERIFY(openDetailSheet(program, id));
    QPointer<QQuickWindow> sheet;
    QTRY_VERIFY((sheet = windowShowing(QStringLiteral("detailImage"))));
    const auto closed = qScopeGuard([&sheet] {
        if (sheet)
            QMetaObject::invokeMethod(sheet, "close");
    });
    const QPointer<QQuickItem> picture = findVisible(sheet->contentItem(), QStringLiteral("detailImage"));
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(picture) != int(DetailImage::Status::Loading), 120000);
    QCOMPARE(statusOf(picture), int(DetailImage::Status::Ready));
    std::pair<bool, QString> seen;
    QTRY_VERIFY2(sheet && picture && (seen = drawsColour(sheet, picture, colour)).first, qPrintable(seen.second));
}

} // namespace brisolt::test
