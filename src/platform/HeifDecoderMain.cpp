// brisolt-heif-decoder <parent's process id> <path> <colour width> <colour height>
//
// A HEIC decoded in a process of its own, which its parent can end at once:
// libheif cannot be asked to cut a decode short, and a phone's photo takes
// seconds of it. Speaks HeifDecode::Wire over its standard input and output.
#include "platform/HeifDecode.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

using namespace brisolt::HeifDecode;

namespace {

bool writeAll(const void *data, size_t size)
{
    const auto *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= size_t(written);
    }
    return true;
}

bool send(const QImage &image)
{
    if (image.isNull())
        return false;
    const Wire::Header header{image.width(), image.height(), int(image.format()), int(image.bytesPerLine())};
    return writeAll(&header, sizeof header) && writeAll(image.constBits(), size_t(image.sizeInBytes()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    // Nothing of it is left once whoever asked for it has gone, however that went.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != pid_t(std::atoll(argv[1])))
        return 2;
    Picture picture(QFile::decodeName(argv[2]));
    const QSize colour(std::atoi(argv[3]), std::atoi(argv[4]));
    if (!picture.decode()) {
        writeAll(&Wire::failed, 1);
        return 1;
    }
    if (!writeAll(&Wire::decoded, 1))
        return 1;
    char wants = 0;
    ssize_t got;
    while ((got = ::read(STDIN_FILENO, &wants, 1)) < 0 && errno == EINTR) {}
    if (got != 1)
        return 1;
    if ((wants & Wire::colourWanted) && !send(picture.colour(colour)))
        return 1;
    if ((wants & Wire::greyWanted) && !send(picture.grey()))
        return 1;
    return 0;
}
