/*
 * Reads a JPEG's rows through libjpeg. open() checks the start-of-image bytes, reads the header
 * and any colour profile, and for a multi-scan file adds up the bytes its coefficients will hold.
 * start() then begins a decode at a scale in eighths, and read() fills rows one at a time, in that
 * order. When libjpeg reports an error, control jumps back to the setjmp in whichever method made
 * the call, and that method returns false.
 */
#include "platform/JpegRows.h"

#include <QFile>

#include <cstdlib>

namespace brisolt {

// The manager is the first member, so failed() can cast libjpeg's err pointer back to a Failure
// and reach the jump buffer.
struct JpegRows::Failure {
    jpeg_error_mgr manager{};
    std::jmp_buf back{};
};

JpegRows::JpegRows()
    : m_failure(std::make_unique<Failure>())
{
}

JpegRows::~JpegRows()
{
    if (m_created)
        jpeg_destroy_decompress(&m_info);
    if (m_file)
        std::fclose(m_file);
}

void JpegRows::failed(j_common_ptr info)
{
    // Never returns into libjpeg, which would otherwise exit the process.
    std::longjmp(reinterpret_cast<Failure *>(info->err)->back, 1);
}

bool JpegRows::open(const QString &path)
{
    m_file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!m_file)
        return false;
    unsigned char start[3] = {};
    // A file not starting FF D8 FF is refused before libjpeg sees it; the rewind below gives
    // libjpeg the file from its first byte.
    if (std::fread(start, 1, 3, m_file) != 3 || start[0] != 0xFF || start[1] != 0xD8 || start[2] != 0xFF)
        return false;
    std::rewind(m_file);
    m_info.err = jpeg_std_error(&m_failure->manager);
    m_failure->manager.error_exit = &failed;
    m_failure->manager.output_message = &quiet;
    if (setjmp(m_failure->back))
        return false;
    jpeg_create_decompress(&m_info);
    // Set before any later failure, so the destructor frees the decompressor on every path.
    m_created = true;
    jpeg_stdio_src(&m_info, m_file);
    // Where a colour profile is kept: shown without it, a phone's wide-gamut
    // photo looks washed out.
    jpeg_save_markers(&m_info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&m_info, TRUE) != JPEG_HEADER_OK)
        return false;
    m_size = QSize(int(m_info.image_width), int(m_info.image_height));
    JOCTET *icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&m_info, &icc, &iccLength)) {
        m_colorSpace = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(icc), int(iccLength)));
        std::free(icc);
    }
    m_multiScan = jpeg_has_multiple_scans(&m_info);
    if (m_multiScan) {
        // libjpeg keeps every block of every component, 64 coefficients of
        // two bytes each, until the last scan is in.
        for (int c = 0; c < m_info.num_components; ++c) {
            const jpeg_component_info &component = m_info.comp_info[c];
            // An 8192 x 8192 photo with chroma halved each way holds 128 MB for luma and 32 MB for
            // each chroma component, 192 MB in all.
            m_wholeBytes += qint64(component.width_in_blocks) * qint64(component.height_in_blocks) * DCTSIZE2 * qint64(sizeof(JCOEF));
        }
    }
    return m_size.width() > 0 && m_size.height() > 0;
}

QSize JpegRows::scaled(QSize size, int eighths)
{
    // Rounds up, as libjpeg does: 1001 at one eighth gives (1001 + 7) / 8 = 126.
    const auto side = [eighths](int stored) { return int((qint64(stored) * eighths + 7) / 8); };
    return {side(size.width()), side(size.height())};
}

bool JpegRows::givesRgb() const
{
    // Only these can be converted to RGBX; CMYK and YCCK files are not started.
    return m_created
        && (m_info.jpeg_color_space == JCS_GRAYSCALE || m_info.jpeg_color_space == JCS_YCbCr || m_info.jpeg_color_space == JCS_RGB);
}

bool JpegRows::start(int eighths)
{
    if (!givesRgb() || eighths < 1 || eighths > 8)
        return false;
    if (setjmp(m_failure->back))
        return false;
    m_info.out_color_space = JCS_EXT_RGBX;
    m_info.scale_num = unsigned(eighths);
    m_info.scale_denom = 8;
    jpeg_start_decompress(&m_info);
    m_started = true;
    m_outputSize = QSize(int(m_info.output_width), int(m_info.output_height));
    // False when libjpeg's output size differs from scaled(), or when a pixel is not four bytes.
    return m_outputSize == scaled(m_size, eighths) && m_info.output_components == 4;
}

bool JpegRows::read(uchar *rows, int count, qsizetype stride)
{
    if (!m_started)
        return false;
    if (setjmp(m_failure->back))
        return false;
    for (int i = 0; i < count; ++i) {
        // The caller's buffer must hold count rows, each at least four bytes times the output
        // width.
        JSAMPROW row = rows + qsizetype(i) * stride;
        if (jpeg_read_scanlines(&m_info, &row, 1) != 1)
            return false;
        // A file that ends early is padded by libjpeg with grey, and told only
        // as a warning: taken as broken, as a cut PNG is.
        if (m_info.err->num_warnings > 0 && m_info.err->msg_code == JWRN_JPEG_EOF)
            return false;
    }
    return true;
}

} // namespace brisolt
