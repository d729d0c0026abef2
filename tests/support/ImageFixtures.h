#pragma once

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <zlib.h>

namespace brisolt::test {

// A picture whose top half is red and bottom half blue, so that orientation
// mistakes show as swapped or sideways colours.
inline QImage twoTone(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w, h / 2, Qt::red);
    p.fillRect(0, h / 2, w, h - h / 2, Qt::blue);
    return image;
}

// Writes twoTone() in `format` as a PNG, as Qt's writer stores it (16 bits
// a sample for RGBA64 and Grayscale16, a palette for Indexed8).
inline bool writePngAs(const QString &path, int w, int h, QImage::Format format)
{
    const QImage source = twoTone(w, h);
    const QImage image = format == QImage::Format_Indexed8 ? source.convertToFormat(format, QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 0, 255)})
                                                           : source.convertToFormat(format);
    return QImageWriter(path, "png").write(image);
}

// A PNG's bits per sample and colour type, from its header.
inline std::pair<int, int> pngDepthAndColourType(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {-1, -1};
    const QByteArray head = file.read(26);
    return head.size() < 26 ? std::pair(-1, -1) : std::pair(int(uchar(head[24])), int(uchar(head[25])));
}

namespace detail {

inline heif_error appendTo(heif_context *, const void *data, size_t size, void *out)
{
    static_cast<QByteArray *>(out)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Where the box of `type` lies among the boxes from `from` to `to`: its
// start and its length; nothing when none is there.
inline std::optional<std::pair<qsizetype, qsizetype>> findBox(const QByteArray &file, qsizetype from, qsizetype to, const char *type)
{
    while (from + 8 <= to) {
        const qsizetype length = qFromBigEndian<quint32>(file.constData() + from);
        if (length < 8)
            return std::nullopt;
        if (file.mid(from + 4, 4) == type)
            return std::pair(from, length);
        from += length;
    }
    return std::nullopt;
}

} // namespace detail

// Writes a picture as a HEIC file (HEVC, lossy), as phones and some desktops
// save their screenshots; into `bytes` instead when given. False when this
// machine's libheif cannot encode.
inline bool writeHeic(const QImage &source, const QString &path, int quality = 90, QByteArray *bytes = nullptr)
{
    heif_context *ctx = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    heif_image *image = nullptr;
    if (ok) {
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        ok = heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code == heif_error_Ok
            && heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code == heif_error_Ok;
        if (ok) {
            int stride = 0;
            uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
            for (int y = 0; y < rgb.height(); ++y)
                std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
            heif_encoder_set_lossy_quality(encoder, quality);
            heif_writer writer{1, &detail::appendTo};
            ok = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok
                && (bytes ? heif_context_write(ctx, &writer, bytes).code
                          : heif_context_write_to_file(ctx, QFile::encodeName(path).constData()).code)
                    == heif_error_Ok;
        }
    }
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ok;
}

// A HEIC as phones save their photos: a grid of 512 x 512 tiles (HEVC,
// lossy), each showing the picture among `tiles` (each 512 x 512) that
// `tileAt(column, row)` chooses, cut to `size` at the right and the bottom.
// Each picture is encoded once and stored once however many tiles show it,
// so 48 million pixels take moments to make and a few kilobytes to keep.
// Empty when this machine's libheif cannot encode.
inline QByteArray heicOfTiles(QSize size, const QList<QImage> &tiles, const std::function<int(int column, int row)> &tileAt)
{
    constexpr int kTile = 512;
    QList<QByteArray> configs; // each tile picture's decoder configuration box
    QList<QByteArray> coded;   // and its coded picture
    for (const QImage &tile : tiles) {
        QByteArray file;
        if (tile.size() != QSize(kTile, kTile) || !writeHeic(tile, {}, 90, &file))
            return {};
        const auto meta = detail::findBox(file, 0, file.size(), "meta");
        const auto iprp = meta ? detail::findBox(file, meta->first + 12, meta->first + meta->second, "iprp") : std::nullopt;
        const auto ipco = iprp ? detail::findBox(file, iprp->first + 8, iprp->first + iprp->second, "ipco") : std::nullopt;
        const auto hvcC = ipco ? detail::findBox(file, ipco->first + 8, ipco->first + ipco->second, "hvcC") : std::nullopt;
        const auto mdat = detail::findBox(file, 0, file.size(), "mdat");
        if (!hvcC || !mdat)
            return {};
        configs.append(file.mid(hvcC->first, hvcC->second));
        coded.append(file.mid(mdat->first + 8, mdat->second - 8));
    }
    const auto u8 = [](QByteArray &b, quint32 v) { b.append(char(v & 0xff)); };
    const auto u16 = [&u8](QByteArray &b, quint32 v) { u8(b, v >> 8), u8(b, v); };
    const auto u32 = [&u16](QByteArray &b, quint32 v) { u16(b, v >> 16), u16(b, v & 0xffff); };
    const auto box = [&u32](const char *type, const QByteArray &body) {
        QByteArray b;
        u32(b, quint32(body.size() + 8));
        return b + QByteArray(type, 4) + body;
    };
    const auto fullBox = [&](const char *type, int version, int flags, const QByteArray &body) {
        QByteArray head;
        u8(head, quint32(version)), u8(head, quint32(flags) >> 16), u16(head, quint32(flags) & 0xffff);
        return box(type, head + body);
    };
    const int columns = (size.width() + kTile - 1) / kTile;
    const int rows = (size.height() + kTile - 1) / kTile;
    const int count = columns * rows;
    // Item 1 is the grid; items 2 on its tiles, row by row.
    QByteArray infos;
    u16(infos, quint32(count + 1));
    const auto info = [&](quint32 id, const char *type, bool hidden) {
        QByteArray entry;
        u16(entry, id), u16(entry, 0);
        entry += QByteArray(type, 4) + QByteArray(1, '\0');
        return fullBox("infe", 2, hidden ? 1 : 0, entry);
    };
    infos += info(1, "grid", false);
    for (int i = 0; i < count; ++i)
        infos += info(quint32(2 + i), "hvc1", true);
    QByteArray tilesOfGrid;
    u16(tilesOfGrid, 1), u16(tilesOfGrid, quint32(count));
    for (int i = 0; i < count; ++i)
        u16(tilesOfGrid, quint32(2 + i));
    // Properties: each tile picture's configuration, the tiles' size, the grid's.
    QByteArray properties;
    for (const QByteArray &config : std::as_const(configs))
        properties += config;
    QByteArray tileSize, gridSize;
    u32(tileSize, kTile), u32(tileSize, kTile);
    u32(gridSize, quint32(size.width())), u32(gridSize, quint32(size.height()));
    properties += fullBox("ispe", 0, 0, tileSize) + fullBox("ispe", 0, 0, gridSize);
    const auto tileSizeProperty = quint32(configs.size() + 1);
    QByteArray associations;
    u32(associations, quint32(count + 1));
    u16(associations, 1), u8(associations, 1), u8(associations, tileSizeProperty + 1);
    QList<int> chosen;
    for (int i = 0; i < count; ++i) {
        chosen.append(std::clamp(tileAt(i % columns, i / columns), 0, int(tiles.size()) - 1));
        u16(associations, quint32(2 + i)), u8(associations, 2), u8(associations, 0x80 | quint32(chosen.last() + 1));
        u8(associations, tileSizeProperty);
    }
    QByteArray grid;
    u8(grid, 0), u8(grid, 0), u8(grid, quint32(rows - 1)), u8(grid, quint32(columns - 1));
    u16(grid, quint32(size.width())), u16(grid, quint32(size.height()));
    // The data: the grid's description, then each tile picture once.
    QByteArray data = grid;
    QList<quint32> codedAt;
    for (const QByteArray &picture : std::as_const(coded)) {
        codedAt.append(quint32(data.size()));
        data += picture;
    }
    QByteArray handler;
    u32(handler, 0);
    handler += "pict";
    u32(handler, 0), u32(handler, 0), u32(handler, 0), u8(handler, 0);
    QByteArray primary;
    u16(primary, 1);
    QByteArray type;
    type += "heic";
    u32(type, 0);
    type += "mif1heic";
    const QByteArray ftyp = box("ftyp", type);
    const auto meta = [&](quint32 dataAt) {
        QByteArray locations;
        u8(locations, 0x44), u8(locations, 0); // four-byte offsets and lengths
        u16(locations, quint32(count + 1));
        u16(locations, 1), u16(locations, 0), u16(locations, 1), u32(locations, dataAt), u32(locations, quint32(grid.size()));
        for (int i = 0; i < count; ++i) {
            const int picture = chosen[i];
            u16(locations, quint32(2 + i)), u16(locations, 0), u16(locations, 1);
            u32(locations, dataAt + codedAt[picture]), u32(locations, quint32(coded[picture].size()));
        }
        return fullBox("meta", 0, 0,
                       fullBox("hdlr", 0, 0, handler) + fullBox("pitm", 0, 0, primary) + fullBox("iloc", 0, 0, locations)
                           + fullBox("iinf", 0, 0, infos) + fullBox("iref", 0, 0, box("dimg", tilesOfGrid))
                           + box("iprp", box("ipco", properties) + fullBox("ipma", 0, 0, associations)));
    };
    const auto dataAt = quint32(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(dataAt) + box("mdat", data);
}

// A JPEG whose rows `fill` writes, each in turn into a row of width times 3
// bytes of RGB, compressed by libjpeg as they come: a picture of any size in
// the memory of a row. Baseline unless `progressive` (several scans).
inline QByteArray jpegOfRows(QSize size, const std::function<void(int y, uchar *row)> &fill, bool progressive = false)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &out, &length);
    info.image_width = JDIMENSION(size.width());
    info.image_height = JDIMENSION(size.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(size.width()) * 3);
    JSAMPROW rows[] = {row.data()};
    while (info.next_scanline < info.image_height) {
        fill(int(info.next_scanline), row.data());
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(length));
    std::free(out);
    return bytes;
}

