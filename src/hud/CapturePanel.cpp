#include "hud/CapturePanel.h"

#include "app/Log.h"
#include "design/ShadowImages.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "hud/CapturePanelShape.h"
#include "hud/CaptureStackModel.h"
#include "platform/FloatingWindow.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <optional>

namespace brisolt {

namespace {

QPointer<QQmlEngine> &sharedEngine()
{
    static QPointer<QQmlEngine> engine;
    return engine;
}

QQmlEngine &panelEngine()
{
    if (!sharedEngine()) {
        // A program that never handed its engine over still gets a panel.
        auto *engine = new QQmlEngine(qApp);
        engine->addImportPath(QStringLiteral("qrc:/"));
        sharedEngine() = engine;
        // Gone before the application is: an engine that loads images off
        // its thread waits for that thread on the way out, and once the
        // application is half torn down the thread no longer gets the word.
        qAddPostRoutine([] { delete sharedEngine(); });
    }
    return *sharedEngine();
}

// Fades the window's content on the clock, from the moment it is asked for.
// Qt Quick steps its own animations by one display refresh per frame drawn:
// a new window's first frames come late, so such a fade would start late
// and stretch, and the card would show its picture well after it is there.
// Here each frame shows the opacity of the time it is drawn at, and a timer
// ends the fade on time even when no frame is drawn.
class ClockFade : public QObject {
public:
    ClockFade(QQuickWindow &window, double to, int durationMs, QEasingCurve::Type easing, std::function<void()> done)
        : QObject(&window)
        , m_item(window.contentItem())
        , m_from(window.contentItem()->opacity())
        , m_to(to)
        , m_durationMs(durationMs)
        , m_easing(easing)
        , m_done(std::move(done))
    {
        m_clock.start();
        connect(&window, &QQuickWindow::afterAnimating, this, &ClockFade::step);
        m_end.setSingleShot(true);
        m_end.setTimerType(Qt::PreciseTimer);
        connect(&m_end, &QTimer::timeout, this, &ClockFade::finish);
    }

    void start()
    {
        if (m_durationMs <= 0) {
            finish();
            return;
        }
        m_end.start(m_durationMs);
        window()->update();
    }

    // Ends it where it is, without its completion.
    void stop()
    {
        m_stopped = true;
        m_end.stop();
        disconnect(window(), nullptr, this, nullptr);
    }

private:
    QQuickWindow *window() const { return static_cast<QQuickWindow *>(parent()); }

    void step()
    {
        if (m_stopped || !m_item)
            return;
        const qint64 elapsed = m_clock.elapsed();
        if (elapsed >= m_durationMs) {
            finish();
            return;
        }
        m_item->setOpacity(m_from + (m_to - m_from) * m_easing.valueForProgress(double(elapsed) / m_durationMs));
        // The next frame shows the next step, whether or not the opacity moved.
        window()->update();
    }

    void finish()
    {
        if (m_stopped)
            return;
        stop();
        if (m_item)
            m_item->setOpacity(m_to);
        // Last: the completion may drop the panel, and this with it.
        if (const std::function<void()> done = std::exchange(m_done, {}))
            done();
    }

    QPointer<QQuickItem> m_item;
    const double m_from;
    const double m_to;
    const int m_durationMs;
    const QEasingCurve m_easing;
    std::function<void()> m_done;
    QElapsedTimer m_clock;
    QTimer m_end;
    bool m_stopped = false;
};

// While the card's menu or folder popover is open, Escape and a click
// anywhere outside it close it. The card never has the keyboard, and a click
// on another program never reaches it; so, as menus do on X11, the card takes
// the pointer and the keyboard while one is open, and every press and key
// then comes here first. Where the platform grants no grab, clicks in the
// program's other windows still close it.
//
// A close leaves nothing for the next popup: the grab goes with it, and the
// one thing kept past it, the release of the press that closed it, is
// awaited only until the next press.
class PopupWatch : public QObject {
public:
    PopupWatch(QQuickWindow &window, CaptureHUDViewModel &view, const QRegion &shown)
        : m_window(window)
        , m_view(&view)
        , m_shown(shown)
    {
    }

    ~PopupWatch() override
    {
        setWatching(false);
        filter(false);
    }

