#pragma once

// What the X server shows and how a program answers it, seen from a client
// of the server's own, as a user's eyes and a window manager see them: the
// program's windows on screen, the pixels of a part of the screen, keys
// typed into a window, and how soon its GUI thread answers a window
// manager's ping. Nothing in the program is asked.
#include <QByteArray>
#include <QList>
#include <QRect>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <xcb/xcb.h>

namespace brisolt::bench {

// The bench's clock, in nanoseconds; the same clock in every thread and process.
inline qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class XProbe {
public:
    XProbe()
    {
        int screenNumber = 0;
        m_c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_c))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_root = it.data->root;
        m_pidAtom = atom("_NET_WM_PID");
        m_protocolsAtom = atom("WM_PROTOCOLS");
        m_pingAtom = atom("_NET_WM_PING");
        m_ok = true;
    }
    ~XProbe() { xcb_disconnect(m_c); }
    XProbe(const XProbe &) = delete;
    XProbe &operator=(const XProbe &) = delete;

    bool ok() const { return m_ok; }

    struct Window {
        xcb_window_t id = 0;
        QRect rect; // on the screen
    };

    // The mapped top-level windows of process `pid`, largest first.
    QList<Window> windowsOf(qint64 pid)
    {
        QList<Window> found;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        for (int i = 0; i < n; ++i) {
            const xcb_window_t w = children[i];
            auto *pidReply = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = pidReply && xcb_get_property_value_length(pidReply) == 4
                && *static_cast<const uint32_t *>(xcb_get_property_value(pidReply)) == uint32_t(pid);
            free(pidReply);
            if (!ours)
                continue;
            auto *attributes = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            auto *geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
            if (viewable && geometry && geometry->width > 1 && geometry->height > 1)
                found.append({w, QRect(geometry->x, geometry->y, geometry->width, geometry->height)});
            free(geometry);
        }
        free(tree);
        std::sort(found.begin(), found.end(),
                  [](const Window &a, const Window &b) { return a.rect.width() * a.rect.height() > b.rect.width() * b.rect.height(); });
        return found;
    }

    // What the screen shows inside `rect`, every `rowStep`-th row, four bytes
    // a pixel (blue, green, red, unused); empty when it cannot be read.
    QByteArray pixels(const QRect &rect, int rowStep = 1)
    {
        QByteArray out;
        if (rect.isEmpty())
            return out;
        QList<xcb_get_image_cookie_t> cookies;
        for (int y = rect.top(); y <= rect.bottom(); y += std::max(1, rowStep))
            cookies.append(
                xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(rect.x()), int16_t(y), uint16_t(rect.width()), 1, ~0u));
        for (const xcb_get_image_cookie_t &cookie : cookies) {
            xcb_get_image_reply_t *image = xcb_get_image_reply(m_c, cookie, nullptr);
            if (image)
                out.append(reinterpret_cast<const char *>(xcb_get_image_data(image)), xcb_get_image_data_length(image));
            free(image);
        }
        return out;
    }

    // One colour everywhere: nothing drawn there yet.
    static bool uniform(const QByteArray &pixels)
    {
        for (qsizetype i = 4; i + 3 < pixels.size(); i += 4)
            if (std::memcmp(pixels.constData() + i, pixels.constData(), 3) != 0)
                return false;
        return true;
    }

    // Pixels whose three channels are all at least `floor`.
    static int brightPixels(const QByteArray &pixels, int floor)
    {
        int n = 0;
        const auto *p = reinterpret_cast<const uchar *>(pixels.constData());
        for (qsizetype i = 0; i + 3 < pixels.size(); i += 4)
            n += p[i] >= floor && p[i + 1] >= floor && p[i + 2] >= floor;
        return n;
    }

    // Types into `window` as a key press and release of the key that makes
    // `keysym` (Latin-1 characters are their own keysyms), with `state`'s
    // modifiers held: the events xdotool's --window typing sends.
    bool key(xcb_window_t window, uint32_t keysym, uint16_t state = 0)
    {
        const xcb_keycode_t code = keycodeOf(keysym);
        if (!code)
            return false;
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t e{};
            e.response_type = type;
            e.detail = code;
            e.time = XCB_CURRENT_TIME;
            e.root = m_root;
            e.event = window;
            e.child = XCB_NONE;
            e.state = state;
            e.same_screen = 1;
            xcb_send_event(m_c, 0, window, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char *>(&e));
        }
        xcb_flush(m_c);
        return true;
    }

    // A client answers a window manager's ping by sending it to the root
    // window, where the server hands it to the window manager alone: the
    // probe stands in for one while it pings, mapping and placing windows as
    // they ask. False when another window manager runs.
    bool standInForWindowManager(bool on)
    {
        const uint32_t mask = on ? XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : 0;
        xcb_generic_error_t *error = xcb_request_check(m_c, xcb_change_window_attributes_checked(m_c, m_root, XCB_CW_EVENT_MASK, &mask));
        free(error);
        if (!on)
            answeredPings(); // what was asked meanwhile
        return !error;
    }

    // A window manager's ping; the program's GUI thread sends it back.
    void ping(xcb_window_t window, uint32_t serial)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = m_protocolsAtom;
        e.data.data32[0] = m_pingAtom;
        e.data.data32[1] = serial; // the time stamp field, returned as sent
        e.data.data32[2] = window;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
        xcb_flush(m_c);
    }

    // The serials of the pings answered since the last call, without
    // waiting; meanwhile, windows are mapped and placed as they ask.
    QList<uint32_t> answeredPings()
    {
        QList<uint32_t> serials;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            switch (event->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if (message->type == m_protocolsAtom && message->data.data32[0] == m_pingAtom)
                    serials.append(message->data.data32[1]);
                break;
            }
            case XCB_MAP_REQUEST: xcb_map_window(m_c, reinterpret_cast<const xcb_map_request_event_t *>(event)->window); break;
            case XCB_CONFIGURE_REQUEST: {
                const auto *asked = reinterpret_cast<const xcb_configure_request_event_t *>(event);
                QList<uint32_t> values;
                const auto add = [&](uint16_t bit, uint32_t value) {
                    if (asked->value_mask & bit)
                        values.append(value);
                };
                add(XCB_CONFIG_WINDOW_X, uint32_t(asked->x));
                add(XCB_CONFIG_WINDOW_Y, uint32_t(asked->y));
                add(XCB_CONFIG_WINDOW_WIDTH, asked->width);
                add(XCB_CONFIG_WINDOW_HEIGHT, asked->height);
                add(XCB_CONFIG_WINDOW_BORDER_WIDTH, asked->border_width);
                add(XCB_CONFIG_WINDOW_SIBLING, asked->sibling);
                add(XCB_CONFIG_WINDOW_STACK_MODE, asked->stack_mode);
                xcb_configure_window(m_c, asked->window, asked->value_mask, values.constData());
                break;
            }
            default: break;
            }
            free(event);
        }
        xcb_flush(m_c);
        return serials;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    // Looked up before the key is sent, so a stamp taken after sending is
    // not late by a round trip.
    xcb_keycode_t keycodeOf(uint32_t keysym)
    {
        if (m_keysyms.isEmpty()) {
            const xcb_setup_t *setup = xcb_get_setup(m_c);
            m_firstKeycode = setup->min_keycode;
            const int count = setup->max_keycode - setup->min_keycode + 1;
            auto *map =
                xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, xcb_keycode_t(m_firstKeycode), uint8_t(count)), nullptr);
            if (!map)
                return 0;
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int k = 0; k < count; ++k)
                m_keysyms.append(syms[k * map->keysyms_per_keycode]); // unshifted
            free(map);
        }
        const qsizetype at = m_keysyms.indexOf(keysym);
        return at < 0 ? 0 : xcb_keycode_t(m_firstKeycode + at);
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_protocolsAtom = 0;
    xcb_atom_t m_pingAtom = 0;
    QList<uint32_t> m_keysyms; // by keycode from m_firstKeycode
    int m_firstKeycode = 0;
    bool m_ok = false;
};

} // namespace brisolt::bench
