#pragma once

#include <QColorSpace>
#include <QSize>
#include <QString>

#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
#include <memory>

namespace brisolt {

// libjpeg over one file, its rows handed out from the top down as 8-bit RGBX
// in one pass: a JPEG of one scan is decoded a few rows at a time, one of
// several scans (progressive) from its coefficients, which libjpeg holds
// whole while the rows are given out. libjpeg reports a broken file by
// jumping back to the last setjmp: each call below that lets it read sets its
// own, and makes or drops no C++ object between it and the end of the reading.
class JpegRows {
public:
    JpegRows();
    JpegRows(const JpegRows &) = delete;
    JpegRows &operator=(const JpegRows &) = delete;
    ~JpegRows();

    // Reads the headers up to the first scan; false when the file is no
    // JPEG, or broken there.
    bool open(const QString &path);

    // As stored: an EXIF orientation is not applied.
    QSize size() const { return m_size; }
    // The size libjpeg decodes the picture at when asked for `eighths` of it
    // (1 to 8): each side rounded up.
    static QSize scaled(QSize size, int eighths);
    // Its embedded colour profile; invalid when it has none.
    QColorSpace colorSpace() const { return m_colorSpace; }
    // Several scans (a progressive JPEG): the rows come only once every scan
    // has been read into the coefficients.
    bool multiScan() const { return m_multiScan; }
    // What a decode holds of the whole picture at once: the coefficients of a
    // JPEG of several scans, two bytes a sample; nothing for one of one scan.
    qint64 wholeBytes() const { return m_wholeBytes; }
    // Whether libjpeg turns its colours into RGB (not CMYK).
    bool givesRgb() const;

    // From here on the rows come as RGBX, at `eighths` of the stored size
    // (scaled(size(), eighths)): libjpeg then goes over every block of the
    // file still, but makes only the pixels asked for. False for what libjpeg
    // does not turn into RGB (CMYK), and for a broken file.
    bool start(int eighths = 8);
    // The size the rows come at, once started.
    QSize outputSize() const { return m_outputSize; }
    // The next `count` rows, `stride` bytes apart. False when the file is
    // broken or ends early.
    bool read(uchar *rows, int count, qsizetype stride);

private:
    struct Failure;
    [[noreturn]] static void failed(j_common_ptr info);
    static void quiet(j_common_ptr) {}

    std::unique_ptr<Failure> m_failure;
    jpeg_decompress_struct m_info{};
    bool m_created = false;
    bool m_started = false;
    FILE *m_file = nullptr;
    QSize m_size;
    QSize m_outputSize;
    QColorSpace m_colorSpace;
    bool m_multiScan = false;
    qint64 m_wholeBytes = 0;
};

} // namespace brisolt
