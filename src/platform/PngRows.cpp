#include "platform/PngRows.h"

#include "platform/BoxScaler.h"
#include "platform/ImageLimits.h"

#include <QFile>
#include <QtEndian>

#include <csetjmp>
#include <vector>

namespace brisolt {

PngRows::~PngRows()
{
    if (m_png)
        png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
    if (m_file)
        std::fclose(m_file);
}

PngRows::Opened PngRows::open(const QString &path)
{
    m_file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!m_file)
        return Opened::notPng;
    png_byte signature[8];
    if (std::fread(signature, 1, 8, m_file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return Opened::notPng;
    m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &failed, &warned);
    m_info = m_png ? png_create_info_struct(m_png) : nullptr;
    if (!m_info || !readHeader())
        return Opened::broken;
    return Opened::ok;
}

bool PngRows::expandToRgba()
{
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    png_set_expand(m_png); // palette to RGB, grey below 8 bits to 8, transparency to alpha
    png_set_scale_16(m_png);
    png_set_gray_to_rgb(m_png);
    png_set_filler(m_png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(m_png, m_info);
    return png_get_rowbytes(m_png, m_info) == png_size_t(m_width) * 4;
}

bool PngRows::read(uchar *rows, int count, qsizetype stride)
{
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    for (int i = 0; i < count; ++i)
        png_read_row(m_png, rows + qsizetype(i) * stride, nullptr);
    return true;
}

void PngRows::failed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

bool PngRows::readHeader()
{
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    png_init_io(m_png, m_file);
    png_set_sig_bytes(m_png, 8);
    png_read_info(m_png, m_info);
    m_width = png_get_image_width(m_png, m_info);
    m_height = png_get_image_height(m_png, m_info);
    m_colorType = png_get_color_type(m_png, m_info);
    m_bitDepth = png_get_bit_depth(m_png, m_info);
    m_interlace = png_get_interlace_type(m_png, m_info);
    m_alpha = (m_colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(m_png, m_info, PNG_INFO_tRNS);
    return m_width > 0 && m_height > 0 && m_width <= 0x7fffffffu && m_height <= 0x7fffffffu;
}

bool PngRows::plausible(QFile &file)
{
    const qint64 size = file.size();
    qint64 at = 8; // the signature
    bool sawHeader = false;
    while (at + 8 <= size) {
        if (!file.seek(at))
            return false;
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return false;
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        const QByteArrayView type(head.constData() + 4, 4);
        if (length > 0x7fffffffu || at + 12 + qint64(length) > size)
            return false;
        if (!sawHeader) {
            const QByteArray dimensions = file.read(8);
            if (type != "IHDR" || length != 13 || dimensions.size() < 8)
                return false;
            const quint32 width = qFromBigEndian<quint32>(dimensions.constData());
            const quint32 height = qFromBigEndian<quint32>(dimensions.constData() + 4);
            if (width > 0x7fffffffu || height > 0x7fffffffu || !ImageLimits::believable(QSize(int(width), int(height))))
                return false;
            sawHeader = true;
        } else if (type == "IEND") {
            return true;
        }
        at += 12 + qint64(length);
    }
    // Cut short: the decoder fails at the end on its own, having been
    // promised nothing the file lacks.
    return sawHeader;
}

namespace {

// Qt's PNG reader scales while reading only 8-bit colour without
// interlacing. Every other PNG (16-bit, palette, grey, fewer bits) it decodes
// whole first, at up to eight bytes a pixel, which its allocation limit
// refuses for a large picture. Those are read here a row at a time and each
// band of rows averaged into the smaller picture: memory stays a few rows,
// whatever the picture's size and depth. Interlaced rows come in passes over
// the whole picture and cannot be read so; they are left to Qt.
bool qtScalesWhileReading(const PngRows &png)
{
    return (png.bitDepth() == 8
            && (png.colorType() == PNG_COLOR_TYPE_RGB || png.colorType() == PNG_COLOR_TYPE_RGBA
                || png.colorType() == PNG_COLOR_TYPE_GRAY_ALPHA));
}

} // namespace

std::optional<QImage> loadPngInRows(const QString &path, int maxPixelSize)
{
    PngRows png;
    switch (png.open(path)) {
    case PngRows::Opened::notPng: return std::nullopt;
    case PngRows::Opened::broken: return QImage();
    case PngRows::Opened::ok: break;
    }
    const QSize stored = png.size();
    const QSize target = boundedSize(stored, maxPixelSize);
    if (target == stored || png.interlaced())
        return std::nullopt;
    // Past what it decodes whole, Qt's scaling while reading takes two to
    // three times as long as these rows.
    if (qtScalesWhileReading(png) && qint64(stored.width()) * stored.height() <= ImageLimits::fullDecodePixels())
        return std::nullopt;
    if (!png.expandToRgba())
        return QImage();
    BoxScaler scaler(stored, target);
    if (scaler.isNull())
        return QImage();
    std::vector<uchar> row(size_t(stored.width()) * 4);
    for (int y = 0; y < stored.height(); ++y) {
        if (!png.read(row.data(), 1, 0) || ImageLimits::stopping())
            return QImage(); // a broken file, found part-way, or the program's end
        scaler.add(row.data());
    }
    return scaler.take();
}

} // namespace brisolt
