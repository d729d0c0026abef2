#include "WindowConfigurator.h"

#include "app/ColorScheme.h"
#include "design/Theme.h"

#include <QQuickWindow>
#include <QScreen>

namespace brisolt {

void WindowConfigurator::Coordinator::apply(QWindow *window)
{
    if (m_captured || !window)
        return;
    m_captured = true;
    m_window = window;

    ColorScheme::shared().holdDark();
    m_origFlags = window->flags();
    auto *quick = qobject_cast<QQuickWindow *>(window);
    m_origIsQuick = quick != nullptr;
    if (quick)
        m_origColor = quick->color();

    // Frameless takes away the title, the title bar and the window buttons at
    // once, and lets the content run to the window's edges.
    window->setFlags(m_origFlags | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    if (quick)
        quick->setColor(backdropColor(window));
    // The minimum size belongs to the window's content (the flow declares its
    // own), so it is neither set nor restored here: restoring it would put the
    // flow's minimum back over the library's once the flow is done.
    if (window->width() < kOnboardingMinimumSize.width() || window->height() < kOnboardingMinimumSize.height())
        window->resize(window->size().expandedTo(kOnboardingMinimumSize));
    if (QScreen *screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        window->setPosition(available.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

void WindowConfigurator::Coordinator::restore()
{
    if (!m_captured)
        return;
    m_captured = false;
    // Restore runs while the flow's items are being torn down; a scheme
    // change then would restyle a half-destroyed tree, so it waits a turn.
    QMetaObject::invokeMethod(
        &ColorScheme::shared(), [] { ColorScheme::shared().releaseDark(); }, Qt::QueuedConnection);
    if (!m_window)
        return;
    m_window->setFlags(m_origFlags);
    if (auto *quick = qobject_cast<QQuickWindow *>(m_window.data()); quick && m_origIsQuick)
        quick->setColor(m_origColor);
}

WindowConfigurator::WindowConfigurator(QQuickItem *parent)
    : QQuickItem(parent)
{
}

WindowConfigurator::~WindowConfigurator()
{
    m_coordinator.restore();
}

void WindowConfigurator::setMode(int mode)
{
    // Onboarding is the only mode there is.
    if (mode != Onboarding || m_mode == mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void WindowConfigurator::componentComplete()
{
    QQuickItem::componentComplete();
    // After the current round of view updates, once; an item that has no
    // window by then changes nothing, and nothing retries.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (QQuickWindow *w = window())
                m_coordinator.apply(w);
        },
        Qt::QueuedConnection);
}

void WindowConfigurator::startMove()
{
    if (m_coordinator.isMovableByWindowBackground())
        m_coordinator.window()->startSystemMove();
}

QColor WindowConfigurator::backdropColor(const QWindow *window)
{
    if (window && window->format().alphaBufferSize() > 0)
        return Qt::transparent;
    return Theme::color(QStringLiteral("AppBackground"), true);
}

} // namespace brisolt
