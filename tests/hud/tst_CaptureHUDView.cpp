#include "HudFixture.h"

#include "DrawnTexts.h"
#include "QuickItems.h"

#include "app/ColorScheme.h"
#include "design/Theme.h"
#include "design/style/ProgramStyle.h"
#include "hud/CaptureHUDViewModel.h"
#include "hud/CapturePanelShape.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtMath>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_StylePlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_HudPlugin)

using namespace brisolt;
using namespace brisolt::test;

namespace {

QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The offscreen platform cannot raise or shape a window; that is no fault of the card.
    if ((type == QtWarningMsg || type == QtCriticalMsg) && !message.startsWith(QLatin1String("This plugin does not support")))
        g_warnings << message;
    if (g_previous)
        g_previous(type, context, message);
}

// Texts drawn by visible items of the window.
QStringList visibleTexts(QQuickItem *item)
{
    QStringList texts;
    if (!item->isVisible() || item->opacity() == 0)
        return texts;
    const QVariant text = item->property("text");
    if (text.isValid() && item->inherits("QQuickText") && !text.toString().isEmpty())
        texts << text.toString();
    for (QQuickItem *child : item->childItems())
        texts << visibleTexts(child);
    return texts;
}

// Forty characters each, as users name things.
const QString longCapsule = QStringLiteral("A capsule with a rather long name indeed");
const QString longFolder = QStringLiteral("A folder with a rather long name, indeed");

// Pressed as a user presses it, wherever it is drawn.
void click(QQuickWindow *window, QQuickItem *item)
{
    QTest::mouseClick(window, Qt::LeftButton, {}, sceneRect(item).center().toPoint());
}

// What a popup draws, where Qt put it.
QRectF drawnRect(QObject *popup)
{
    QQuickItem *drawn = drawnItem(popup);
    return drawn ? sceneRect(drawn) : QRectF();
}

QQuickItem *findShapingItem(QQuickItem *item)
{
    if (item->isVisible() && item->property("shapesWindow").toBool())
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *hit = findShapingItem(child))
            return hit;
    }
    return nullptr;
}

// The header's round buttons shown under `item`, by their tooltips.
QStringList shownButtons(QQuickItem *item)
{
    QStringList found;
    if (!item->isVisible() || item->opacity() == 0)
        return found;
    if (item->inherits("QQuickAbstractButton") && item->property("symbolSize").isValid())
        found << item->property("help").toString();
    for (QQuickItem *child : item->childItems())
        found << shownButtons(child);
    return found;
}

} // namespace

// The card drawn for real (software renderer, offscreen): its texts and that
// it loads without a QML warning. With BRISOLT_HUD_SHOTS set to a folder, the
// light and dark renderings are saved there for a look.
class TestCaptureHUDView : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> engine;

    std::unique_ptr<HudFixture> fixture()
    {
        auto f = std::make_unique<HudFixture>();
        f->prefs->setHudTimerWarmupDelay(60);
        QQmlEngine *e = engine.get();
        f->controller = nullptr;
        CaptureHUDController::Environment env;
        env.track = [fp = f.get()](const AnalyticsEvent &event) { fp->events.append(event); };
        env.clock = &f->clock;
        env.pointer = [] { return QPoint(10, 10); };
        env.screens = [] { return QList<CaptureHUDController::ScreenInfo>{{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)}}; };
        env.makePanel = [e, fp = f.get()](CaptureHUDController &c, CaptureHUDViewModel &v) {
            auto panel = std::make_unique<QuickCapturePanel>(*e, c, v);
            fp->lastWindow = panel->window();
            fp->lastPanel = panel.get();
            return std::unique_ptr<CapturePanel>(std::move(panel));
        };
        env.desktop = &f->desktop;
        f->controller = std::make_unique<CaptureHUDController>(std::move(env));
        f->controller->attach(f->actions, f->prefs.get());
        return f;
    }

    QString pngShot(HudFixture &f, const QString &name, QColor color)
    {
        QImage image(1440, 900, QImage::Format_RGB32);
        image.fill(color);
        const QString path = f.env.path(name);
        image.save(path);
        return path;
    }

    void save(QQuickWindow *window, const QString &name) { saveLightAndDark(window, qEnvironmentVariable("BRISOLT_HUD_SHOTS"), name); }

