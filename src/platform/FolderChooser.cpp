#include "FolderChooser.h"

#include "DesktopPortal.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

namespace brisolt {

Q_LOGGING_CATEGORY(lcChooser, "org.brisolt.Brisolt.settings")

namespace {

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

std::optional<QString> folderFromUris(const QVariant &uris)
{
    const QStringList list = uris.toStringList();
    if (list.isEmpty())
        return std::nullopt;
    const QUrl url(list.first());
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

} // namespace

QString FolderChooser::startFolder(const QString &preferred)
{
    if (!preferred.isEmpty() && QDir::isAbsolutePath(preferred) && QFileInfo(preferred).isDir())
        return QDir::cleanPath(preferred);
    return QDir::homePath();
}

bool FolderChooser::portalAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(DesktopPortal::service))
        return true;
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")),
                 QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().first().toStringList().contains(DesktopPortal::service);
}

namespace {

// The portal first; where it cannot be asked, the dialog.
class DesktopFolderChooser final : public FolderChooser {
public:
    QCoro::Task<std::optional<QString>> choose(Request request) override
    {
        if (FolderChooser::portalAvailable()) {
            PortalFolderChooser portal;
            std::optional<QString> chosen = co_await portal.choose(request);
            if (!portal.failed())
                co_return chosen;
            qCInfo(lcChooser, "the desktop portal could not show a folder chooser; using the built-in dialog");
        }
        DialogFolderChooser dialog;
        std::optional<QString> chosen = co_await dialog.choose(request);
        co_return chosen;
    }
};

} // namespace

std::unique_ptr<FolderChooser> FolderChooser::forThisDesktop()
{
    return std::make_unique<DesktopFolderChooser>();
}

QCoro::Task<std::optional<QString>> PortalFolderChooser::choose(Request request)
{
    QVariantMap options{{QStringLiteral("directory"), true}, {QStringLiteral("modal"), true}};
    if (!request.acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), request.acceptLabel);
    // The portal wants a NUL-terminated byte string.
    QByteArray folder = QFile::encodeName(startFolder(request.startFolder));
    folder.append('\0');
    options.insert(QStringLiteral("current_folder"), folder);
    const QVariantList arguments{QString(), request.title};
    // The user may take their time; the limit only ends a portal that died.
    const std::chrono::milliseconds timeout = std::chrono::hours(12);
    const QString interface = QStringLiteral("org.freedesktop.portal.FileChooser");
    const QString method = QStringLiteral("OpenFile");
    QDBusConnection bus = QDBusConnection::sessionBus();
    const PortalAnswer answer = co_await DesktopPortal::request(bus, interface, method, arguments, options, timeout);
    if (answer.outcome != PortalAnswer::Answered) {
        qCWarning(lcChooser, "folder chooser portal refused: %s", qPrintable(answer.error));
        m_failed = true;
        co_return std::nullopt;
    }
    if (answer.response != 0)
        co_return std::nullopt; // 1: cancelled by the user, 2: ended otherwise
    co_return folderFromUris(answer.results.value(QStringLiteral("uris")));
}

QCoro::Task<std::optional<QString>> DialogFolderChooser::choose(Request request)
{
    // Kept alive until the answer is read: the signal's awaiter resumes on a
    // later turn of the event loop, and a dialog deleted on close by then
    // would leave this coroutine waiting for ever.
    std::unique_ptr<QFileDialog, DeleteLater> dialog(new QFileDialog(nullptr, request.title, startFolder(request.startFolder)));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // The portal is tried first; this one is ours, so it never highlights a
    // sub-folder by itself.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    if (!request.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    dialog->setObjectName(QStringLiteral("folderChooserDialog"));
    if (request.palette)
        dialog->setPalette(*request.palette);
    // The places column (home, the computer, bookmarks) keeps room for its
    // longest name, whatever width the dialog last remembered for it.
    if (auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar")))
        places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth() + 2 * places->spacing() + 8);
    dialog->open();
    QFileDialog *shown = dialog.get();
    const int result = co_await qCoro(shown, &QFileDialog::finished);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    const QString chosen = files.isEmpty() ? dialog->directory().absolutePath() : files.first();
    if (!QFileInfo(chosen).isDir())
        co_return std::nullopt;
    co_return QDir::cleanPath(chosen);
}

} // namespace brisolt
