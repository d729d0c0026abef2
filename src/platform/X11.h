#pragma once

#include <xcb/xcb.h>

// The X11 connection of this program, where it runs on X11 (or XWayland).
namespace brisolt::X11 {

// None when the program does not run on X11.
xcb_connection_t *connection();
xcb_atom_t atom(xcb_connection_t *connection, const char *name);

} // namespace brisolt::X11