private Q_SLOTS:
    void initTestCase()
    {
        g_previous = qInstallMessageHandler(recordWarnings);
        // The card's menus and tool tips as the program draws them.
        useProgramStyle();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
    }

    void init() { g_warnings.clear(); }

    void cardWithCapsulesAndAWaitingShot()
    {
        auto f = fixture();
        Capsule work = makeCapsule(QStringLiteral("Work <b>stuff</b>"), QStringLiteral("briefcase"));
        f->prefs->setCapsules({work, makeCapsule(QStringLiteral("Home")), makeCapsule(longCapsule, QStringLiteral("airplane"))});
        f->prefs->setFolders({makeFolder(QStringLiteral("Receipts"))});
        auto *a = f->shot(QStringLiteral("a.png"));
        a->setFileURL(QUrl::fromLocalFile(pngShot(*f, QStringLiteral("a.png"), QColor(40, 120, 200))));
        f->controller->enqueue(a);
        f->controller->enqueue(f->shot(QStringLiteral("b.png")));
        QVERIFY(f->lastWindow);
        QTRY_VERIFY(f->lastWindow->isExposed());
        QTRY_VERIFY(visibleTexts(f->lastWindow->contentItem()).contains(QStringLiteral("Skip")));

        const QStringList texts = visibleTexts(f->lastWindow->contentItem());
        for (const QString &expected : {QStringLiteral("Route to capsule"), QStringLiteral("Work <b>stuff</b>"), QStringLiteral("Home"),
                                        longCapsule, QStringLiteral("Skip"), QStringLiteral("8s"), QStringLiteral("+1 waiting")})
            QVERIFY2(texts.contains(expected), qPrintable(texts.join(" | ")));
        QVERIFY(!texts.contains(QStringLiteral("No capsules yet")));
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
        QVERIFY(f->lastWindow->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        save(f->lastWindow, QStringLiteral("card"));

        // Routing state
        f->prefs->setUseBackend(true);
        f->controller->view()->setCredits(11);
        f->controller->view()->routeTapped(f->controller->view()->capsuleRows()[0].toMap().value("id").toString());
        QTRY_VERIFY(visibleTexts(f->lastWindow->contentItem()).contains(QStringLiteral("11 credits")));
        save(f->lastWindow, QStringLiteral("card-routing"));
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
    }

    // Every text of the card reads in light and in dark, as drawn: the
    // credits over the picture's shadow included, in each of their tones.
    void cardTextsReadInBothSchemes_data()
    {
        QTest::addColumn<int>("credits");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none left") << 0 << QStringLiteral("0 credits · on-device");
        QTest::newRow("running low") << 8 << QStringLiteral("8 credits");
        QTest::newRow("plenty") << 40 << QStringLiteral("40 credits");
    }

    void cardTextsReadInBothSchemes()
    {
        QFETCH(int, credits);
        QFETCH(QString, shown);
        auto f = fixture();
        f->prefs->setCapsules({makeCapsule(QStringLiteral("Work"), QStringLiteral("briefcase")), makeCapsule(longCapsule)});
        f->prefs->setUseBackend(true);
        auto *a = f->shot(QStringLiteral("a.png"));
        a->setFileURL(QUrl::fromLocalFile(pngShot(*f, QStringLiteral("a.png"), QColor(40, 120, 200))));
        f->controller->enqueue(a);
        f->controller->enqueue(f->shot(QStringLiteral("b.png")));
        QTRY_VERIFY(f->lastWindow && f->lastWindow->isExposed());
        f->controller->view()->setCredits(credits);
        // Held, so that a slow run past the warm-up does not measure a
        // countdown digit halfway through rolling in.
        f->controller->view()->stopCountdown();
        QTRY_VERIFY(visibleTexts(f->lastWindow->contentItem()).contains(shown));
        const QStringList illegible = illegibleTextsInLightAndDark(f->lastWindow);
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join("\n")));
    }

    // Opened by their buttons, the "More actions" menu and the folder
    // popover (long names and all) hold the countdown and show beside their
    // buttons, whole inside the card's window. A menu opened while the card
    // still slides in comes to rest by its button with the card.
    void openMenuAndPopoverHoldTheCountdown()
    {
        auto f = fixture();
        f->prefs->setHudTimerWarmupDelay(0);
        // The slowest entrance the settings offer, so the first click comes as the card slides in.
        f->prefs->setHudEntranceSpringResponse(0.8);
        f->prefs->setFolders({makeFolder(longFolder), makeFolder(QStringLiteral("Receipts")), makeFolder(QStringLiteral("Taxes 2026"))});
        f->prefs->setCapsules({makeCapsule(longCapsule, QStringLiteral("airplane")), makeCapsule(QStringLiteral("Home"))});
        auto *a = f->shot(QStringLiteral("A screenshot with a rather long name.png"));
        a->setFileURL(QUrl::fromLocalFile(pngShot(*f, QStringLiteral("A screenshot with a rather long name.png"), QColor(200, 120, 40))));
        f->controller->enqueue(a);
        QTRY_VERIFY(f->lastWindow->isExposed());
        CaptureHUDViewModel *view = f->controller->view();
        QTRY_VERIFY(view->isCountdownTicking());
        QQuickItem *root = f->lastWindow->contentItem();
        const QRectF window(0, 0, f->lastWindow->width(), f->lastWindow->height());
        QQuickItem *front = findItem(root, QStringLiteral("captureCard0"));
        QVERIFY(front);
        const qreal restingTop = QuickCapturePanel::fanMargins(view->stackOffsetXPerDepth(), view->stackRotationPerDepth()).top();

        struct Case {
            const char *button;
            const char *popup;
            QString shows;
            const char *picture;
        };
        for (const Case &c : {Case{"moreButton", "moreMenu", QStringLiteral("Reveal in file manager"), "card-menu"},
                              Case{"folderButton", "folderPicker", QStringLiteral("Taxes 2026"), "card-folders"}}) {
            QQuickItem *button = findItem(root, QLatin1String(c.button));
            QObject *popup = findPopup(root, QLatin1String(c.popup));
            QVERIFY(button && popup);
            click(f->lastWindow, button);
            QTRY_VERIFY(popup->property("opened").toBool());
            QVERIFY(view->menuOpen() || view->popoverOpen());
            QVERIFY(!view->isCountdownTicking());
            QTRY_VERIFY(visibleTexts(root).contains(c.shows));
            // Beside its button, overlapping it sideways, and whole in the window.
            const QRectF drawn = drawnRect(popup);
            const QRectF at = sceneRect(button);
            QVERIFY2(window.contains(drawn) && drawn.left() < at.right() && drawn.right() > at.left(),
                     qPrintable(QStringLiteral("%1 at (%2, %3 %4x%5), its button at (%6, %7)")
                                    .arg(QLatin1String(c.popup))
                                    .arg(drawn.x())
                                    .arg(drawn.y())
                                    .arg(drawn.width())
                                    .arg(drawn.height())
                                    .arg(at.x())
                                    .arg(at.y())));
            // Its edge comes to rest by the button once the card is at rest
            // and its opening transition ends.
            QTRY_COMPARE(front->mapToScene(QPointF(0, 0)).y(), restingTop);
            const auto gapToButton = [&] {
                const QRectF shown = drawnRect(popup);
                const QRectF by = sceneRect(button);
                return std::min(std::abs(shown.top() - by.bottom()), std::abs(by.top() - shown.bottom()));
            };
            QTRY_VERIFY2(gapToButton() <= 12,
                         qPrintable(QStringLiteral("%1 is %2 px from its button").arg(QLatin1String(c.popup)).arg(gapToButton())));
            save(f->lastWindow, QLatin1String(c.picture));
            QMetaObject::invokeMethod(popup, "close");
            QTRY_VERIFY(view->isCountdownTicking());
        }
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
    }

    // Each card behind the front one is moved left, turned about its top-left
    // corner and tinted by its depth, as drawn: what the scene shows, not what
    // the card's properties say.
    // A frame shows the fade as it stands at the time it is drawn, however
    // late the frame comes, and the fade ends on time even when the window
    // draws nothing.
    void panelFadesOnTheClock()
    {
        auto f = fixture();
        f->controller->enqueue(f->shot());
        QuickCapturePanel *panel = f->lastPanel;
        QQuickWindow *window = f->lastWindow;
        QVERIFY(panel && window);
        QTRY_VERIFY(window->isExposed());

        struct Frame {
            qint64 notBeforeMs = 0;
            qint64 notAfterMs = -1;
            double opacity = 0;
        };
        QList<Frame> frames;
        QElapsedTimer beforeFade;
        QElapsedTimer afterFade;
        // Connected ahead of the fade's own step, which comes between the two.
        connect(window, &QQuickWindow::afterAnimating, window, [&] { frames.append(Frame{afterFade.elapsed()}); });
        connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [&] {
                if (!frames.isEmpty() && frames.last().notAfterMs < 0) {
                    frames.last().notAfterMs = beforeFade.elapsed();
                    frames.last().opacity = window->contentItem()->opacity();
                }
            },
            Qt::DirectConnection);
        constexpr int durationMs = 2000;
        const double from = window->contentItem()->opacity();
        bool done = false;
        qint64 doneAtMs = -1;
        beforeFade.start();
        panel->fade(1.0, durationMs, QEasingCurve::Linear, [&] {
            QVERIFY(!done);
            done = true;
            doneAtMs = beforeFade.elapsed();
        });
        afterFade.start();
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QVERIFY(doneAtMs >= durationMs);
        QCOMPARE(window->contentItem()->opacity(), 1.0);
        int during = 0;
        for (const Frame &frame : std::as_const(frames)) {
            if (frame.notAfterMs < 0 || frame.notAfterMs >= durationMs)
                continue;
            ++during;
            const double earliest = from + (1 - from) * double(frame.notBeforeMs) / durationMs;
            const double latest = from + (1 - from) * double(frame.notAfterMs) / durationMs;
            QVERIFY2(frame.opacity >= earliest - 0.002 && frame.opacity <= latest + 0.002,
                     qPrintable(QStringLiteral("opacity %1 drawn between %2 and %3 ms")
                                    .arg(frame.opacity)
                                    .arg(frame.notBeforeMs)
                                    .arg(frame.notAfterMs)));
        }
        QVERIFY(during > 0);

        // Hidden, the window draws no frame: the fade-out still ends.
        window->hide();
        bool gone = false;
        panel->fade(0.0, 200, QEasingCurve::InQuad, [&] { gone = true; });
        QTRY_VERIFY_WITH_TIMEOUT(gone, 20000);
        QCOMPARE(window->contentItem()->opacity(), 0.0);
    }

    void stackFansOutByDepth()
    {
        auto f = fixture();
        for (const char *name : {"a.png", "b.png", "c.png", "d.png"})
            f->controller->enqueue(f->shot(QLatin1String(name)));
        QTRY_VERIFY(f->lastWindow->isExposed());
        QQuickItem *root = f->lastWindow->contentItem();
        QTRY_VERIFY(findItem(root, QStringLiteral("captureCard2")));
        QVERIFY2(!findItem(root, QStringLiteral("captureCard3")), "at most three cards are drawn");

        CaptureHUDViewModel *view = f->controller->view();
        QCOMPARE(view->stackOffsetXPerDepth(), -8.0);
        QCOMPARE(view->stackRotationPerDepth(), -1.8);
        QCOMPARE(view->stackTintPerDepth(), 0.05);

        QQuickItem *front = findItem(root, QStringLiteral("captureCard0"));
        QVERIFY(front);
        // Once the entrance has settled, the front card keeps the stack's
        // top-right corner, inside the panel's margin.
        const QMargins margins = QuickCapturePanel::fanMargins(view->stackOffsetXPerDepth(), view->stackRotationPerDepth());
        QTRY_COMPARE(front->mapToScene(QPointF(0, 0)).y(), qreal(margins.top()));
        QCOMPARE(front->mapToScene(QPointF(front->width(), 0)).x(), root->width() - margins.right());
        const QPointF frontCorner = front->mapToScene(QPointF(0, 0));

        for (int depth = 0; depth < 3; ++depth) {
            QQuickItem *card = findItem(root, QStringLiteral("captureCard%1").arg(depth));
            QVERIFY(card);
            const QPointF corner = card->mapToScene(QPointF(0, 0));
            QCOMPARE(corner.x() - frontCorner.x(), view->stackOffsetXPerDepth() * depth);
            QCOMPARE(corner.y(), frontCorner.y());
            const QPointF along = card->mapToScene(QPointF(100, 0)) - corner;
            const double angle = qRadiansToDegrees(std::atan2(along.y(), along.x()));
            QVERIFY2(qAbs(angle - view->stackRotationPerDepth() * depth) < 1e-6,
                     qPrintable(QStringLiteral("depth %1 turned %2").arg(depth).arg(angle)));
            QQuickItem *tint = findItem(card, QStringLiteral("stackTint"));
            QVERIFY(tint);
            QCOMPARE(tint->isVisible() ? tint->opacity() : 0.0, view->stackTintPerDepth() * depth);
            QCOMPARE(card->isEnabled(), depth == 0);
            // Only the front card's header buttons act, and only they show:
            // a card turned out from behind would show its own beside them.
            QCOMPARE(shownButtons(card),
                     depth == 0 ? QStringList({QStringLiteral("More actions"), QStringLiteral("Dismiss")}) : QStringList());
        }
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
        save(f->lastWindow, QStringLiteral("card-stack"));
    }

    // A route that filed the shot without analysis: the front card says why
    // in place of its capsule rows, with the way to try again.
    void cardSaysWhyAShotWasNotClassified()
    {
        auto f = fixture();
        f->prefs->setCapsules({makeCapsule(longCapsule, QStringLiteral("briefcase"))});
        auto *a = f->shot(QStringLiteral("a.png"));
        a->setFileURL(QUrl::fromLocalFile(pngShot(*f, QStringLiteral("a.png"), QColor(40, 120, 200))));
        f->controller->enqueue(a);
        f->controller->enqueue(f->shot(QStringLiteral("b.png")));
        QTRY_VERIFY(f->lastWindow && f->lastWindow->isExposed());
        f->actions->failure = QStringLiteral("no-model");
        f->actions->waitForGate = false;
        CaptureHUDViewModel *view = f->controller->view();
        view->routeTapped(view->capsuleRows()[0].toMap().value("id").toString());

        const QString reason = QStringLiteral("There's no API key and no local model.");
        // Looked up afresh each time: the stack's cards are list delegates,
        // made again when the stack changes.
        const auto front = [&f] { return findItem(f->lastWindow->contentItem(), QStringLiteral("captureCard0")); };
        QTRY_VERIFY(front() && visibleTexts(front()).contains(reason));
        // The front card's texts; the one behind still shows its rows.
        const QStringList texts = visibleTexts(front());
        for (const QString &expected : {QStringLiteral("Filed in %1 without analysis").arg(longCapsule), QStringLiteral("Re-classify"),
                                        QStringLiteral("Done"), QStringLiteral("8s")})
            QVERIFY2(texts.contains(expected), qPrintable(texts.join(" | ")));
        QVERIFY2(!texts.contains(QStringLiteral("Skip")), qPrintable(texts.join(" | ")));
        QVERIFY(!texts.contains(QStringLiteral("Route to capsule")));
        // The rows are buttons that do what they say.
        QPointer<QQuickItem> reclassify = findItem(f->lastWindow->contentItem(), QStringLiteral("reclassifyRow"));
        QVERIFY(reclassify && reclassify->isVisible() && reclassify->isEnabled());
        // Both pictures show the note: the card stays as it is meanwhile.
        saveLightAndDark(f->lastWindow, qEnvironmentVariable("BRISOLT_HUD_SHOTS"), QStringLiteral("card-not-classified"),
                         [&] { QVERIFY(front() && visibleTexts(front()).contains(reason)); });
        QVERIFY(front() && visibleTexts(front()).contains(reason));
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
        reclassify = findItem(f->lastWindow->contentItem(), QStringLiteral("reclassifyRow"));
        QVERIFY(reclassify);
        QMetaObject::invokeMethod(reclassify, "clicked");
        QCOMPARE(f->actions->routes.size(), 2);
    }

    // The cards behind lean out of the stack: every card and its shadow, as
    // drawn, lie inside the panel's window, with the stack's own tuning and
    // with the most the settings allow.
    void fanAndShadowsStayInsideTheWindow_data()
    {
        QTest::addColumn<double>("offsetX");
        QTest::addColumn<double>("rotation");
        QTest::newRow("as shipped") << -8.0 << -1.8;
        QTest::newRow("the most the sliders allow") << -30.0 << -10.0;
        QTest::newRow("flat") << 0.0 << 0.0;
    }

    void fanAndShadowsStayInsideTheWindow()
    {
        QFETCH(double, offsetX);
        QFETCH(double, rotation);
        auto f = fixture();
        f->prefs->setHudStackOffsetXPerDepth(offsetX);
        f->prefs->setHudStackRotationPerDepth(rotation);
        for (const char *name : {"a.png", "b.png", "c.png"})
            f->controller->enqueue(f->shot(QLatin1String(name)));
        QTRY_VERIFY(f->lastWindow->isExposed());
        QQuickItem *root = f->lastWindow->contentItem();
        QTRY_VERIFY(findItem(root, QStringLiteral("captureCard2")));
        const QRectF window(0, 0, f->lastWindow->width(), f->lastWindow->height());
        QCOMPARE(
            window.size(),
            QSizeF(QSize(QuickCapturePanel::width, QuickCapturePanel::height).grownBy(QuickCapturePanel::fanMargins(offsetX, rotation))));
        // Polled: the entrance slides the stack in from below.
        for (int depth = 0; depth < 3; ++depth) {
            QQuickItem *card = findItem(root, QStringLiteral("captureCard%1").arg(depth));
            QQuickItem *shadow = findItem(card, QStringLiteral("cardShadow"));
            QVERIFY(card && shadow);
            const qreal reach = shadow->property("extent").toReal();
            const QRectF cast =
                QRectF(shadow->property("offsetX").toReal(), shadow->property("offsetY").toReal(), card->width(), card->height())
                    .adjusted(-reach, -reach, reach, reach);
            for (const QPointF corner : {cast.topLeft(), cast.topRight(), cast.bottomLeft(), cast.bottomRight()}) {
                QPointF drawn;
                QTRY_VERIFY2(window.contains(drawn = card->mapToScene(corner)),
                             qPrintable(QStringLiteral("depth %1: (%2, %3) outside %4x%5")
                                            .arg(depth)
                                            .arg(drawn.x())
                                            .arg(drawn.y())
                                            .arg(window.width())
                                            .arg(window.height())));
            }
        }
        // And the window lies on the screen's free area, at the bottom-right.
        const QRect area(0, 0, 1280, 800);
        QVERIFY2(area.contains(f->lastWindow->geometry()),
                 qPrintable(QStringLiteral("%1, %2 %3x%4")
                                .arg(f->lastWindow->x())
                                .arg(f->lastWindow->y())
                                .arg(f->lastWindow->width())
                                .arg(f->lastWindow->height())));
        QVERIFY(area.right() - f->lastWindow->geometry().right() <= CaptureHUDController::panelInset);
        if (rotation < -5)
            save(f->lastWindow, QStringLiteral("card-stack-widest"));
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
    }

    // The window grows by the stack's margins around where the stack is
    // asked to go, and moves as little as it must to stay inside the area.
    void windowKeepsToTheArea_data()
    {
        QTest::addColumn<QRect>("stack");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("window");
        const QRect area(0, 0, 1280, 800);
        const QRect corner(1280 - 344 - 16, 800 - 460 - 16, 344, 460);
        QTest::newRow("fits") << corner << QMargins(10, 10, 10, 10) << area << QRect(910, 314, 364, 480);
        QTest::newRow("past the right and bottom") << corner << QMargins(40, 30, 103, 22) << area << QRect(1280 - 487, 800 - 512, 487, 512);
        QTest::newRow("past the left and top") << QRect(5, 5, 344, 460) << QMargins(40, 30, 10, 10) << area << QRect(0, 0, 394, 500);
        QTest::newRow("a second screen's area") << corner.translated(1280, 0) << QMargins(40, 30, 103, 22) << area.translated(1280, 0)
                                                << QRect(2560 - 487, 800 - 512, 487, 512);
        QTest::newRow("taller than the area: its top stays") << corner << QMargins(0, 600, 0, 0) << area << QRect(920, 0, 344, 1060);
        QTest::newRow("no area") << corner << QMargins(40, 30, 103, 22) << QRect() << QRect(880, 294, 487, 512);
    }

    void windowKeepsToTheArea()
    {
        QFETCH(QRect, stack);
        QFETCH(QMargins, margins);
        QFETCH(QRect, area);
        QFETCH(QRect, window);
        QCOMPARE(QuickCapturePanel::windowGeometry(stack, margins, area), window);
    }

    void cardWithoutCapsules()
    {
        auto f = fixture();
        f->controller->enqueue(f->shot(QStringLiteral("missing.png")));
        QTRY_VERIFY(f->lastWindow->isExposed());
        QTRY_VERIFY(visibleTexts(f->lastWindow->contentItem()).contains(QStringLiteral("Skip")));
        const QStringList texts = visibleTexts(f->lastWindow->contentItem());
        for (const char *expected : {"No capsules yet", "Create one in Settings → Capsules.", "Skip", "8s"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), qPrintable(texts.join(" | ")));
        QVERIFY(!texts.contains(QStringLiteral("+0 waiting")));
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
        save(f->lastWindow, QStringLiteral("card-empty"));
    }

    void panelRegion_data()
    {
        QTest::addColumn<PanelShape>("shape");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("inside");
        const PanelShape square{QRectF(0, 0, 100, 50), 0, QTransform::fromTranslate(20, 10)};
        QTest::newRow("inside a moved square") << square << QPoint(21, 11) << true;
        QTest::newRow("left of it") << square << QPoint(19, 30) << false;
        QTest::newRow("its far corner") << square << QPoint(119, 59) << true;
        QTest::newRow("just past it") << square << QPoint(120, 59) << false;
        const PanelShape rounded{QRectF(0, 0, 100, 50), 14, QTransform()};
        QTest::newRow("cut corner") << rounded << QPoint(1, 1) << false;
        QTest::newRow("rounded edge") << rounded << QPoint(50, 1) << true;
        // A card behind the front one, turned about its top-left corner.
        const PanelShape turned{QRectF(0, 0, 100, 50), 0, QTransform().rotate(90)};
        QTest::newRow("turned onto the negative side") << turned << QPoint(-25, 50) << true;
        QTest::newRow("where it lay before turning") << turned << QPoint(50, 25) << false;
    }

    void panelRegion()
    {
        QFETCH(PanelShape, shape);
        QFETCH(QPoint, point);
        QFETCH(bool, inside);
        QCOMPARE(brisolt::panelRegion({shape}).contains(point), inside);
    }

    // The panel's window takes clicks over the card and an open menu only;
    // the rest of it lets them through to the window below.
    void panelTakesClicksOnlyWhereItShows()
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QSKIP("On X11 the shapes go to the server, not to the window's mask");
        auto f = fixture();
        f->controller->enqueue(f->shot(QStringLiteral("a.png")));
        QTRY_VERIFY(f->lastWindow->isExposed());
        QQuickItem *card = findShapingItem(f->lastWindow->contentItem());
        QVERIFY(card);
        QTRY_VERIFY(!f->lastWindow->mask().isEmpty());
        const QRect cardRect = card->mapRectToScene(card->boundingRect()).toRect();
        const QRegion mask = f->lastWindow->mask();
        QVERIFY(mask.contains(cardRect.center()));
        QVERIFY(!mask.contains(cardRect.topLeft() + QPoint(1, 1)));
        QVERIFY(!mask.contains(QPoint(cardRect.right() + 1, cardRect.center().y())));
        if (cardRect.left() > 0)
            QVERIFY(!mask.contains(QPoint(cardRect.left() - 1, cardRect.center().y())));
    }

    // Marked items count with their own radius, unmarked ones not at all, and
    // an open popup counts wherever it lies.
    void panelShapesFollowMarkedItemsAndPopups()
    {
        QQuickView view(engine.get(), nullptr);
        QQmlComponent scene(engine.get());
        scene.setData(R"(
            import QtQuick
            import QtQuick.Controls
            Item {
                width: 300; height: 300
                Rectangle { x: 10; y: 10; width: 100; height: 100; radius: 8
                            readonly property bool shapesWindow: true
                            Rectangle { x: 150; width: 10; height: 10 } }
                Rectangle { x: 200; y: 200; width: 50; height: 50 }
                Popup { objectName: "popup"; x: 150; y: 20; width: 80; height: 60 }
            })",
                      QUrl());
        std::unique_ptr<QObject> root(scene.create());
        QVERIFY2(root, qPrintable(scene.errorString()));
        auto *item = qobject_cast<QQuickItem *>(root.get());
        view.setContent(QUrl(), &scene, item);
        root.release();
        view.show();
        QTRY_VERIFY(view.isExposed());

        QRegion region = brisolt::panelRegion(panelShapes(view.contentItem()));
        QVERIFY(region.contains(QPoint(60, 60)));
        QVERIFY(!region.contains(QPoint(11, 11)));
        QVERIFY(!region.contains(QPoint(165, 15)));
        QVERIFY(!region.contains(QPoint(225, 225)));
        QVERIFY(!region.contains(QPoint(190, 50)));

        QObject *popup = findPopup(view.contentItem(), QStringLiteral("popup"));
        QVERIFY(popup);
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(brisolt::panelRegion(panelShapes(view.contentItem())).contains(QPoint(190, 50)));
    }
};

Q_DECLARE_METATYPE(brisolt::PanelShape)

QTEST_MAIN(TestCaptureHUDView)
#include "tst_CaptureHUDView.moc"
