#pragma once

#include <QRegion>

class QWindow;

namespace brisolt::FloatingWindow {

// Window flags for a window that floats over everything, is placed by the
// program and never takes the keyboard. On X11 the window manager is bypassed,
// so it neither moves the window nor hides it on another workspace.
void prepare(QWindow &window);

// Brings it to the top of the stack: an unmanaged window stays wherever it was
// mapped, and a full-screen window raised since then would cover it.
void raise(QWindow &window);

// Only `region` (window coordinates) takes clicks; the rest of the window lets
// them through to what lies below. Without a compositor the rest is also cut
// away, since transparent pixels would otherwise show as black.
void setVisibleRegion(QWindow &window, const QRegion &region);

} // namespace brisolt::FloatingWindow
