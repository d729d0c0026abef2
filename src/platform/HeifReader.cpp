#include "platform/HeifReader.h"

#include "platform/BoxScaler.h"
#include "platform/DecodeBudget.h"
#include "platform/HeifContainer.h"
#include "platform/HeifDecode.h"
#include "platform/ImageLimits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <list>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace brisolt::HeifReader {

namespace {

Q_LOGGING_CATEGORY(lcPictures, "org.brisolt.Brisolt.library")

using namespace HeifDecode;

// The size a picture is shown at, at most: as ImageLoader::loadWithin()
// scales one to shownPixels, so that the detail sheet's request is this.
QSize shownSize(QSize seen)
{
    const qint64 pixels = qint64(seen.width()) * seen.height();
    if (pixels <= shownPixels)
        return seen;
    const double scale = std::sqrt(double(shownPixels) / double(pixels));
    return boundedSize(seen, std::max(1, int(std::max(seen.width(), seen.height()) * scale)));
}

struct Made {
    QImage colour;
    QImage grey;
};

std::atomic<int> g_started = 0;

std::mutex &gateMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

std::function<void()> &gate()
{
    static auto *call = new std::function<void()>;
    return *call;
}

// The decoder beside the program; else the one built with this library
// (tests, benchmarks). Empty when there is none.
QByteArray decoderPath()
{
    static const QByteArray path = [] {
        const QString beside = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString nextToUs = QFileInfo(beside).absolutePath() + QStringLiteral("/brisolt-heif-decoder");
        if (!beside.isEmpty() && QFileInfo(nextToUs).isExecutable())
            return QFile::encodeName(nextToUs);
        const QString built = QStringLiteral(BRISOLT_HEIF_DECODER);
        return QFileInfo(built).isExecutable() ? QFile::encodeName(built) : QByteArray();
    }();
    return path;
}

// One decoder process and the socket it speaks over: ended and reaped when
// this goes, however far it got.
class Decoder {
public:
    ~Decoder()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        if (m_pid <= 0)
            return;
        // Until it is reaped its id is not another's: one that has not ended
        // by itself (cut short, or the program ending) is ended here.
        pid_t ended;
        while ((ended = ::waitpid(m_pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {}
        if (ended != 0)
            return;
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {}
    }

    bool start(const QByteArray &program, const QString &path, QSize colour)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        m_socket = ends[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        const QByteArray parent = QByteArray::number(qint64(::getpid()));
        const QByteArray file = QFile::encodeName(path);
        const QByteArray width = QByteArray::number(colour.width());
        const QByteArray height = QByteArray::number(colour.height());
        char *const argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(parent.constData()),
                              const_cast<char *>(file.constData()),    const_cast<char *>(width.constData()),
                              const_cast<char *>(height.constData()),  nullptr};
        const int spawned = ::posix_spawn(&m_pid, program.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (spawned != 0)
            m_pid = 0;
        return spawned == 0;
    }

    // Reads `size` bytes, looking for the program's end every tenth of a
    // second meanwhile: false once it ends, and when the decoder does.
    bool read(void *into, size_t size)
    {
        auto *at = static_cast<char *>(into);
        while (size > 0) {
            if (ImageLimits::stopping()) {
                m_cutShort = true;
                return false;
            }
            pollfd ready{m_socket, POLLIN, 0};
            const int polled = ::poll(&ready, 1, 100);
            if (polled < 0 && errno != EINTR)
                return false;
            if (polled <= 0)
                continue;
            const ssize_t got = ::read(m_socket, at, size);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                return false;
            at += got;
            size -= size_t(got);
        }
        return true;
    }

    bool write(char byte) { return ::send(m_socket, &byte, 1, MSG_NOSIGNAL) == 1; }

    // Given up at the program's end, while the decoder was still at work.
    bool cutShort() const { return m_cutShort; }

    // A picture of `size` as the decoder sends it; null when it sends another.
    QImage readPicture(QSize size)
    {
        Wire::Header header;
        if (!read(&header, sizeof header) || QSize(header.width, header.height) != size)
            return {};
        const auto format = QImage::Format(header.format);
        if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_Grayscale8)
            return {};
        QImage image(size, format);
        if (image.isNull() || image.bytesPerLine() != header.bytesPerLine || !read(image.bits(), size_t(image.sizeInBytes())))
            return {};
        return image;
    }

private:
    pid_t m_pid = 0;
    int m_socket = -1;
    bool m_cutShort = false;
};

// In the decoder's process, or in this one when that cannot be started
// (which then runs to its end); `cutShort` once the program's end stopped it.
Made decodeIn(const QString &path, QSize seen, QSize colour, const std::function<char()> &wants, bool &cutShort)
{
    Made made;
    const QByteArray program = decoderPath();
    Decoder decoder;
    if (!program.isEmpty() && decoder.start(program, path, colour)) {
        const auto said = [&]() -> Made {
            char said = 0;
            if (!decoder.read(&said, 1) || said != Wire::decoded)
                return {};
            const char asked = wants();
            if (!decoder.write(asked))
                return {};
            if (asked & Wire::colourWanted)
                made.colour = decoder.readPicture(colour);
            if (asked & Wire::greyWanted)
                made.grey = decoder.readPicture(seen);
            return made;
        }();
        cutShort = decoder.cutShort();
        return said;
    }
    static std::once_flag told;
    std::call_once(told, [] { qCWarning(lcPictures, "the HEIC decoder cannot be started; decoding in the program"); });
    Picture picture(path);
    if (picture.size() != seen || !picture.decode())
        return {};
    const char asked = wants();
    if (asked & Wire::colourWanted)
        made.colour = picture.colour(colour);
    if (asked & Wire::greyWanted)
        made.grey = picture.grey();
    return made;
}

// Decodes one file whole and makes what `wants` asks for once it is decoded:
// the colour picture at `colour`, the grey one whole.
Made decodeWhole(const QString &path, QSize seen, QSize colour, const std::function<char()> &wants)
{
    const qint64 pixels = qint64(seen.width()) * seen.height();
    if (!ImageLimits::believable(seen) || pixels > maxPixels)
        return {};
    // What the decode holds, in whichever process, and the most it may make.
    const DecodeBudget::Share share = DecodeBudget::take(pixels * decodingBytes + qint64(colour.width()) * colour.height() * 4 + pixels);
    if (!share.granted())
        return {};
    std::function<void()> held;
    {
        std::lock_guard lock(gateMutex());
        held = gate();
    }
    if (held)
        held();
    ++g_started;
    QElapsedTimer clock;
    clock.start();
    qCInfo(lcPictures, "heif decode started pixels=%dx%d", seen.width(), seen.height());
    bool cutShort = false;
    const Made made = decodeIn(path, seen, colour, wants, cutShort);
    if (cutShort)
        qCInfo(lcPictures, "heif decode cut short at the program's end ms=%lld", qint64(clock.elapsed()));
    if (ImageLimits::stopping())
        return {};
    qCInfo(lcPictures, "heif decode ended ms=%lld colour=%d grey=%d", qint64(clock.elapsed()), !made.colour.isNull(), !made.grey.isNull());
    return made;
}

// What becomes of a grey picture asked for.
enum class GreyUse { none, take, keep };

// The decodes under way, by path, which a request for the same file joins;
// and the pictures made, the most recent kept.
class Decodes {
public:
    static Decodes &shared()
    {
        // Never destroyed: decodes may still end on pool threads while the program does.
        static auto *decodes = new Decodes;
        return *decodes;
    }

