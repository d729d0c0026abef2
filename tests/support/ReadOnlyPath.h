#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisolt::test {

// Makes a file or folder read-only for this process while the object lives:
// its write permissions go, and for root, whom permissions do not stop, it is
// also marked immutable. isReadOnly() says whether that took (a file system
// without the immutable flag cannot hold root off).
class ReadOnlyPath {
public:
    explicit ReadOnlyPath(QString path)
        : m_path(QFile::encodeName(path))
    {
        struct stat st {};
        if (::stat(m_path.constData(), &st) != 0)
            return;
        m_mode = st.st_mode & 07777;
        ::chmod(m_path.constData(), m_mode & ~mode_t(0222));
        if (::geteuid() == 0)
            m_immutable = setImmutable(true);
    }
    ~ReadOnlyPath()
    {
        if (m_immutable)
            setImmutable(false);
        if (m_mode)
            ::chmod(m_path.constData(), m_mode);
    }
    ReadOnlyPath(const ReadOnlyPath &) = delete;
    ReadOnlyPath &operator=(const ReadOnlyPath &) = delete;

    bool isReadOnly() const { return ::access(m_path.constData(), W_OK) != 0; }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray m_path;
    mode_t m_mode = 0;
    bool m_immutable = false;
};

} // namespace brisolt::test
