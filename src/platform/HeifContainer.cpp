#include "platform/HeifContainer.h"

#include <QFile>
#include <QtEndian>

#include <QList>

#include <algorithm>
#include <limits>
#include <optional>

namespace brisolt {

namespace {

// The metadata box holds the item locations and the properties; its item
// data (idat) is small. One larger than this is no phone's or desktop's.
constexpr qint64 kMostMetaBytes = qint64(64) << 20;

// Reads big-endian fields of one box's body, stopping at its end.
class Fields {
public:
    explicit Fields(const QByteArray &body)
        : m_body(body)
    {
    }

    bool ok() const { return m_ok; }
    qsizetype at() const { return m_at; }
    qsizetype size() const { return m_body.size(); }
    void skip(qsizetype bytes) { take(bytes); }

    // An unsigned number of `bytes` bytes (0, 4 or 8 in item locations; 0 is 0).
    quint64 number(int bytes)
    {
        const char *from = take(bytes);
        quint64 value = 0;
        for (int i = 0; from && i < bytes; ++i)
            value = (value << 8) | uchar(from[i]);
        return value;
    }

private:
    const char *take(qsizetype bytes)
    {
        if (!m_ok || bytes < 0 || bytes > m_body.size() - m_at) {
            m_ok = false;
            return nullptr;
        }
        const char *from = m_body.constData() + m_at;
        m_at += bytes;
        return from;
    }