// A JPEG of `stored` whose EXIF orientation (1 to 8, as a camera writes it)
// says how to turn it for showing.
inline QByteArray jpegWithOrientation(const QImage &stored, quint16 orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!stored.save(&buffer, "JPEG", 95))
        return {};
    // A little-endian TIFF header and one directory of one entry: the orientation.
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif.append(char(orientation & 0xff)).append(char(orientation >> 8)).append(QByteArray(6, '\0'));
    const int length = int(exif.size()) + 2;
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(exif);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// Appends to `out`, a classic little-endian TIFF (its header first), the
// directory of a picture of 8-bit grey in strips of `rowsPerStrip` rows,
// stored at `offsets`, `lengths` bytes each, and after it the tables of a
// picture of more than one strip. `next` is where the next directory is.
// Returns where this one starts.
inline quint32 appendGreyDirectory(QByteArray &out, QSize size, quint16 compression, quint32 rowsPerStrip, const QList<quint32> &offsets,
                                   const QList<quint32> &lengths, quint32 next = 0)
{
    const auto u16 = [&out](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&u16](quint32 v) { u16(quint16(v & 0xffff)), u16(quint16(v >> 16)); };
    const auto at = quint32(out.size());
    const quint16 entries = 9;
    const quint32 tablesAt = at + 2 + entries * 12 + 4;
    const auto strips = quint32(offsets.size());
    u16(entries);
    const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag), u16(type), u32(count);
        if (type == 3)
            u16(quint16(value)), u16(0);
        else
            u32(value);
    };
    entry(256, 4, 1, quint32(size.width()));  // width
    entry(257, 4, 1, quint32(size.height())); // length
    entry(258, 3, 1, 8);                      // bits a sample
    entry(259, 3, 1, compression);            // 1 none, 8 deflate
    entry(262, 3, 1, 1);                      // grey, black at zero
    entry(273, 4, strips, strips == 1 ? offsets.first() : tablesAt);
    entry(277, 3, 1, 1); // samples a pixel
    entry(278, 4, 1, rowsPerStrip);
    entry(279, 4, strips, strips == 1 ? lengths.first() : tablesAt + strips * 4);
    u32(next);
    if (strips > 1) {
        for (const quint32 offset : offsets)
            u32(offset);
        for (const quint32 length : lengths)
            u32(length);
    }
    return at;
}

