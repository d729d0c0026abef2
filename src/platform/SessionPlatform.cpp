/*
 * Decides, before the application object exists, which display platform and input method Qt uses,
 * working only through environment variables. choose() returns early when the user already set a
 * platform or the session is not Wayland. Otherwise an X display wins. Only without one is the
 * compositor contacted, to check for a seat.
 */
#include "platform/SessionPlatform.h"

#include <wayland-client.h>

#include <cstring>

namespace brisolt::SessionPlatform {

namespace {

// Asks the compositor for its globals once; a session we cannot reach counts
// as having a seat, so Qt's own handling stands.
bool compositorHasSeat()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return true;
    bool seat = false;
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "wl_seat") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seat);
    // One roundtrip is enough: the compositor answers the registry request with all of its
    // globals, so the listener has set `seat` by the time this returns.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seat;
}

} // namespace

QString choose()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return {};
    const bool wayland =
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    if (!wayland)
        return {};
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return QStringLiteral("Wayland session: windows use XWayland so the card can be placed and kept above");
    }
    // An input method the user set is kept as it is, and the compositor is asked only when none is
    // set.
    if (!qEnvironmentVariableIsSet("QT_IM_MODULE") && !compositorHasSeat()) {
        qputenv("QT_IM_MODULE", "none");
        return QStringLiteral("Wayland session without XWayland or a seat: no input method; the card is placed by the compositor");
    }
    return QStringLiteral("Wayland session without XWayland: the card is placed by the compositor and may not stay above other windows");
}

} // namespace brisolt::SessionPlatform