    const QByteArray &m_body;
    qsizetype m_at = 0;
    bool m_ok = true;
};

struct Box {
    qint64 start = 0;
    qint64 header = 0;
    qint64 end = 0; // past the file's end when cut short
    QByteArray type;
};

// The box at `at` of `file`, within `limit`; nothing when its header is not
// all there. A size below its header's is returned as it is, for the caller
// to call broken.
std::optional<Box> boxAt(QFile &file, qint64 at, qint64 limit)
{
    if (at + 8 > limit || !file.seek(at))
        return std::nullopt;
    const QByteArray head = file.read(16);
    if (head.size() < 8)
        return std::nullopt;
    Box box{at, 8, 0, head.mid(4, 4)};
    const quint64 size = qFromBigEndian<quint32>(head.constData());
    if (size == 1) {
        if (head.size() < 16 || at + 16 > limit)
            return std::nullopt;
        box.header = 16;
        const quint64 large = qFromBigEndian<quint64>(head.constData() + 8);
        box.end = large > quint64(std::numeric_limits<qint64>::max() - at) ? std::numeric_limits<qint64>::max() : at + qint64(large);
    } else if (size == 0) {
        box.end = limit; // to the end of what holds it
    } else {
        box.end = at + qint64(size);
    }
    return box;
}

// Children of a body read whole: where the one of `type` is, and its size.
std::optional<std::pair<qsizetype, qsizetype>> childBox(const QByteArray &body, qsizetype from, const char *type)
{
    for (qsizetype at = from; at + 8 <= body.size();) {
        const quint32 size = qFromBigEndian<quint32>(body.constData() + at);
        if (size < 8 || size > quint64(body.size() - at))
            return std::nullopt;
        if (QByteArrayView(body.constData() + at + 4, 4) == QByteArrayView(type, 4))
            return std::make_pair(at, qsizetype(size));
        at += size;
    }
    return std::nullopt;
}

// Whether every item the locations place in the file (rather than in the
// metadata box or in other items) ends inside its `fileSize` bytes.
std::optional<bool> itemsInside(const QByteArray &iloc, qint64 fileSize)
{
    Fields f(iloc);
    const int version = int(f.number(1));
    f.skip(3); // flags
    const int sizes = int(f.number(1));
    const int offsetSize = sizes >> 4, lengthSize = sizes & 15;
    const int more = int(f.number(1));
    const int baseOffsetSize = more >> 4, indexSize = version >= 1 ? more & 15 : 0;
    const auto valid = [](int size) { return size == 0 || size == 4 || size == 8; };
    if (version > 2 || !valid(offsetSize) || !valid(lengthSize) || !valid(baseOffsetSize) || !valid(indexSize))
        return std::nullopt;
    const quint64 items = f.number(version < 2 ? 2 : 4);
    bool inside = true;
    for (quint64 i = 0; i < items && f.ok(); ++i) {
        f.skip(version < 2 ? 2 : 4); // the item's id
        const int construction = version >= 1 ? int(f.number(2) & 15) : 0;
        const quint64 reference = f.number(2);
        const quint64 base = f.number(baseOffsetSize);
        const quint64 extents = f.number(2);
        for (quint64 e = 0; e < extents && f.ok(); ++e) {
            f.skip(indexSize);
            const quint64 offset = f.number(offsetSize);
            const quint64 length = f.number(lengthSize);
            // Data in another file, in the metadata box (whole by now) or in
            // other items is not the file's own extent.
            if (construction != 0 || reference != 0)
                continue;
            const quint64 size = quint64(fileSize);
            // A length of 0 runs to the end of the file.
            if (base > size || offset > size - base || length > size - base - offset)
                inside = false;
        }
    }
    if (!f.ok())
        return std::nullopt;
    return inside;
}

// The metadata box's body, read whole; nothing when there is none yet, and
// `broken` set when its boxes cannot be what a finished file holds.
std::optional<QByteArray> metaOf(QFile &file, bool &broken)
{
    const qint64 size = file.size();
    for (qint64 at = 0; at < size;) {
        const std::optional<Box> box = boxAt(file, at, size);
        if (!box)
            return std::nullopt;
        if (box->end - box->start < box->header) {
            broken = true;
            return std::nullopt;
        }
        if (box->type == "meta") {
            const qint64 bodyBytes = std::min(box->end, size) - box->start - box->header;
            if (box->end - box->start - box->header > kMostMetaBytes || !file.seek(box->start + box->header)) {
                broken = true;
                return std::nullopt;
            }
            const QByteArray body = file.read(bodyBytes);
            return body.size() == bodyBytes ? std::optional<QByteArray>(body) : std::nullopt;
        }
        at = box->end;
    }
    return std::nullopt;
}

} // namespace

std::optional<QSize> heifSeenSize(const QString &path)
{
    QFile file(path);
    bool broken = false;
    const std::optional<QByteArray> meta = file.open(QIODevice::ReadOnly) ? metaOf(file, broken) : std::nullopt;
    if (!meta)
        return std::nullopt;
    const auto body = [&meta](const std::optional<std::pair<qsizetype, qsizetype>> &box) {
        return box ? meta->mid(box->first + 8, box->second - 8) : QByteArray();
    };
    // Full boxes: version and flags first.
    const QByteArray pitm = body(childBox(*meta, 4, "pitm"));
    const auto iprp = childBox(*meta, 4, "iprp");
    const QByteArray properties = body(iprp);
    const QByteArray ipco = body(childBox(properties, 0, "ipco"));
    const QByteArray ipma = body(childBox(properties, 0, "ipma"));
    if (pitm.size() < 6 || ipco.isEmpty() || ipma.isEmpty())
        return std::nullopt;
    Fields primaryField(pitm);
    const int pitmVersion = int(primaryField.number(1));
    primaryField.skip(3);
    const quint64 primary = primaryField.number(pitmVersion == 0 ? 2 : 4);
    // The property boxes, in order: associations count them from 1.
    QList<std::pair<qsizetype, qsizetype>> boxes;
    for (qsizetype at = 0; at + 8 <= ipco.size();) {
        const quint32 size = qFromBigEndian<quint32>(ipco.constData() + at);
        if (size < 8 || size > quint64(ipco.size() - at))
            return std::nullopt;
        boxes.append({at, qsizetype(size)});
        at += size;
    }
    Fields f(ipma);
    const int version = int(f.number(1));
    const int flags = int(f.number(3));
    const quint64 entries = f.number(4);
    std::optional<QSize> extent;
    int quarters = 0;
    for (quint64 e = 0; e < entries && f.ok(); ++e) {
        const quint64 item = f.number(version < 1 ? 2 : 4);
        const quint64 count = f.number(1);
        for (quint64 a = 0; a < count && f.ok(); ++a) {
            const quint64 index = (flags & 1) ? f.number(2) & 0x7fff : f.number(1) & 0x7f;
            if (item != primary || index == 0 || index > quint64(boxes.size()))
                continue;
            const auto [at, size] = boxes[qsizetype(index - 1)];
            const QByteArrayView type(ipco.constData() + at + 4, 4);
            const QByteArray property = ipco.mid(at + 8, size - 8);
            if (type == "ispe" && property.size() >= 12) {
                extent =
                    QSize(int(qFromBigEndian<quint32>(property.constData() + 4)), int(qFromBigEndian<quint32>(property.constData() + 8)));
            } else if (type == "irot" && property.size() >= 1) {
                quarters = property.at(0) & 3;
            } else if (type == "clap") {
                return std::nullopt;
            }
        }
    }
    if (!f.ok() || !extent || extent->width() <= 0 || extent->height() <= 0)
        return std::nullopt;
    return quarters % 2 ? extent->transposed() : *extent;
}

HeifFill heifFill(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return HeifFill::partial;
    const qint64 size = file.size();
    QByteArray iloc;
    bool metaSeen = false;
    for (qint64 at = 0; at < size;) {
        const std::optional<Box> box = boxAt(file, at, size);
        if (!box)
            return HeifFill::partial;
        if (box->end - box->start < box->header)
            return HeifFill::broken;
        if (box->end > size)
            return HeifFill::partial;
        if (box->type == "meta" && !metaSeen) {
            metaSeen = true;
            const qint64 bodyBytes = box->end - box->start - box->header;
            if (bodyBytes > kMostMetaBytes || !file.seek(box->start + box->header))
                return HeifFill::broken;
            const QByteArray body = file.read(bodyBytes);
            if (body.size() != bodyBytes)
                return HeifFill::partial;
            // A full box: version and flags, then the children.
            if (const auto found = childBox(body, 4, "iloc"))
                iloc = body.mid(found->first + 8, found->second - 8);
            else
                return HeifFill::broken;
        }
        at = box->end;
    }
    // Some writers put the metadata after the pictures' data: until it is
    // there, more is to come.
    if (!metaSeen)
        return HeifFill::partial;
    const std::optional<bool> inside = itemsInside(iloc, size);
    if (!inside)
        return HeifFill::broken;
    return *inside ? HeifFill::whole : HeifFill::partial;
}

} // namespace brisolt
