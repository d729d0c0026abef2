/*
 * Shrinks images in one pass over their rows. boundedSize picks a target that fits a square box.
 * BoxScaler maps each source column to a target column and adds each row's alpha-weighted channels
 * into one row of 64-bit totals. It writes a target row whenever a band's source rows are all in,
 * and take() comes after the last add().
 */
#include "platform/BoxScaler.h"

namespace brisolt {

QSize boundedSize(QSize size, int maxPixelSize)
{
    if (maxPixelSize <= 0 || (size.width() <= maxPixelSize && size.height() <= maxPixelSize))
        return size;
    // Example: 4000x1000 with a limit of 1000 gives 1000x250, and expandedTo keeps a very thin
    // side from reaching 0.
    return size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

BoxScaler::BoxScaler(QSize source, QSize target)
    : m_source(source)
    , m_target(target)
    , m_out(target, QImage::Format_RGBA8888_Premultiplied)
    , m_columnOf(size_t(source.width()))
    , m_columnWidth(size_t(target.width()), 0)
    , m_sums(size_t(target.width()) * 4, 0)
{
    for (int x = 0; x < source.width(); ++x) {
        // Example: 5 source columns onto 2 map to 0,0,0,1,1, so m_columnWidth is 3 and 2.
        m_columnOf[size_t(x)] = int(qint64(x) * target.width() / source.width());
        ++m_columnWidth[size_t(m_columnOf[size_t(x)])];
    }
}

void BoxScaler::add(const uchar *rgba)
{
    accumulate([rgba](int x, quint32 *rgbaSum) {
        const uchar *px = rgba + qsizetype(x) * 4;
        const quint32 alpha = px[3];
        rgbaSum[0] = px[0] * alpha;
        rgbaSum[1] = px[1] * alpha;
        rgbaSum[2] = px[2] * alpha;
        rgbaSum[3] = alpha;
    });
}

void BoxScaler::add(const QRgb *argb, bool premultiplied)
{
    // Premultiplied colours already carry their alpha, so they are weighed by 255 to reach the
    // same scale as straight colour times alpha.
    const quint32 scale = premultiplied ? 255 : 0;
    accumulate([argb, scale](int x, quint32 *rgbaSum) {
        const QRgb px = argb[x];
        const quint32 alpha = quint32(qAlpha(px));
        const quint32 weight = scale ? scale : alpha;
        rgbaSum[0] = quint32(qRed(px)) * weight;
        rgbaSum[1] = quint32(qGreen(px)) * weight;
        rgbaSum[2] = quint32(qBlue(px)) * weight;
        rgbaSum[3] = alpha;
    });
}

template<typename Weighed>
void BoxScaler::accumulate(Weighed weighed)
{
    const int *columnOf = m_columnOf.data();
    quint64 *sums = m_sums.data();
    quint32 pixel[4];
    for (int x = 0, width = m_source.width(); x < width; ++x) {
        weighed(x, pixel);
        quint64 *sum = sums + qsizetype(columnOf[x]) * 4;
        sum[0] += pixel[0];
        sum[1] += pixel[1];
        sum[2] += pixel[2];
        sum[3] += pixel[3];
    }
    ++m_rowsInBand;
    const int y = m_y++;
    const int band = int(qint64(y) * m_target.height() / m_source.height());
    // A band ends at the last source row, or where the next row maps to another target row.
    if (y + 1 < m_source.height() && int(qint64(y + 1) * m_target.height() / m_source.height()) == band)
        return;
    // The band is complete: each target pixel is the mean of its source
    // pixels, premultiplied.
    uchar *line = m_out.scanLine(band);
    for (int c = 0; c < m_target.width(); ++c) {
        const quint64 count = quint64(m_columnWidth[size_t(c)]) * m_rowsInBand;
        quint64 *sum = &m_sums[size_t(c) * 4];
        for (int k = 0; k < 3; ++k)
            line[c * 4 + k] = uchar((sum[k] + count * 255 / 2) / (count * 255));
        line[c * 4 + 3] = uchar((sum[3] + count / 2) / count);
        m_opaque = m_opaque && line[c * 4 + 3] == 255;
        sum[0] = sum[1] = sum[2] = sum[3] = 0;
    }
    m_rowsInBand = 0;
}

QImage BoxScaler::take()
{
    m_out.convertTo(m_opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    return std::move(m_out);
}

} // namespace brisolt
