/*
 * Encodes a QImage as a lossy HEVC HEIC file through libheif, converting it to 8-bit interleaved
 * RGB and copying it into the encoder's image plane. It returns false when no HEVC encoder is
 * available or any later step fails, and it releases the image, encoder and context on every path.
 */
#pragma once

#include <QFile>
#include <QImage>
#include <QString>

#include <libheif/heif.h>

#include <cstring>

namespace brisolt::test {

// Encodes the picture as a HEIC file (HEVC). False when no encoder is there.
inline bool writeHeic(const QImage &source, const QString &path)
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
            // Rows are copied one at a time because the plane's stride and the QImage's bytes per
            // line may each exceed the width times 3 bytes that the copy takes.
            for (int y = 0; y < rgb.height(); ++y)
                memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
            heif_encoder_set_lossy_quality(encoder, 90);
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
