#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace brisolt::SceneRenderer {

// How Qt Quick is to draw the windows.
enum class Choice {
    Default,  // left to Qt: OpenGL through the system's driver
    Software, // Qt Quick's own renderer, on the CPU
};

// Where OpenGL can only be a CPU rasterizer (no GPU device node, or Mesa told
// to rasterize in software) Qt Quick's own software renderer draws the same
// scenes for a fraction of the memory: it needs no shader compiler, where
// Mesa's llvmpipe JIT-compiles every shader through LLVM (over 50 MB of code
// and heap, and a rasterizer thread per core). The windows use nothing that
// only a GPU renderer draws. A renderer chosen in the environment is left
// alone. `env` reads an environment variable ("" when unset); `gpuDevices`
// are the device nodes a GPU driver would open.
Choice decide(const std::function<QString(const char *)> &env, const QStringList &gpuDevices);

// Decides for this machine and applies it; before the first window exists.
// Returns what it chose, for the log.
QString choose();

} // namespace brisolt::SceneRenderer
