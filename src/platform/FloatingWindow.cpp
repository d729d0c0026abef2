#include "platform/FloatingWindow.h"

#include "platform/X11.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWindow>

#include <cstdlib>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace brisolt::FloatingWindow {

namespace {

using X11::atom;

void setAtoms(xcb_connection_t *connection, xcb_window_t window, const char *property, std::initializer_list<const char *> values)
{
    std::vector<xcb_atom_t> atoms;
    for (const char *value : values)
        atoms.push_back(atom(connection, value));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, property), XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                        atoms.data());
}

// A compositing manager owns _NET_WM_CM_S<screen> while it runs.
bool compositorRunning(xcb_connection_t *connection)
{
    // The program's windows live on the display's first screen.
    const xcb_atom_t selection = atom(connection, "_NET_WM_CM_S0");
    const auto cookie = xcb_get_selection_owner(connection, selection);
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(connection, cookie, nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

// X11 wants device pixels; the region is in the window's logical ones.
std::vector<xcb_rectangle_t> rectangles(const QRegion &region, qreal scale)
{
    std::vector<xcb_rectangle_t> list;
    for (const QRect &logical : region) {
        const QRect rect = QRectF(logical.topLeft() * scale, logical.size() * scale).toAlignedRect();
        list.push_back({int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height())});
    }
    return list;
}

// The floating windows, and the one window they stay below while it shows.
struct Stacking {
    QList<QPointer<QWindow>> floating;
    // The visible region each was last given, in its own coordinates.
    QList<QPair<QPointer<QWindow>, QRegion>> regions;
    QPointer<QWindow> over;
    QList<QMetaObject::Connection> followed;
};

Stacking &stacking()
{
    static Stacking instance;
    return instance;
}

bool overShown()
{
    const QPointer<QWindow> &over = stacking().over;
    return over && over->isVisible() && over->handle();
}

// The child of the root window that holds `window`: the window manager's
// frame around it, or the window itself where it has none.
xcb_window_t topLevel(xcb_connection_t *connection, xcb_window_t window)
{
    for (;;) {
        xcb_query_tree_reply_t *reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!reply)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = reply->parent;
        const xcb_window_t root = reply->root;
        free(reply);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return window;
        window = parent;
    }
}

void stack(QWindow &window)
{
    xcb_connection_t *connection = X11::connection();
    if (!connection || !window.handle()) {
        window.raise();
        if (overShown())
            stacking().over->raise();
        return;
    }
    // Qt asks the window manager, which never sees an unmanaged window; the
    // X server restacks it at once.
    const auto id = xcb_window_t(window.winId());
    const xcb_window_t over = overShown() ? topLevel(connection, xcb_window_t(stacking().over->winId())) : xcb_window_t(XCB_WINDOW_NONE);
    if (over != XCB_WINDOW_NONE) {
        const uint32_t below[] = {over, XCB_STACK_MODE_BELOW};
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    xcb_flush(connection);
}

void restackShown()
{
    for (const QPointer<QWindow> &window : std::as_const(stacking().floating)) {
        if (window && window->isVisible())
            stack(*window);
    }
}

} // namespace

void prepare(QWindow &window)
{
    QList<QPointer<QWindow>> &floating = stacking().floating;
    floating.removeAll(nullptr);
    if (!floating.contains(&window))
        floating.append(&window);
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    if (X11::connection())
        flags |= Qt::BypassWindowManagerHint;
    window.setFlags(flags);
}

void show(QWindow &window, const QRect &geometry)
{
    window.setGeometry(geometry);
    xcb_connection_t *connection = X11::connection();
    if (connection && !window.handle()) {
        window.create();
        // A window manager never sees an unmanaged window, but compositors and
        // pagers read these to leave it undecorated, above and on every workspace.
        const auto id = xcb_window_t(window.winId());
        setAtoms(connection, id, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NOTIFICATION"});
        setAtoms(connection, id, "_NET_WM_STATE",
                 {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
        xcb_flush(connection);
    }
    window.show();
    raise(window);
}

void raise(QWindow &window)
{
    stack(window);
}

void keepBelow(QWindow *window)
{
    Stacking &state = stacking();
    for (const QMetaObject::Connection &connection : std::as_const(state.followed))
        QObject::disconnect(connection);
    state.followed.clear();
    state.over = window;
    if (!window)
        return;
    // The window manager frames a window only after it is shown, and gives
    // it the focus once it is on screen: both are moments to look again.
    state.followed << QObject::connect(window, &QWindow::visibleChanged, window, [] { restackShown(); })
                   << QObject::connect(window, &QWindow::activeChanged, window, [] { restackShown(); });
}

void setVisibleRegion(QWindow &window, const QRegion &region)
{
    QList<QPair<QPointer<QWindow>, QRegion>> &regions = stacking().regions;
    regions.removeIf([&window](const auto &entry) { return !entry.first || entry.first == &window; });
    regions.append({&window, region});
    xcb_connection_t *connection = X11::connection();
    if (!connection || !window.handle()) {
        // Elsewhere the platform's mask is all there is (an input region on Wayland).
        window.setMask(region);
        return;
    }
    const auto id = xcb_window_t(window.winId());
    const std::vector<xcb_rectangle_t> list = rectangles(region, window.devicePixelRatio());
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, uint32_t(list.size()),
                         list.data());
    if (compositorRunning(connection))
        // The compositor blends the transparent margin (and the card's shadow in it).
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_PIXMAP_NONE);
    else
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             uint32_t(list.size()), list.data());
    xcb_flush(connection);
}

void releaseInput(QWindow &window)
{
    window.setMouseGrabEnabled(false);
    // Qt writes the keyboard's ungrab to the connection's buffer and sends it
    // with whatever comes next.
    window.setKeyboardGrabEnabled(false);
    if (xcb_connection_t *connection = X11::connection())
        xcb_flush(connection);
}

QRegion shownArea()
{
    QRegion area;
    for (const QPointer<QWindow> &window : std::as_const(stacking().floating)) {
        if (!window || !window->isVisible())
            continue;
        QRegion shown(QRect(QPoint(), window->size()));
        for (const auto &[of, region] : std::as_const(stacking().regions)) {
            if (of == window)
                shown = region;
        }
        area += shown.translated(window->position());
    }
    return area;
}

} // namespace brisolt::FloatingWindow