// The length of a directory appendGreyDirectory() writes for one strip.
constexpr quint32 kGreyDirectoryBytes = 2 + 9 * 12 + 4;

// A classic TIFF of 8-bit grey whose directory comes before its single
// uncompressed strip, so that cutting the file short loses rows but keeps
// the header. Past 2^26 pixels, its header alone.
inline QByteArray headerFirstTiff(quint32 width, quint32 height)
{
    QByteArray out("II*\0\x08\0\0\0", 8);
    appendGreyDirectory(out, QSize(int(width), int(height)), 1, height, {8 + kGreyDirectoryBytes}, {width * height});
    if (qint64(width) * height <= (qint64(1) << 26)) {
        for (quint32 y = 0; y < height; ++y)
            out.append(QByteArray(int(width), char(y * 255 / height)));
    }
    return out;
}

// A complete TIFF of `width` x `height` black grey pixels, deflated, whose
// strips of `rowsPerStrip` rows all point at the one strip it stores: a
// picture of any size in a file of a few hundred kilobytes, as crafted files
// are. Reading every row of 1 x 2^30 takes most of a minute.
inline QByteArray sharedStripTiff(quint32 width, quint32 height, quint32 rowsPerStrip)
{
    const QByteArray rows(qsizetype(width) * rowsPerStrip, '\0');
    uLongf size = compressBound(uLong(rows.size()));
    QByteArray strip(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef *>(strip.data()), &size, reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()));
    strip.truncate(qsizetype(size));
    const qsizetype strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const quint32 stripAt = 8 + kGreyDirectoryBytes + quint32(strips) * 8;
    QByteArray out("II*\0\x08\0\0\0", 8);
    appendGreyDirectory(out, QSize(int(width), int(height)), 8, rowsPerStrip, QList<quint32>(strips, stripAt),
                        QList<quint32>(strips, quint32(strip.size())));
    return out + strip;
}

