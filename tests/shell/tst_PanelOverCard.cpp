#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "hud/CaptureHUDController.h"

#include "OwnDisplay.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQuickWindow>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

using namespace brisolt;
using test::rootWindow;
using test::x11;

namespace {

// The windows on the screen, bottom first, as the user sees them stacked.
QList<xcb_window_t> stackingOrder()
{
    QList<xcb_window_t> order;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(x11(), xcb_query_tree(x11(), rootWindow()), nullptr);
    if (!tree)
        return order;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(x11(), xcb_get_window_attributes(x11(), children[i]), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            order << children[i];
        free(attributes);
    }
    free(tree);
    return order;
}

// What stands for the window among the root's children: the frame the
// window manager put around it, or the window itself.
xcb_window_t onScreen(QWindow *window)
{
    auto id = xcb_window_t(window->winId());
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(x11(), xcb_query_tree(x11(), id), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == rootWindow())
            return id;
        id = parent;
    }
}

bool isAbove(QWindow *upper, QWindow *lower)
{
    const QList<xcb_window_t> order = stackingOrder();
    return order.indexOf(onScreen(upper)) > order.indexOf(onScreen(lower));
}

QQuickWindow *cardWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->title() == QStringLiteral("Brisolt capture") && window->isVisible())
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

} // namespace

// The tray panel and the capture card on a real X server under openbox, as
// on a user's desktop whose tray sits where the card does: the card floats
// over every window but the open panel.
class TestPanelOverCard : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    QProcess windowManager;

    Screenshot *addShot(const QString &name)
    {
        const QString file = env.path(name);
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(file);
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date::now());
        Library::context().insert(shot);
        return shot;
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::startWindowManager(windowManager);
        QVERIFY2(windowManager.waitForStarted(), "openbox comes with the set-up (tools/debian-packages.txt)");
        QTRY_VERIFY_WITH_TIMEOUT(test::windowManagerRunning(), 20000);
    }

    void cleanupTestCase()
    {
        windowManager.terminate();
        windowManager.waitForFinished();
    }

    void panelOpensOverTheCard()
    {
        PreferencesService::shared().setHasCompletedOnboarding(true);
        // The card stays up as long as it may on its own.
        PreferencesService::shared().setHudAutoInboxSeconds(20);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *library = program.window("library");
        QQuickWindow *panel = program.window("panel");
        QVERIFY(QTest::qWaitForWindowExposed(library));

        Screenshot *first = addShot(QStringLiteral("first.png"));
        Screenshot *second = addShot(QStringLiteral("second.png"));
        QVERIFY(Library::context().save());
        CaptureHUDController &hud = CaptureHUDController::shared();
        hud.enqueue(first);
        QPointer<QQuickWindow> card;
        QTRY_VERIFY_WITH_TIMEOUT((card = cardWindow()), 20000);
        QTRY_VERIFY(isAbove(card, library));

        program.controller.openTrayPanel();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QTRY_VERIFY(card && isAbove(panel, card));

        // A capture taken from the panel brings a card while the panel may
        // still be up: it shows under the panel.
        hud.enqueue(second);
        hud.advance();
        QTRY_VERIFY_WITH_TIMEOUT(hud.currentShot() == second && (card = cardWindow()), 20000);
        QTRY_VERIFY(card && isAbove(panel, card));
        QVERIFY(panel->isVisible());

        // Closed, the panel leaves the card over every window again.
        QTest::keyClick(panel, Qt::Key_Escape);
        QTRY_VERIFY(!panel->isVisible());
        QVERIFY(card);
        QTRY_COMPARE(stackingOrder().last(), onScreen(card));
        QVERIFY(isAbove(card, library));
    }
};

int main(int argc, char *argv[])
{
    return test::runOnOwnDisplay<TestPanelOverCard>(argc, argv);
}

#include "tst_PanelOverCard.moc"
