/*
 * Chooses Qt Quick's renderer at startup. decide is a pure function of an environment reader and a
 * device list, so it can be tested. choose gathers the /dev/dri render and card nodes and the
 * NVIDIA control node, then applies the software backend when decide picks it. It returns a line
 * for the log.
 */
#include "SceneRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace brisolt::SceneRenderer {

Choice decide(const std::function<QString(const char *)> &env, const QStringList &gpuDevices)
{
    // Any backend set explicitly for Qt wins, and Default leaves that setting to Qt.
    for (const char *name : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_QUICK_BACKEND_FORCE"}) {
        if (!env(name).isEmpty())
            return Choice::Default;
    }
    const QString forced = env("LIBGL_ALWAYS_SOFTWARE");
    // For example, "1" or "yes" forces software, while "0", "FALSE" or an unset variable falls
    // through to the next checks.
    if (!forced.isEmpty() && forced != QLatin1String("0") && forced.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0)
        return Choice::Software;
    const QString gallium = env("GALLIUM_DRIVER").toLower();
    if (gallium == QLatin1String("llvmpipe") || gallium == QLatin1String("softpipe"))
        return Choice::Software;
    // With no device node found at all, only a CPU rasterizer could serve OpenGL.
    return gpuDevices.isEmpty() ? Choice::Software : Choice::Default;
}

QString choose()
{
    QStringList devices;
    for (const QString &node :
         QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*"), QStringLiteral("card*")}, QDir::System))
        devices << QStringLiteral("/dev/dri/") + node;
    if (QFileInfo::exists(QStringLiteral("/dev/nvidiactl")))
        devices << QStringLiteral("/dev/nvidiactl");
    const Choice choice = decide([](const char *name) { return qEnvironmentVariable(name); }, devices);
    if (choice == Choice::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return QStringLiteral("scene renderer: software (no GPU device, or software OpenGL asked for)");
    }
    return QStringLiteral("scene renderer: Qt's default (GPU devices: %1)").arg(devices.join(QLatin1Char(' ')));
}

} // namespace brisolt::SceneRenderer
