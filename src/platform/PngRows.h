#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdio>
#include <optional>
#include <png.h>

class QFile;

namespace brisolt {

// libpng over one file, every kind of PNG handed out as rows of 8-bit RGBA.
// libpng reports a broken file by jumping back to the last setjmp: each call
// below that lets it read sets its own, and makes or drops no C++ object
// between it and the end of the reading.
class PngRows {
public:
    enum class Opened { notPng, broken, ok };

    PngRows() = default;
    PngRows(const PngRows &) = delete;
    PngRows &operator=(const PngRows &) = delete;
    ~PngRows();

    // Reads the signature and the header.
    Opened open(const QString &path);

    QSize size() const { return {int(m_width), int(m_height)}; }
    int colorType() const { return m_colorType; }
    int bitDepth() const { return m_bitDepth; }
    bool interlaced() const { return m_interlace != PNG_INTERLACE_NONE; }
    // An alpha channel, or a colour marked transparent.
    bool hasAlpha() const { return m_alpha; }

    // From here on each row comes as 8-bit RGBA, four bytes a pixel.
    bool expandToRgba();

    // The next `count` rows, `stride` bytes apart. False when the file is
    // broken or ends early.
    bool read(uchar *rows, int count, qsizetype stride);

    // Walks the chunk headers of the PNG open in `file` (its signature read),
    // never their data. libpng allocates what a chunk claims before reading
    // it, so a few bytes claiming two gigabytes would cost two gigabytes at
    // every decode; here no chunk may reach past the file's end, and the
    // header must come first with a believable size.
    static bool plausible(QFile &file);

private:
    [[noreturn]] static void failed(png_structp png, png_const_charp);
    static void warned(png_structp, png_const_charp) {}

    bool readHeader();

    FILE *m_file = nullptr;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    png_uint_32 m_width = 0;
    png_uint_32 m_height = 0;
    int m_colorType = 0;
    int m_bitDepth = 0;
    int m_interlace = 0;
    bool m_alpha = false;
};

// Nothing when the file is a PNG for Qt's reader (or no PNG); else the
// picture at `maxPixelSize`, null when it cannot be read.
std::optional<QImage> loadPngInRows(const QString &path, int maxPixelSize);

} // namespace brisolt
