/*
 * Points HOME and the four XDG base directories into the object's temporary directory for its
 * lifetime, then puts back what was there. It also has helpers that write files and folders under
 * that directory and take a byte-for-byte snapshot of a folder. The constructor saves each
 * variable before overwriting it, and the destructor restores each one from that saved copy.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace brisolt::test {

static const char *const kVars[5] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};

TestEnvironment::TestEnvironment()
{
    // With test mode on, QStandardPaths would send writable locations to Qt's own test
    // directories; with it off, it reads the variables set below.
    QStandardPaths::setTestModeEnabled(false);
    for (int i = 0; i < 5; ++i)
        m_saved[i] = qgetenv(kVars[i]);
    const QString root = m_dir.path();
    const QString dirs[5] = {root, root + QStringLiteral("/.config"), root + QStringLiteral("/.local/share"),
                             root + QStringLiteral("/.cache"), root + QStringLiteral("/.local/state")};
    for (int i = 0; i < 5; ++i) {
        QDir().mkpath(dirs[i]);
        qputenv(kVars[i], dirs[i].toUtf8());
    }
}

TestEnvironment::~TestEnvironment()
{
    for (int i = 0; i < 5; ++i) {
        // A null saved value means the variable was unset before, so it is removed again rather
        // than set to empty.
        if (m_saved[i].isNull())
            qunsetenv(kVars[i]);
        else
            qputenv(kVars[i], m_saved[i]);
    }
}

QString TestEnvironment::writeFile(const QString &relative, const QByteArray &contents) const
{
    const QString path = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
    return path;
}

QString TestEnvironment::makeDir(const QString &relative) const
{
    const QString full = path(relative);
    QDir().mkpath(full);
    return full;
}

QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(folder + QLatin1Char('/') + name);
        // An unreadable file still gets an entry, with a marker value, so it shows up as present.
        files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)"));
    }
    return files;
}

} // namespace brisolt::test