    void setWatching(bool on)
    {
        if (on == m_watching)
            return;
        m_watching = on;
        if (on) {
            m_closingPress = false;
            filter(true);
            const bool pointer = m_window.setMouseGrabEnabled(true);
            const bool keyboard = m_window.setKeyboardGrabEnabled(true);
            if (!pointer || !keyboard)
                Log::info(Log::hud(), QStringLiteral("card popup grab refused pointer=%1 keyboard=%2").arg(pointer).arg(keyboard));
            return;
        }
        FloatingWindow::releaseInput(m_window);
        // The release of the press that closed it is the card's still.
        if (!m_closingPress)
            filter(false);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Windows only: Qt Quick hands the same events on to items.
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            if (!m_watching || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
                return false;
            dismiss();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            if (!m_watching) {
                // The release awaited went to another program (the grab was
                // gone before it came): this press is the user's next click.
                m_closingPress = false;
                filter(false);
                return false;
            }
            const bool onCard = window == &m_window;
            // On the card itself: its popups close as they always do.
            if (onCard && m_shown.contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                return false;
            // A press outside the card came through the grab: it was meant for
            // something else, and only closes the popup, as on a menu. Known
            // before the close, which decides whether this filter stays.
            m_closingPress = onCard;
            dismiss();
            return onCard;
        }
        case QEvent::MouseButtonRelease:
            if (!m_closingPress || window != &m_window)
                return false;
            m_closingPress = false;
            if (!m_watching)
                filter(false);
            return true;
        default: return false;
        }
    }

private:
    void dismiss()
    {
        if (m_view)
            m_view->dismissPopups();
    }

    void filter(bool on)
    {
        if (on == m_filtering)
            return;
        m_filtering = on;
        if (on)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }

    QQuickWindow &m_window;
    QPointer<CaptureHUDViewModel> m_view;
    const QRegion &m_shown; // what the card's window shows, in its coordinates
    bool m_watching = false;
    bool m_filtering = false;
    bool m_closingPress = false; // its release is still to come, and the card's
};

} // namespace

struct QuickCapturePanel::Private {
    std::unique_ptr<QQuickView> window;
    QPointer<ClockFade> fade;
    QRegion shown;
    QPointer<CaptureHUDViewModel> view;
    QMargins margins;
    std::optional<QRect> stackGeometry; // where it is shown
    QRect bounds;                       // and the screen's area it keeps to
    // After the window: it lets go of the window's grabs before the window goes.
    std::unique_ptr<PopupWatch> popups;

    // The margins for the view's tuning, handed to the view and, once shown,
    // to the window, which keeps the stack where it is.
    void fitMargins()
    {
        const QMargins fitted = view ? fanMargins(view->stackOffsetXPerDepth(), view->stackRotationPerDepth()) : QMargins();
        if (fitted == margins)
            return;
        margins = fitted;
        if (QObject *root = window->rootObject()) {
            root->setProperty("leftMargin", margins.left());
            root->setProperty("topMargin", margins.top());
            root->setProperty("rightMargin", margins.right());
            root->setProperty("bottomMargin", margins.bottom());
        }
        if (stackGeometry)
            window->setGeometry(windowGeometry(*stackGeometry, margins, bounds));
        else
            window->resize(QSize(width, height).grownBy(margins));
    }

