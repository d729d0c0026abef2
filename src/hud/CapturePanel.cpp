#include "hud/CapturePanel.h"

#include "app/Log.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "hud/CapturePanelShape.h"
#include "platform/FloatingWindow.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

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
    }
    return *sharedEngine();
}

} // namespace

struct QuickCapturePanel::Private {
    std::unique_ptr<QQuickView> window;
    QPointer<QPropertyAnimation> animation;
    QRegion shown;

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
    window.resize(width, height);
    window.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)},
                                 {QStringLiteral("viewModel"), QVariant::fromValue(&view)}});
    window.setSource(QUrl(QStringLiteral("qrc:/Brisolt/Hud/CaptureHUDView.qml")));
    QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [d = d.get()] { d->updateShape(); });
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
    if (d->animation)
        d->animation->stop();
}

void QuickCapturePanel::showAt(const QRect &geometry)
{
    d->window->setGeometry(geometry);
    d->window->contentItem()->setOpacity(0);
    d->window->show();
    FloatingWindow::raise(*d->window);
}

void QuickCapturePanel::fade(double to, int durationMs, QEasingCurve::Type easing, std::function<void()> done)
{
    if (d->animation)
        d->animation->stop();
    // The content fades rather than the window: the window is transparent
    // anyway, and not every platform can change a window's opacity.
    auto *animation = new QPropertyAnimation(d->window->contentItem(), "opacity", d->window.get());
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    animation->setEasingCurve(easing);
    if (done)
        QObject::connect(animation, &QPropertyAnimation::finished, animation, std::move(done));
    d->animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QuickCapturePanel::orderOut()
{
    d->window->hide();
    d->window->contentItem()->setOpacity(1);
}

} // namespace brisolt
