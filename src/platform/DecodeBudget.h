#pragma once

#include <QtGlobal>

namespace brisolt {

// The memory that decodes holding a picture whole may take at once, across
// every thread of the program: the card's and the tiles' pictures, the
// detail sheet's, the reading of a page's text and the picture sent to a
// model; a HEIC's decode too, which runs in a process of its own. Each such
// decode takes its share before it starts and gives it back when it is done;
// one that would take the budget past its bound waits for others to end, in
// the order they came. A share larger than the whole budget waits until no
// other is out. Small decodes (a thumbnail scaled while it is read) take none.
//
// What a share covers is the decode: the decoder's own buffers, the picture
// it makes at the size it makes it, and the copy scaled down from that to
// the size asked for, all of which are gone when the share is given back.
// The picture handed to the caller is the caller's own from then on: a
// picture kept (a detail sheet's, the clipboard's) is not counted, so that
// nothing kept for long can hold every later decode up.
//
// A thread holding a share must not take another before it gives the first
// back: the second may wait for the first, which then never ends.
class DecodeBudget {
public:
    // Room for the largest decode any reader allows (a progressive JPEG's
    // coefficients), one at a time. A phone's HEIC of 48 million pixels,
    // which libheif decodes in up to five bytes a pixel, takes nearly all of
    // it, and a larger one more, which then decodes alone: what is out at
    // once is never more than this or the largest HEIC's share
    // (HeifReader::maxPixels).
    static constexpr qint64 budgetBytes = qint64(256) << 20;
    // What a decode may take without asking.
    static constexpr qint64 freeBytes = qint64(16) << 20;

    class Share {
    public:
        Share() = default;
        Share(Share &&other) noexcept;
        Share &operator=(Share &&other) noexcept;
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;
        ~Share();

        // False when the program ended while it waited: nothing may be decoded.
        bool granted() const { return m_granted; }

    private:
        friend class DecodeBudget;
        qint64 m_bytes = 0;
        bool m_granted = false;
    };

    // Waits for `bytes` of the budget (none below freeBytes). Returns at once,
    // not granted, once the program is ending (ImageLimits::stopping()).
    static Share take(qint64 bytes);

    // What the shares out now hold, and how many decodes wait for theirs; for tests.
    static qint64 taken();
    static int waiting();
};

} // namespace brisolt