    // Follows the cards and open menus frame by frame, so the margin around
    // them never swallows a click meant for the window below.
    void updateShape()
    {
        const QRegion region = panelRegion(panelShapes(window->contentItem()));
        if (region == shown)
            return;
        shown = region;
        FloatingWindow::setVisibleRegion(*window, region);
    }
};

void QuickCapturePanel::setEngine(QQmlEngine *engine)
{
    sharedEngine() = engine;
}

std::unique_ptr<CapturePanel> QuickCapturePanel::make(CaptureHUDController &controller, CaptureHUDViewModel &view)
{
    return std::make_unique<QuickCapturePanel>(panelEngine(), controller, view);
}

QuickCapturePanel::QuickCapturePanel(QQmlEngine &engine, CaptureHUDController &controller, CaptureHUDViewModel &view)
    : d(std::make_unique<Private>())
{
    d->window = std::make_unique<QQuickView>(&engine, nullptr);
    QQuickView &window = *d->window;
    QSurfaceFormat format = window.format();
    format.setAlphaBufferSize(8);
    window.setFormat(format);
    window.setColor(Qt::transparent);
    // Floats over other windows, has no frame and never takes the keyboard
    // from the window the user is typing in.
    FloatingWindow::prepare(window);
    window.setTitle(QStringLiteral("Brisolt capture"));
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    d->view = &view;
    d->margins = fanMargins(view.stackOffsetXPerDepth(), view.stackRotationPerDepth());
    window.resize(QSize(width, height).grownBy(d->margins));
    window.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)},
                                 {QStringLiteral("viewModel"), QVariant::fromValue(&view)},
                                 {QStringLiteral("leftMargin"), d->margins.left()},
                                 {QStringLiteral("topMargin"), d->margins.top()},
                                 {QStringLiteral("rightMargin"), d->margins.right()},
                                 {QStringLiteral("bottomMargin"), d->margins.bottom()}});
    window.setSource(QUrl(QStringLiteral("qrc:/Brisolt/Hud/CaptureHUDView.qml")));
    QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [d = d.get()] { d->updateShape(); });
    // Tuned while it shows (the settings' stack sliders): the room follows.
    QObject::connect(&view, &CaptureHUDViewModel::prefsChanged, &window, [d = d.get()] { d->fitMargins(); });
    d->popups = std::make_unique<PopupWatch>(window, view, d->shown);
    QObject::connect(&view, &CaptureHUDViewModel::pauseChanged, d->popups.get(),
                     [popups = d->popups.get(), view = &view] { popups->setWatching(view->isPopupOpen()); });
    if (window.status() == QQuickView::Error) {
        for (const QQmlError &error : window.errors())
            Log::error(Log::hud(), QStringLiteral("panel view error=%1").arg(error.toString()));
    }
}

QQuickWindow *QuickCapturePanel::window() const
{
    return d->window.get();
}

QuickCapturePanel::~QuickCapturePanel()
{
    if (d->fade)
        d->fade->stop();
}

QMargins QuickCapturePanel::fanMargins(double offsetXPerDepth, double rotationPerDepth)
{
    const QRect stack(0, 0, width, height);
    // Each card with its shadow, in its own coordinates.
    const qreal reach = ShadowImages::extentFor(cardShadowBlur);
    const QRectF cast = QRectF(0, 0, cardWidth, height).adjusted(-reach, -reach + cardShadowOffsetY, reach, reach + cardShadowOffsetY);
    QRectF all = stack;
    for (int depth = 0; depth < CaptureStackModel::maxCards; ++depth) {
        // Placed at the stack's right, moved by its depth, turned about its top-left corner.
        QTransform place;
        place.translate(width - cardWidth + offsetXPerDepth * depth, 0);
        place.rotate(rotationPerDepth * depth);
        all |= place.mapRect(cast);
    }
    return QMargins(int(std::ceil(stack.left() - all.left())), int(std::ceil(stack.top() - all.top())),
                    int(std::ceil(all.right() - (stack.x() + stack.width()))), int(std::ceil(all.bottom() - (stack.y() + stack.height()))));
}

QMargins QuickCapturePanel::margins() const
{
    return d->margins;
}

QRect QuickCapturePanel::windowGeometry(const QRect &stack, const QMargins &margins, const QRect &bounds)
{
    QRect window = stack.marginsAdded(margins);
    if (!bounds.isValid())
        return window;
    // QRect's right() and bottom() are one short of the edge.
    window.moveRight(std::min(window.right(), bounds.right()));
    window.moveBottom(std::min(window.bottom(), bounds.bottom()));
    window.moveLeft(std::max(window.left(), bounds.left()));
    window.moveTop(std::max(window.top(), bounds.top()));
    return window;
}

void QuickCapturePanel::showAt(const QRect &geometry, const QRect &bounds)
{
    d->stackGeometry = geometry;
    d->bounds = bounds;
    d->window->contentItem()->setOpacity(0);
    FloatingWindow::show(*d->window, windowGeometry(geometry, d->margins, bounds));
}

void QuickCapturePanel::fade(double to, int durationMs, QEasingCurve::Type easing, std::function<void()> done)
{
    if (d->fade) {
        d->fade->stop();
        d->fade->deleteLater();
    }
    // The content fades rather than the window: the window is transparent
    // anyway, and not every platform can change a window's opacity.
    auto *fade = new ClockFade(*d->window, to, durationMs, easing, std::move(done));
    d->fade = fade;
    fade->start();
}

void QuickCapturePanel::orderOut()
{
    d->window->hide();
    d->window->contentItem()->setOpacity(1);
}

} // namespace brisolt
