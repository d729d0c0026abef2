#pragma once

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstring>

#include <libheif/heif.h>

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

// Writes a picture as a HEIC file (HEVC, lossy), as phones and some desktops
// save their screenshots. False when this machine's libheif cannot encode.
inline bool writeHeic(const QImage &source, const QString &path, int quality = 90)
{
    heif_context *ctx = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    heif_image *image = nullptr;
    if (ok) {
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        ok = heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
                == heif_error_Ok
            && heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code == heif_error_Ok;
        if (ok) {
            int stride = 0;
            uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
            for (int y = 0; y < rgb.height(); ++y)
                std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
            heif_encoder_set_lossy_quality(encoder, quality);
            ok = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok
                && heif_context_write_to_file(ctx, QFile::encodeName(path).constData()).code == heif_error_Ok;
        }
    }
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ok;
}

} // namespace brisolt::test
