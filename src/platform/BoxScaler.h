#pragma once

#include <QImage>
#include <QSize>

#include <vector>

namespace brisolt {

// `size` scaled down (never up), keeping its shape, so that its longer side is
// at most `maxPixelSize`; as it is when that is 0 or less.
QSize boundedSize(QSize size, int maxPixelSize);

// Averages rows of 8-bit RGBA (alpha not premultiplied), given top down, into
// a smaller picture: each of its pixels is the mean of the source pixels it
// covers, weighted by their alpha. Memory stays a row of sums, whatever the
// source's height.
class BoxScaler {
public:
    BoxScaler(QSize source, QSize target);

    bool isNull() const { return m_out.isNull(); }

    // The next row of the source, as bytes of red, green, blue and alpha.
    void add(const uchar *rgba);
    // The same, as 32-bit pixels with their colours premultiplied or not.
    void add(const QRgb *argb, bool premultiplied);

    // Once every row is in: in what the other decodes hand back, converted in place.
    QImage take();

private:
    // Adds a row whose pixel x `weighed` gives as its colours times its alpha
    // (out of 255), and its alpha.
    template<typename Weighed>
    void accumulate(Weighed weighed);

    QSize m_source;
    QSize m_target;
    QImage m_out;
    std::vector<int> m_columnOf;
    std::vector<quint32> m_columnWidth;
    std::vector<quint64> m_sums;
    int m_y = 0;
    quint32 m_rowsInBand = 0;
    bool m_opaque = true;
};

} // namespace brisolt
