#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace brisolt {

Q_LOGGING_CATEGORY(lcInstance, "org.brisolt.Brisolt.startup", QtInfoMsg)

static const QByteArray kRaise = "raise\n";

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::privateDirectory(const QString &path, bool create)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    const QByteArray native = QFile::encodeName(path);
    if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    // lstat: a symlink planted in the directory's place is not followed.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 0077) != 0) {
        // Ours but open to others: a directory we made ourselves is closed again.
        if (!create || ::chmod(native.constData(), 0700) != 0)
            return {};
    }
    return path;
}

QString SingleInstance::defaultSocketPath()
{
    // One copy per user and settings location: a copy started against another
    // home (a test, a trial profile) keeps to itself.
    const QByteArray config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toUtf8();
    const QByteArray tag = QCryptographicHash::hash(config, QCryptographicHash::Sha1).toHex().left(12);
    const QString name = QStringLiteral("/org.brisolt.Brisolt-%1.socket").arg(QString::fromLatin1(tag));

    QString dir = privateDirectory(qEnvironmentVariable("XDG_RUNTIME_DIR"), false);
    if (dir.isEmpty()) {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (!cache.isEmpty() && QDir().mkpath(cache + QStringLiteral("/brisolt")))
            dir = privateDirectory(cache + QStringLiteral("/brisolt/instance"), true);
    }
    if (dir.isEmpty()) {
        qCWarning(lcInstance, "no private directory for the single-instance socket; this copy runs on its own");
        return {};
    }
    return dir + name;
}

bool SingleInstance::notifyRunningInstance(int timeoutMs)
{
    if (m_path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRaise);
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::release()
{
    if (!m_server)
        return;
    // Closing removes the socket's file.
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

bool SingleInstance::listen()
{
    if (m_path.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    // Only this user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // A socket left by a copy that was killed: nobody answered above, and
        // the directory is ours alone, so take it over.
        QLocalServer::removeServer(m_path);
        if (!m_server->listen(m_path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains("raise"))
                    Q_EMIT raiseRequested();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

} // namespace brisolt
