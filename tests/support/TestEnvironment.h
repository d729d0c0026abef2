#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace brisolt::test {

// A throw-away home: HOME and the XDG config, data, cache and state dirs point
// into one temporary directory for as long as the object lives, so nothing a
// test writes reaches the real user's files.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    QString home() const { return m_dir.path(); }
    QString configDir() const { return m_dir.path() + QStringLiteral("/.config"); }
    QString dataDir() const { return m_dir.path() + QStringLiteral("/.local/share"); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Writes a file (creating its folders) and returns its absolute path.
    QString writeFile(const QString &relative, const QByteArray &contents) const;
    // Makes a folder (and its parents) and returns its absolute path.
    QString makeDir(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[5];
};

// Every file of a folder, hidden ones too, with its bytes: two readings
// compare equal when nothing in the folder was written, made or removed.
QMap<QString, QByteArray> folderContents(const QString &folder);

} // namespace brisolt::test
