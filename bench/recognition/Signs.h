#pragma once

#include "DrawnScreens.h"
#include "Photo.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>

// Phone photos the recognition benchmark makes itself: signs (a board on
// posts against the sky, trees or a wall, or letters painted on bricks),
// whose truth is the words on the sign, and pictures without text
// (wallpapers, a home screen of icons without labels), read for words
// invented. Each is made from its seed the same way every time, at a phone's
// size, as the phone saves it (JPEG or HEIC).
namespace brisolt::bench {

struct PhotoFile {
    // The truth; its image is the picture before it was encoded.
    test::DrawnScreen screen;
    QByteArray bytes;
    QString suffix;
};

struct PlannedPhoto {
    QString name;
    std::function<PhotoFile()> make;
};

// A few for tuning, or others held out.
QList<PlannedPhoto> signPhotos(bool holdout);
QList<PlannedPhoto> textlessPhotos(bool holdout);

// Leaves in many greens, those further off blurred: a hedge behind a sign,
// or a picture of its own.
// Drawn `detail` pixels wide and scaled; `leafSize` times the leaves of a
// close-up.
QImage leaves(QSize size, Rng &rng, int detail = 2000, double leafSize = 1);

// A HEIC file's picture, as a reader gets it; null when it is none.
QImage heicImage(const QByteArray &bytes);
// The picture as a phone's HEIC (HEVC, lossy); empty when this machine's
// libheif cannot encode.
QByteArray heicBytes(const QImage &image, int quality);

} // namespace brisolt::bench
