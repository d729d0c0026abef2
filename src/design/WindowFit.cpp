/*
 * Keeps windows inside the usable part of their screen and finds spots for sheets that stay clear
 * of floating windows. WindowFit's static helpers work on plain rectangles and sizes, subtracting
 * frames, clamping sizes and sliding or searching positions. WindowSizing attaches to the window
 * it is declared in and sets its minimum and preferred sizes before the window shows. It then
 * re-runs keepOnScreen() when the window shows, draws its first frame, or its screen or that
 * screen's available area changes.
 */
#include "WindowFit.h"

#include "platform/FloatingWindow.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <memory>
#include <optional>

namespace brisolt {

QSize WindowFit::room(const QRect &available, const QMargins &frame)
{
    // The result is never below 1×1; a 1440×900 area with a 28-pixel top frame leaves 1440×872.
    return {std::max(1, available.width() - frame.left() - frame.right()), std::max(1, available.height() - frame.top() - frame.bottom())};
}

QSize WindowFit::fitted(const QSize &wanted, const QSize &room)
{
    // Each side is the smaller of wanted and room, floored at 1 so a window never gets an empty
    // size.
    return {std::max(1, std::min(wanted.width(), room.width())), std::max(1, std::min(wanted.height(), room.height()))};
}

QSizeF WindowFit::fitted(const QSizeF &wanted, const QSizeF &room, int margin)
{
    // The margin comes off every side of the room, so a room of 800×600 with margin 20 fits into
    // 760×560.
    return fitted(wanted.toSize(), room.toSize().shrunkBy(QMargins(margin, margin, margin, margin)));
}

QRect WindowFit::placed(const QRect &frame, const QRect &available)
{
    QRect rect = frame;
    // Right and bottom are pulled in before left and top, so a rectangle larger than the area ends
    // up aligned to the area's top-left corner.
    if (rect.right() > available.right())
        rect.moveRight(available.right());
    if (rect.bottom() > available.bottom())
        rect.moveBottom(available.bottom());
    if (rect.left() < available.left())
        rect.moveLeft(available.left());
    if (rect.top() < available.top())
        rect.moveTop(available.top());
    return rect;
}

QPoint WindowFit::clearPlace(const QRect &area, const QSize &size, const QRegion &above, int gap)
{
    const QPoint middle(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    const QRegion kept = above.intersected(area);
    // The centred spot is taken as soon as it overlaps nothing inside the area.
    if (!kept.intersects(QRect(middle, size)))
        return middle;
    // The best place touches the middle's row or column, or an edge of
    // what it keeps clear of, or an edge of the area.
    QList<int> xs{middle.x(), area.left(), area.right() + 1 - size.width()};
    QList<int> ys{middle.y(), area.top(), area.bottom() + 1 - size.height()};
    for (const QRect &rect : kept) {
        xs << rect.left() - gap - size.width() << rect.right() + 1 + gap;
        ys << rect.top() - gap - size.height() << rect.bottom() + 1 + gap;
    }
    std::optional<QPoint> best;
    qint64 bestDistance = 0;
    for (const int x : std::as_const(xs)) {
        for (const int y : std::as_const(ys)) {
            const QRect rect(QPoint(x, y), size);
            // A candidate must lie wholly inside the area and stay gap pixels clear of every kept
            // rectangle.
            if (!area.contains(rect) || kept.intersects(rect.adjusted(-gap, -gap, gap, gap)))
                continue;
            // This is the squared distance to the middle, in 64 bits so large offsets cannot
            // overflow; ties keep the first candidate found.
            const qint64 dx = x - middle.x(), dy = y - middle.y();
            if (!best || dx * dx + dy * dy < bestDistance) {
                best = QPoint(x, y);
                bestDistance = dx * dx + dy * dy;
            }
        }
    }
    // With no clear candidate, the sheet goes to the middle even though it overlaps.
    return best.value_or(middle);
}

QPointF WindowFit::sheetPlace(QQuickItem *overlay, const QSizeF &size)
{
    if (!overlay)
        return {};
    const QSize whole = size.toSize();
    QWindow *window = overlay->window();
    const QRegion above = window ? FloatingWindow::shownArea() : QRegion();
    // The overlay's rectangle is taken in global coordinates, the same space as the floating
    // windows' shown area, and the chosen point is mapped back into the overlay.
    const QRect area = QRectF(overlay->mapToGlobal(QPointF(0, 0)), overlay->size()).toRect();
    return overlay->mapFromGlobal(QPointF(clearPlace(area, whole, above, 8))).toPoint();
}

QMargins WindowFit::frameOf(const QWindow &window)
{
    if (window.flags().testFlag(Qt::FramelessWindowHint))
        return {};
    // Known once the window manager has framed the shown window.
    const QMargins frame = window.isVisible() ? window.frameMargins() : QMargins();
    // Frame margins that are not yet known come back null, so kFrameEstimate stands in for them
    // and sizing before showing still leaves room for a frame.
    return frame.isNull() ? kFrameEstimate : frame;
}

void WindowFit::keepOnScreen(QWindow &window)
{
    QScreen *screen = window.screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    const QSize space = room(available, frame);
    // A minimum larger than the space is lowered to fit; otherwise expandedTo() below would push
    // the size past the screen again.
    if (window.minimumWidth() > space.width() || window.minimumHeight() > space.height())
        window.setMinimumSize(window.minimumSize().boundedTo(space));
    const QSize size = window.size().boundedTo(space).expandedTo(window.minimumSize());
    if (size != window.size())
        window.resize(size);
    // Where the window manager put it is its own business, as long as it
    // is inside; a window not shown yet has not been put anywhere.
    if (!window.isVisible())
        return;
    // The window's position and size exclude the frame, so both are grown by it before testing
    // against the available area.
    const QRect framed(window.position() - QPoint(frame.left(), frame.top()), size.grownBy(frame));
    const QRect inside = placed(framed, available);
    if (inside != framed)
        window.setFramePosition(inside.topLeft());
}

WindowSizing::WindowSizing(QObject *parent)
    : QObject(parent)
{
}

void WindowSizing::setPreferredSize(const QSizeF &size)
{
    if (m_preferred == size.toSize())
        return;
    m_preferred = size.toSize();
    Q_EMIT preferredSizeChanged();
}

void WindowSizing::setMinimumSize(const QSizeF &size)
{
    if (m_minimum == size.toSize())
        return;
    m_minimum = size.toSize();
    // grow is true here, so a shown window smaller than the new minimum is enlarged.
    applyMinimum(true);
    Q_EMIT minimumSizeChanged();
}

void WindowSizing::componentComplete()
{
    // Declared in a window, it sits in the window's content item.
    for (QObject *up = parent(); up; up = up->parent()) {
        // Walks up the parent chain until it finds a window, or an item already placed in one; if
        // it finds neither, the object stays unattached.
        if (auto *window = qobject_cast<QWindow *>(up))
            return attach(window);
        if (auto *item = qobject_cast<QQuickItem *>(up)) {
            if (item->window())
                return attach(item->window());
        }
    }
}

void WindowSizing::attach(QWindow *window)
{
    m_window = window;
    applyMinimum(false);
    // The preferred size is applied only before the first show; without a screen, the preferred
    // size itself stands in for the available area.
    if (m_preferred.isValid() && !window->isVisible()) {
        const QSize space = WindowFit::room(window->screen() ? window->screen()->availableGeometry() : QRect(QPoint(), m_preferred),
                                            WindowFit::frameOf(*window));
        window->resize(WindowFit::fitted(m_preferred, space).expandedTo(window->minimumSize()));
    }
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible || !m_window)
            return;
        WindowFit::keepOnScreen(*m_window);
        // Once drawn it has its real frame, which may be wider than guessed.
        if (auto *quick = qobject_cast<QQuickWindow *>(m_window.data())) {
            // The connection is held in a shared pointer so the slot can disconnect itself after
            // the first swapped frame.
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(quick, &QQuickWindow::frameSwapped, this, [this, once] {
                disconnect(*once);
                if (m_window)
                    WindowFit::keepOnScreen(*m_window);
            });
        }
    });
    connect(window, &QWindow::screenChanged, this, &WindowSizing::followScreen);
    followScreen(window->screen());
    if (window->isVisible())
        WindowFit::keepOnScreen(*window);
}

void WindowSizing::applyMinimum(bool grow)
{
    if (!m_window || !m_minimum.isValid())
        return;
    QScreen *screen = m_window->screen();
    const QSize least =
        screen ? m_minimum.boundedTo(WindowFit::room(screen->availableGeometry(), WindowFit::frameOf(*m_window))) : m_minimum;
    m_window->setMinimumSize(least);
    // A raised minimum does not resize a shown window by itself.
    if (grow && (m_window->width() < least.width() || m_window->height() < least.height()))
        m_window->resize(m_window->size().expandedTo(least));
}

void WindowSizing::followScreen(QScreen *screen)
{
    // Drops the previous screen's connection so that only changes to the current screen's area are
    // followed.
    disconnect(m_screenConnection);
    if (!screen)
        return;
    m_screenConnection = connect(screen, &QScreen::availableGeometryChanged, this, [this] {
        // A shrinking work area can lower the minimum as well as move the window.
        applyMinimum(false);
        if (m_window)
            WindowFit::keepOnScreen(*m_window);
    });
    applyMinimum(false);
    if (m_window && m_window->isVisible())
        WindowFit::keepOnScreen(*m_window);
}

} // namespace brisolt
