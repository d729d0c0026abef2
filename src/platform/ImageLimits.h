#pragma once

#include <QSize>
#include <QtGlobal>

#include <optional>

class QString;

namespace brisolt {

// A file's size and modification time: what is decoded from it holds while
// they do.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

// Nothing for anything but a regular file (links are followed).
std::optional<FileStamp> regularFileStamp(const QString &path);

// What every reader of pictures holds to, whichever format it reads, and the
// program's end, which every long read looks for between its bands. Kept apart
// from ImageLoader so that the format readers need none of it.
class ImageLimits {
public:
    // Far beyond any screen; a header claiming more is not believed.
    static constexpr qint64 maxPixels = qint64(1) << 30;

    // Whether a header's size may be believed: some pixels, and no more than
    // maxPixels.
    static bool believable(QSize size);

    // The most pixels a decode by Qt that must hold the whole picture at
    // once may have (any format Qt cannot scale while reading): Qt's own
    // allocation limit for its readers, at four bytes a pixel. HEIC, which
    // libheif decodes, has a limit of its own (HeifReader::maxPixels).
    static qint64 fullDecodePixels();

    // The program is ending: from now on every read of a picture gives
    // nothing, and one under way gives up at its next band of rows (in Qt's
    // readers, at their next read of the file), so that none holds up the
    // way out. Once only, for the rest of the process. A HEIC decode, which
    // libheif cannot be asked to cut short, runs in a process of its own,
    // which is ended.
    static void stopAll();
    static bool stopping();
};

} // namespace brisolt
