#include "DesktopServices.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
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

bool SystemDesktopServices::revealFile(const QString &path)
{
    const QFileInfo info(path);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // File managers take URIs, so spaces and other characters go percent-encoded.
    call << QStringList{QString::fromLatin1(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded())} << QString();
    // Asked without waiting: starting a file manager can take a while.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher *w) {
        if (w->isError())
            QDesktopServices::openUrl(folder);
        w->deleteLater();
    });
    return true;
}

void SystemDesktopServices::copyImage(const QImage &image)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setImage(image);
}

} // namespace brisolt
