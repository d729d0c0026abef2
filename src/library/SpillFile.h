#pragma once

#include <QString>
#include <cstddef>

namespace brisolt {

// Bytes kept in an unnamed file in a given directory instead of in the
// process's memory, read back in pieces: the kernel holds them in its page
// cache, where they cost nothing it cannot take back, and a read copies them
// out at memory speed (mapping them would fault every page in anew, which
// costs far more than the copy). The file disappears with the object, also
// when the program does not end cleanly. Without a directory, or when none
// can be made there, the bytes live in an anonymous memory file.
//
// Not thread-safe, except read(), which many threads may call at once.
class SpillFile {
public:
    explicit SpillFile(const QString &directory = QString());
    ~SpillFile();
    SpillFile(const SpillFile &) = delete;
    SpillFile &operator=(const SpillFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool isOnDisk() const { return m_onDisk; }
    // Bytes never written read as zero.
    bool write(size_t offset, const void *data, size_t bytes);
    bool read(size_t offset, void *into, size_t bytes) const;
    size_t size() const { return m_size; }

private:
    int m_fd = -1;
    bool m_onDisk = false;
    size_t m_size = 0;
};

} // namespace brisolt