    Made get(const QString &path, const FileStamp &stamp, QSize seen, char want, GreyUse grey)
    {
        std::unique_lock lock(m_mutex);
        std::shared_ptr<Run> run;
        for (;;) {
            if (std::optional<Made> kept = fromKept(path, stamp, want, grey))
                return *kept;
            const auto running = m_running.constFind(path);
            if (running == m_running.cend() || (*running)->stamp != stamp)
                break;
            const std::shared_ptr<Run> other = *running;
            if (!other->asked) {
                other->wants |= want;
                other->keepGrey = other->keepGrey || grey == GreyUse::keep;
            }
            m_changed.wait(lock, [&] { return other->done; });
            // Made for this request, or for another that wanted the same.
            if ((want & Wire::colourWanted) ? !other->made.colour.isNull() : !other->made.grey.isNull())
                return other->made;
            if (other->failed)
                return {};
        }
        run = std::make_shared<Run>();
        run->stamp = stamp;
        run->wants = want;
        run->keepGrey = grey == GreyUse::keep;
        m_running.insert(path, run);
        lock.unlock();

        const Made made = decodeWhole(path, seen, shownSize(seen), [this, run] {
            std::lock_guard asked(m_mutex);
            run->asked = true;
            return run->wants;
        });

        lock.lock();
        run->made = made;
        run->done = true;
        run->failed = (run->wants & Wire::colourWanted && made.colour.isNull()) || (run->wants & Wire::greyWanted && made.grey.isNull());
        if (m_running.value(path) == run)
            m_running.remove(path);
        if (!run->failed)
            keep(path, stamp, made.colour, run->keepGrey ? made.grey : QImage());
        m_changed.notify_all();
        return made;
    }

private:
    struct Run {
        FileStamp stamp;
        char wants = 0;
        bool keepGrey = false;
        bool asked = false; // the decoder has been told what to make
        bool done = false;
        bool failed = false;
        Made made;
    };
    struct Kept {
        QString path;
        FileStamp stamp;
        Made made;
        qint64 bytes() const { return made.colour.sizeInBytes() + made.grey.sizeInBytes(); }
    };

