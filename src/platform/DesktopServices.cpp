#include "DesktopServices.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace brisolt {

DesktopServices &DesktopServices::system()
{
    static SystemDesktopServices services;
    return services;
}

bool SystemDesktopServices::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void SystemDesktopServices::copyText(const QString &text)
{
    // A program without a GUI application object has no clipboard to write to.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(text);
}

} // namespace brisolt
