#pragma once

#include <QRect>
#include <QRegion>

class QWindow;

namespace brisolt::FloatingWindow {

// Window flags for a window that floats over everything, is placed by the
// program and never takes the keyboard. On X11 the window manager is bypassed,
// so it neither moves the window nor hides it on another workspace.
void prepare(QWindow &window);

// Shows a prepared window at `geometry`, on top. Its native window is made
// there rather than moved there: a compositor that runs X programs through
// XWayland places an unmanaged window where it was created and follows a
// later move only after it has shown it, so the window would first flash at
// the screen's corner.
void show(QWindow &window, const QRect &geometry);

// Brings it to the top of the stack: an unmanaged window stays wherever it was
// mapped, and a full-screen window raised since then would cover it. While
// the window given to keepBelow() shows, "the top" is just below that one.
void raise(QWindow &window);

// While `window` shows, every floating window stays directly below it, and
// when it hides they go back to the top. For a panel the user opens over
// them (the tray panel): a window manager maps its windows under unmanaged
// ones. One such window at a time; null for none.
void keepBelow(QWindow *window);

// Only `region` (window coordinates) takes clicks; the rest of the window lets
// them through to what lies below. Without a compositor the rest is also cut
// away, since transparent pixels would otherwise show as black.
void setVisibleRegion(QWindow &window, const QRegion &region);

// Gives back the pointer and the keyboard that `window` grabbed, and has the
// display server hear it now rather than when the GUI thread next gets
// back to its event loop, which a wait on the library can put off for
// seconds while nobody else can type or click.
void releaseInput(QWindow &window);

// What the shown floating windows show, in screen coordinates: each one's
// visible region where it has one, else the whole window. A sheet another
// window opens keeps clear of it, since these stay on top of it.
QRegion shownArea();

} // namespace brisolt::FloatingWindow
