#include "ImageCompleteness.h"

#include "platform/HeifContainer.h"
#include "platform/TiffReader.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace brisolt {

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype kPngSignatureSize = 8;

// True when `data` could still be the start of `signature` (or is all of it).
bool couldStartWith(const QByteArray &data, const char *signature, qsizetype size)
{
    const qsizetype n = qMin(data.size(), size);
    return QByteArrayView(data.constData(), n) == QByteArrayView(signature, n);
}

// Walks the chunks by their lengths; only the IEND chunk, whole, ends the file.
ImageCompleteness pngCompleteness(QFile &file)
{
    const qint64 size = file.size();
    qint64 at = kPngSignatureSize;
    for (;;) {
        if (at + 8 > size || !file.seek(at))
            return ImageCompleteness::Incomplete;
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return ImageCompleteness::Incomplete;
        const quint32 length = qFromBigEndian<quint32>(header.constData());
        if (length > 0x7fffffffu)
            return ImageCompleteness::Unrecognised;
        const qint64 end = at + 12 + qint64(length); // length, type, data, CRC
        if (header.mid(4, 4) == "IEND")
            return end <= size ? ImageCompleteness::Complete : ImageCompleteness::Incomplete;
        at = end;
    }
}

// A file read forwards a window at a time, as far as it was long when the
// look began: a file of any length is walked in the memory of one window.
class Window {
public:
    explicit Window(QFile &file)
        : m_file(file)
        , m_size(file.size())
    {
    }

    qint64 size() const { return m_size; }

    // The byte at `at`; -1 past the end, or when it cannot be read.
    int byte(qint64 at) { return load(at) ? uchar(m_data[at - m_start]) : -1; }

    // Where the first 0xFF at or after `at` is; size() when there is none.
    qint64 nextFF(qint64 at)
    {
        while (load(at)) {
            const char *from = m_data.constData() + (at - m_start);
            const auto *hit = static_cast<const char *>(std::memchr(from, 0xFF, size_t(m_data.size() - (at - m_start))));
            if (hit)
                return m_start + (hit - m_data.constData());
            at = m_start + m_data.size();
        }
        return m_size;
    }

private:
    static constexpr qint64 kWindowBytes = qint64(1) << 20;

    bool load(qint64 at)
    {
        if (at >= m_start && at < m_start + m_data.size())
            return true;
        if (at < 0 || at >= m_size || !m_file.seek(at))
            return false;
        m_data = m_file.read(std::min(kWindowBytes, m_size - at));
        m_start = at;
        return !m_data.isEmpty();
    }

    QFile &m_file;
    qint64 m_size;
    QByteArray m_data;
    qint64 m_start = 0;
};

// Walks the marker segments by their lengths (so a thumbnail's own end marker
// inside a metadata segment does not count) and the entropy-coded data after
// each start of scan, up to the end-of-image marker. Segments are stepped
// over unread; scan data is searched for its markers a window at a time.
ImageCompleteness jpegCompleteness(QFile &file)
{
    Window d(file);
    const qint64 n = d.size();
    qint64 i = 2;
    for (;;) {
        if (i >= n)
            return ImageCompleteness::Incomplete;
        if (d.byte(i) != 0xFF)
            return d.byte(i) < 0 ? ImageCompleteness::Incomplete : ImageCompleteness::Unrecognised;
        while (i < n && d.byte(i) == 0xFF) // fill bytes
            ++i;
        if (i >= n)
            return ImageCompleteness::Incomplete;
        const int marker = d.byte(i++);
        if (marker == 0xD9)
            return ImageCompleteness::Complete;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length of their own
        if (i + 2 > n)
            return ImageCompleteness::Incomplete;
        const int high = d.byte(i);
        const int low = d.byte(i + 1);
        if (high < 0 || low < 0)
            return ImageCompleteness::Incomplete;
        const qint64 length = (qint64(high) << 8) | low;
        if (length < 2)
            return ImageCompleteness::Unrecognised;
        i += length;
        if (marker != 0xDA)
            continue;
        // Scan data runs until a marker other than a stuffed zero or a restart.
        for (;;) {
            i = d.nextFF(i);
            if (i + 1 >= n)
                return ImageCompleteness::Incomplete;
            const int next = d.byte(i + 1);
            if (next < 0)
                return ImageCompleteness::Incomplete;
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                break;
            ++i;
        }
    }
}

ImageCompleteness heifCompleteness(const QString &path)
{
    switch (heifFill(path)) {
    case HeifFill::whole: return ImageCompleteness::Complete;
    case HeifFill::partial: return ImageCompleteness::Incomplete;
    case HeifFill::broken: return ImageCompleteness::Unrecognised;
    }
    return ImageCompleteness::Incomplete;
}

} // namespace

ImageCompleteness imageCompleteness(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ImageCompleteness::Incomplete;
    const QByteArray head = file.read(12);

    if (couldStartWith(head, kPngSignature, kPngSignatureSize)) {
        if (head.size() < kPngSignatureSize)
            return ImageCompleteness::Incomplete;
        return pngCompleteness(file);
    }
    if (couldStartWith(head, "\xFF\xD8\xFF", 3)) {
        if (head.size() < 3)
            return ImageCompleteness::Incomplete;
        return jpegCompleteness(file);
    }
    if (couldStartWith(head, "II*\0", 4) || couldStartWith(head, "MM\0*", 4) || couldStartWith(head, "II+\0", 4)
        || couldStartWith(head, "MM\0+", 4)) {
        if (head.size() < 8)
            return ImageCompleteness::Incomplete;
        file.close();
        return tiffHoldsAllItsData(path) ? ImageCompleteness::Complete : ImageCompleteness::Incomplete;
    }
    // An ISO media file: a box size (a small number, so leading zero bytes), then "ftyp".
    const bool boxSizeSoFar = couldStartWith(head, "\0\0", 2);
    if (boxSizeSoFar && (head.size() < 8 || head.mid(4, 4) == "ftyp")) {
        if (head.size() < 12)
            return ImageCompleteness::Incomplete;
        file.close();
        return heifCompleteness(path);
    }
    return head.isEmpty() ? ImageCompleteness::Incomplete : ImageCompleteness::Unrecognised;
}

} // namespace brisolt
