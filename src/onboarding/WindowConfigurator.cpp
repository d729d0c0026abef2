#include "WindowConfigurator.h"

#include "app/ColorScheme.h"
#include "design/Theme.h"
#include "design/WindowFit.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QStyleHints>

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
    // No larger than the screen's free area, which a frameless window may
    // fill whole: the flow scrolls where it is taller.
    QSize size = window->size().expandedTo(kOnboardingMinimumSize);
    if (QScreen *screen = window->screen())
        size = WindowFit::fitted(size, screen->availableGeometry().size());
    if (size != window->size())
        window->resize(size);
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
    // Its frame is back, and with it the room the frame takes.
    WindowFit::keepOnScreen(*m_window);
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

void WindowConfigurator::backgroundPressed(QPointF at)
{
    m_pressedAt = at;
}

void WindowConfigurator::backgroundDragged(QPointF at)
{
    if (!m_pressedAt || (at - *m_pressedAt).manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
        return;
    // Once per press: from here on the window manager has the pointer.
    m_pressedAt.reset();
    if (!m_coordinator.isMovableByWindowBackground())
        return;
    m_coordinator.window()->startSystemMove();
    Q_EMIT moveStarted();
}

void WindowConfigurator::backgroundReleased()
{
    m_pressedAt.reset();
}

QColor WindowConfigurator::backdropColor(const QWindow *window)
{
    if (window && window->format().alphaBufferSize() > 0)
        return Qt::transparent;
    return Theme::color(QStringLiteral("AppBackground"), true);
}

} // namespace brisolt