// A TIFF of two pages of 8-bit grey, each page's strip and then its
// directory, as libtiff writes one.
inline QByteArray twoPageTiff(QSize first, QSize second)
{
    const auto pixels = [](QSize size) { return quint32(size.width() * size.height()); };
    const auto even = [](quint32 at) { return at + (at & 1); };
    const quint32 firstAt = even(8 + pixels(first));
    const quint32 secondStripAt = firstAt + kGreyDirectoryBytes;
    const quint32 secondAt = even(secondStripAt + pixels(second));
    QByteArray out("II*\0", 4);
    out.append(reinterpret_cast<const char *>(&firstAt), 4); // little-endian, as this machine
    out.append(QByteArray(pixels(first), char(0x40))).append(QByteArray(firstAt - quint32(out.size()), '\0'));
    appendGreyDirectory(out, first, 1, quint32(first.height()), {8}, {pixels(first)}, secondAt);
    out.append(QByteArray(pixels(second), char(0xc0))).append(QByteArray(secondAt - quint32(out.size()), '\0'));
    appendGreyDirectory(out, second, 1, quint32(second.height()), {secondStripAt}, {pixels(second)});
    return out;
}

// One PNG chunk: its length (the data's, unless another is claimed), type,
// data and CRC.
inline QByteArray pngChunk(const char *type, const QByteArray &data, qint64 claimedLength = -1)
{
    char be[4];
    qToBigEndian(quint32(claimedLength < 0 ? data.size() : claimedLength), be);
    const QByteArray typed = QByteArray(type, 4) + data;
    QByteArray chunk(be, 4);
    chunk += typed;
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))), be);
    return chunk + QByteArray(be, 4);
}

inline QByteArray pngHeader(quint32 width, quint32 height, char colourType = 2)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;          // bits per sample
    header[9] = colourType; // 2 RGB, 0 grey
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
}

enum class PngColours { rgb, grey };

