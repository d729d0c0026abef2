#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <csignal>
#include <sys/resource.h>

namespace brisolt::test {

// Writes fail the way they do on a full disk for as long as it lives: no file
// may grow past `bytes`, and a write that crosses the limit stops short, the
// next one failing. It holds for root too, unlike permissions.
class DiskFull {
public:
    explicit DiskFull(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFull()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previous);
    }
    DiskFull(const DiskFull &) = delete;
    DiskFull &operator=(const DiskFull &) = delete;

private:
    rlimit m_saved{};
    void (*m_previous)(int) = nullptr;
};

// A folder is not there to write into for as long as it lives: a plain file
// stands in its place, and the folder itself waits beside it, untouched.
class FolderGone {
public:
    explicit FolderGone(QString folder)
        : m_folder(std::move(folder))
    {
        QDir().rename(m_folder, kept());
        QFile blocker(m_folder);
        blocker.open(QIODevice::WriteOnly);
    }
    ~FolderGone()
    {
        QFile::remove(m_folder);
        QDir().rename(kept(), m_folder);
    }
    FolderGone(const FolderGone &) = delete;
    FolderGone &operator=(const FolderGone &) = delete;

    // Where the folder waits meanwhile.
    QString kept() const { return m_folder + QStringLiteral(".kept"); }

private:
    QString m_folder;
};

} // namespace brisolt::test
