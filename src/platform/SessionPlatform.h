#pragma once

#include <QString>

namespace brisolt::SessionPlatform {

// Settles how the program talks to the display, before the application object
// exists. A platform the user chose (QT_QPA_PLATFORM) is left alone.
// - On a Wayland session with XWayland at hand the windows go through X11:
//   Wayland lets no client place its own window or keep it above others, and
//   the card must sit bottom-right over whatever is on screen.
// - On a Wayland compositor with no seat at all, Qt's Wayland input method
//   crashes the first text field; the input method is switched off there.
// Returns what was decided, for the log, or an empty string.
QString choose();

} // namespace brisolt::SessionPlatform