// An 8-bit RGB (or grey) PNG whose rows `fill` writes, each in turn into a
// row of width times 3 (or 1) bytes, compressed as they come: a picture of
// any size is made in the memory of one row.
inline QByteArray pngOfRows(quint32 width, quint32 height, PngColours colours, const std::function<void(quint32 y, uchar *row)> &fill)
{
    z_stream zs{};
    deflateInit(&zs, Z_BEST_SPEED);
    QByteArray compressed;
    QByteArray buffer(1 << 20, '\0');
    const qsizetype samples = colours == PngColours::rgb ? 3 : 1;
    QByteArray row(qsizetype(width) * samples + 1, '\0'); // led by its filter: none
    for (quint32 y = 0; y < height; ++y) {
        fill(y, reinterpret_cast<uchar *>(row.data()) + 1);
        zs.next_in = reinterpret_cast<Bytef *>(row.data());
        zs.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
            zs.avail_out = uInt(buffer.size());
            result = deflate(&zs, flush);
            compressed.append(buffer.constData(), buffer.size() - zs.avail_out);
        } while (zs.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
    deflateEnd(&zs);
    return pngHeader(width, height, colours == PngColours::rgb ? 2 : 0) + pngChunk("IDAT", compressed) + pngChunk("IEND", {});
}

// An 8-bit RGB (or grey) PNG of one grey with a dark band over its top
// quarter: being mostly one colour, a picture of any size stays small on disk.
inline QByteArray flatPng(quint32 width, quint32 height, PngColours colours = PngColours::rgb)
{
    const size_t bytes = size_t(width) * (colours == PngColours::rgb ? 3 : 1);
    return pngOfRows(width, height, colours, [=](quint32 y, uchar *row) { std::memset(row, y < height / 4 ? 0x20 : 0xc0, bytes); });
}

// An 8-bit RGB PNG of one grey, interlaced (Adam7): a reader can only hand
// out its rows once it has decoded the whole picture.
inline QByteArray interlacedFlatPng(quint32 width, quint32 height)
{
    QByteArray raw;
    // Each pass's first column and row, and its steps across and down.
    constexpr quint32 passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto &[x0, y0, dx, dy] : passes) {
        const quint32 across = width > x0 ? (width - x0 + dx - 1) / dx : 0;
        const quint32 down = height > y0 ? (height - y0 + dy - 1) / dy : 0;
        if (across == 0)
            continue;
        QByteArray row(qsizetype(across) * 3 + 1, char(0xc0));
        row[0] = 0; // filter: none
        for (quint32 y = 0; y < down; ++y)
            raw += row;
    }
    QByteArray header = pngHeader(width, height);
    header[8 + 8 + 12] = 1; // IHDR's interlace method
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(header.constData()) + 12, 17)), header.data() + 8 + 8 + 13);
    return header + pngChunk("IDAT", qCompress(raw).mid(4)) + pngChunk("IEND", {});
}

// A small PNG with a text chunk that claims `claimedTextLength` bytes; with
// the text's true length and size it is an ordinary 16x16 picture. The
// header may claim another size.
inline QByteArray pngWithText(qint64 claimedTextLength = -1, quint32 width = 16, quint32 height = 16)
{
    QByteArray rows;
    for (int y = 0; y < 16; ++y)
        rows += QByteArray(1, '\0') + QByteArray(48, '\x80');
    uLongf size = compressBound(uLong(rows.size()));
    QByteArray compressed(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef *>(compressed.data()), &size, reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()));
    compressed.truncate(qsizetype(size));
    return pngHeader(width, height) + pngChunk("tEXt", QByteArray("Comment\0hello", 13), claimedTextLength) + pngChunk("IDAT", compressed)
        + pngChunk("IEND", {});
}

// A PNG spoilt as files get spoilt: cut off half-way through a chunk, or
// after the image-data chunk around its middle, or with bytes of that chunk
// changed, its checksum either mended (so the decoder meets the damage in the
// data itself) or left to tell it.
enum class PngDamage { truncated, cutBetweenChunks, corruptData, badChecksum };

inline QByteArray damagedPng(QByteArray png, PngDamage damage)
{
    if (damage == PngDamage::truncated)
        return png.left(png.size() / 2);
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        const qsizetype end = at + 12 + length;
        if (png.mid(at + 4, 4) == "IDAT" && end >= png.size() / 2 && length >= 64) {
            if (damage == PngDamage::cutBetweenChunks)
                return png.left(end);
            char *data = png.data() + at + 8;
            for (qsizetype i = length / 2 - 32; i < length / 2 + 32; ++i)
                data[i] = char(data[i] ^ 0x5a);
            if (damage == PngDamage::corruptData)
                qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + at + 4), uInt(length + 4))),
                             png.data() + end - 4);
            return png;
        }
        at = end;
    }
    return {};
}

} // namespace brisolt::test
