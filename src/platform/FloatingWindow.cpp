#include "platform/FloatingWindow.h"

#include <QGuiApplication>
#include <QRectF>
#include <QWindow>

#include <cstring>
#include <vector>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace brisolt::FloatingWindow {

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

void setAtoms(xcb_connection_t *connection, xcb_window_t window, const char *property, std::initializer_list<const char *> values)
{
    std::vector<xcb_atom_t> atoms;
    for (const char *value : values)
        atoms.push_back(atom(connection, value));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, property), XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.data());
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

} // namespace

void prepare(QWindow &window)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    if (x11Connection())
        flags |= Qt::BypassWindowManagerHint;
    window.setFlags(flags);
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    // A window manager never sees an unmanaged window, but compositors and
    // pagers read these to leave it undecorated, above and on every workspace.
    window.create();
    const auto id = xcb_window_t(window.winId());
    setAtoms(connection, id, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NOTIFICATION"});
    setAtoms(connection, id, "_NET_WM_STATE", {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    xcb_flush(connection);
}

void raise(QWindow &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window.handle()) {
        window.raise();
        return;
    }
    // Qt asks the window manager, which never sees an unmanaged window.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, xcb_window_t(window.winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection);
}

void setVisibleRegion(QWindow &window, const QRegion &region)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window.handle()) {
        // Elsewhere the platform's mask is all there is (an input region on Wayland).
        window.setMask(region);
        return;
    }
    const auto id = xcb_window_t(window.winId());
    const std::vector<xcb_rectangle_t> list = rectangles(region, window.devicePixelRatio());
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                         uint32_t(list.size()), list.data());
    if (compositorRunning(connection))
        // The compositor blends the transparent margin (and the card's shadow in it).
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_PIXMAP_NONE);
    else
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             uint32_t(list.size()), list.data());
    xcb_flush(connection);
}

} // namespace brisolt::FloatingWindow
