#pragma once

#include <QImage>

namespace brisolt {

// The picture as a page shows it: what is transparent in it on white, as a
// viewer or a browser draws it, rather than on the black that dropping the
// alpha leaves (where dark text on a transparent ground would vanish). A
// fresh image, carrying none of the source's text or colour space. Null when
// there is no memory for it.
QImage onWhiteGround(const QImage &image);

// The picture in grey as a page shows it: on white where it has an alpha
// channel. For text recognition, which reads dark on light.
QImage greyOnWhiteGround(const QImage &image);

} // namespace brisolt
