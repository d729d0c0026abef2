/*
 * Keeps bytes in an unlinked scratch file and reads and writes them at explicit offsets. It
 * prefers an O_TMPFILE file or an at-once-unlinked mkostemp file in the given directory, and falls
 * back to a memfd. pread and pwrite leave no shared file position, which is what allows concurrent
 * reads. write records the highest byte reached as the size, and read fills any part of a range
 * past the file's end with zeros.
 */
#include "library/SpillFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace brisolt {

namespace {

int unnamedFile(const QString &directory)
{
    if (directory.isEmpty())
        return -1;
    const QByteArray dir = QFile::encodeName(directory);
#ifdef O_TMPFILE
    // O_TMPFILE creates a file that never has a name, readable and writable by the owner only.
    const int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    // Filesystems without unnamed files: a private name, unlinked at once.
    QByteArray name = dir + "/.brisolt-search-XXXXXX";
    // mkostemp fills in the XXXXXX in place, which is why name is a mutable copy. After the
    // unlink, only the descriptor keeps the file alive.
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.constData());
    return named;
}

} // namespace

SpillFile::SpillFile(const QString &directory)
    : m_fd(unnamedFile(directory))
    , m_onDisk(m_fd >= 0)
{
    if (m_fd < 0)
        m_fd = ::memfd_create("brisolt-search", MFD_CLOEXEC);
}

SpillFile::~SpillFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SpillFile::write(size_t offset, const void *data, size_t bytes)
{
    const auto *from = static_cast<const char *>(data);
    while (bytes > 0) {
        // pwrite may write fewer bytes than asked, so the loop resumes where it stopped. EINTR is
        // retried, and a zero-byte result counts as failure so the loop cannot spin.
        const ssize_t n = ::pwrite(m_fd, from, bytes, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        from += n;
        offset += size_t(n);
        bytes -= size_t(n);
        // The size only grows, even when an earlier range is rewritten.
        m_size = std::max(m_size, offset);
    }
    return true;
}

bool SpillFile::read(size_t offset, void *into, size_t bytes) const
{
    auto *to = static_cast<char *>(into);
    while (bytes > 0) {
        const ssize_t n = ::pread(m_fd, to, bytes, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) { // past the end: never written
            // A read that hits the end partway is finished with zeros. For example, with a
            // 100-byte file, reading 50 bytes at 80 copies 20 and zeroes 30.
            std::memset(to, 0, bytes);
            return true;
        }
        to += n;
        offset += size_t(n);
        bytes -= size_t(n);
    }
    return true;
}

} // namespace brisolt