    // A phone's photo at shownPixels in colour, and another's grey whole.
    static constexpr qint64 kKeptBytes = qint64(160) << 20;

    std::optional<Made> fromKept(const QString &path, const FileStamp &stamp, char want, GreyUse grey)
    {
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->path != path)
                continue;
            if (it->stamp != stamp) {
                m_kept.erase(it); // the file has changed since
                return std::nullopt;
            }
            if ((want & Wire::colourWanted) ? it->made.colour.isNull() : it->made.grey.isNull())
                return std::nullopt;
            Made made = it->made;
            if ((want & Wire::greyWanted) && grey == GreyUse::take)
                it->made.grey = QImage();
            m_kept.splice(m_kept.end(), m_kept, it);
            if (m_kept.back().made.colour.isNull() && m_kept.back().made.grey.isNull())
                m_kept.pop_back();
            return made;
        }
        return std::nullopt;
    }

    void keep(const QString &path, const FileStamp &stamp, const QImage &colour, const QImage &grey)
    {
        if (colour.isNull() && grey.isNull())
            return;
        Made made{colour, grey};
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->path == path) {
                if (it->stamp == stamp) {
                    made.colour = colour.isNull() ? it->made.colour : colour;
                    made.grey = grey.isNull() ? it->made.grey : grey;
                }
                m_kept.erase(it);
                break;
            }
        }
        m_kept.push_back({path, stamp, made});
        qint64 bytes = 0;
        for (const Kept &kept : m_kept)
            bytes += kept.bytes();
        while (!m_kept.empty() && bytes > kKeptBytes) {
            bytes -= m_kept.front().bytes();
            m_kept.pop_front();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<QString, std::shared_ptr<Run>> m_running;
    std::list<Kept> m_kept; // the most recently used last
};

// The file's stamp and its picture's size as seen, when it can be decoded at all.
std::optional<std::pair<FileStamp, QSize>> look(const QString &path)
{
    const std::optional<FileStamp> stamp = regularFileStamp(path);
    const std::optional<QSize> seen = stamp && !ImageLimits::stopping() ? size(path) : std::nullopt;
    if (!seen || !ImageLimits::believable(*seen) || qint64(seen->width()) * seen->height() > maxPixels)
        return std::nullopt;
    return std::make_pair(*stamp, *seen);
}

} // namespace

QImage load(const QString &path, int maxPixelSize)
{
    const auto file = look(path);
    if (!file)
        return {};
    const auto &[stamp, seen] = *file;
    const QSize target = boundedSize(seen, maxPixelSize);
    const QSize shown = shownSize(seen);
    if (target.width() > shown.width() || target.height() > shown.height())
        return decodeWhole(path, seen, target, [] { return char(Wire::colourWanted); }).colour;
    const QImage colour = Decodes::shared().get(path, stamp, seen, Wire::colourWanted, GreyUse::none).colour;
    if (colour.isNull() || colour.size() == target)
        return colour;
    return colour.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage loadGrey(const QString &path)
{
    const auto file = look(path);
    return file ? Decodes::shared().get(path, file->first, file->second, Wire::greyWanted, GreyUse::take).grey : QImage();
}

void prepareGrey(const QString &path)
{
    if (const auto file = look(path))
        Decodes::shared().get(path, file->first, file->second, Wire::greyWanted, GreyUse::keep);
}

std::optional<QSize> size(const QString &path)
{
    // From the boxes where they say it: libheif reads a file whole to tell
    // its size, the pictures' data too (a second or so of a large photo's,
    // which a quit would wait for).
    if (const std::optional<QSize> seen = heifSeenSize(path))
        return seen;
    const Picture picture(path);
    return picture.size().isValid() ? std::optional<QSize>(picture.size()) : std::nullopt;
}

int decodesStarted()
{
    return g_started;
}

void setDecodeGate(std::function<void()> call)
{
    std::lock_guard lock(gateMutex());
    gate() = std::move(call);
}

} // namespace brisolt::HeifReader
