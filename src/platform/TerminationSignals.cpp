#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace brisolt {

Q_LOGGING_CATEGORY(lcSignals, "org.brisolt.Brisolt.startup", QtInfoMsg)

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Made once per process and never closed: a handler running on another
// thread may be writing to them at any moment, and a number closed could
// meanwhile name another file that the byte would then go to.
int g_pipe[2] = {-1, -1};
// The watchdog's own line: it hears every signal the GUI thread does.
int g_watch[2] = {-1, -1};
std::thread *g_watchdog = nullptr;
// Whether a bridge is in place; one at a time.
bool g_active = false;
// What each signal did before the bridge, put back when it goes.
struct sigaction g_before[std::size(kSignals)];
bool g_handled[std::size(kSignals)] = {};
// When the first signal came (CLOCK_MONOTONIC ns), the watchdog's count's start.
std::atomic<long long> g_arrived{0};

long long monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void onSignal(int sig)
{
    const int savedErrno = errno;
    // The first one starts the watchdog's count.
    long long none = 0;
    g_arrived.compare_exchange_strong(none, monotonicNs(), std::memory_order_relaxed);
    const unsigned char byte = static_cast<unsigned char>(sig);
    // Nothing else is safe here; a full pipe already holds a pending quit.
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    if (g_watch[1] >= 0)
        n = ::write(g_watch[1], &byte, 1);
    errno = savedErrno;
}

void drainPipe(int fd)
{
    unsigned char byte = 0;
    while (fd >= 0 && ::read(fd, &byte, 1) == 1) {}
}

// Writes the line if stderr takes it at once, else drops it: a pipe that
// nobody reads (or a terminal on hold) must not keep the process alive.
// The descriptor itself stays blocking, as others share it.
void writeWithoutBlocking(const char *line, size_t length)
{
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return;
    [[maybe_unused]] ssize_t n = 0;
    if (S_ISSOCK(st.st_mode)) {
        n = ::send(STDERR_FILENO, line, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (S_ISFIFO(st.st_mode)) {
        // A description of its own on the same pipe: non-blocking for this write only.
        const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            n = ::write(fd, line, length);
            ::close(fd);
        }
    } else {
        pollfd p{STDERR_FILENO, POLLOUT, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT))
            n = ::write(STDERR_FILENO, line, length);
    }
}

// The watchdog's byte for an end that no signal started (a window, the
// tray's Quit): no signal number is this large.
constexpr unsigned char kQuitByte = 0xFF;

// Ends the process once the grace is over: by the signal that came, so
// whoever sent it sees the process ended by it; after a quit of the
// program's own, with status 0, as the quit asked. Stderr is written
// directly: a GUI thread stuck inside the logger holds its lock.
[[noreturn]] void endNow(unsigned char byte, std::chrono::milliseconds grace)
{
    char line[128];
    const int length = byte == kQuitByte
        ? std::snprintf(line, sizeof line, "quit: the program did not end within %lld ms, ending it now\n",
                        static_cast<long long>(grace.count()))
        : std::snprintf(line, sizeof line, "signal %d: the program did not end within %lld ms, ending it now\n", int(byte),
                        static_cast<long long>(grace.count()));
    if (length > 0)
        writeWithoutBlocking(line, size_t(std::min<int>(length, sizeof line - 1)));
    if (byte == kQuitByte)
        ::_exit(0);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(byte, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, byte);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(byte);
    ::_exit(128 + byte);
}

// The next byte on the line within `timeoutMs` (-1: however long); none when
// the time ran out, 0 when the line was closed.
std::optional<unsigned char> nextByte(int fd, int timeoutMs)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return std::nullopt;
        unsigned char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1)
            return byte;
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return 0;
    }
}

// Waits for a signal or the program's quit, then for the grace, then ends
// the process. A 0 byte asks the thread to leave: before a signal, or while
// it counts down a quit, whose end then came in time.
void watch(int fd, std::chrono::milliseconds grace)
{
    // A reader of stderr that has gone must not end the process by SIGPIPE
    // before the signal that was sent does.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const std::optional<unsigned char> first = nextByte(fd, -1);
    if (!first || *first == 0)
        return;
    unsigned char cause = *first;
    if (cause == kQuitByte) {
        // A signal that comes meanwhile ends the process as that signal, by
        // the same deadline.
        const auto deadline = std::chrono::steady_clock::now() + grace;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            const std::optional<unsigned char> byte = nextByte(fd, int(std::min<long long>(left.count() + 1, INT32_MAX)));
            if (!byte)
                break;
            if (*byte == 0)
                return;
            if (*byte != kQuitByte)
                cause = *byte;
        }
    } else {
        std::this_thread::sleep_for(grace);
    }
    endNow(cause, grace);
}

} // namespace

TerminationSignals::TerminationSignals(std::optional<std::chrono::milliseconds> endWithin, QObject *parent)
    : QObject(parent)
    , m_grace(endWithin)
{
    if (g_active)
        return; // one bridge per process
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        qCWarning(lcSignals, "termination signals not handled: socketpair failed errno=%d", errno);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    drainPipe(g_pipe[0]);
    g_arrived = 0;
    if (endWithin && !g_watchdog) {
        if (g_watch[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_watch) != 0) {
            qCWarning(lcSignals, "no watchdog for termination signals: socketpair failed errno=%d", errno);
            g_watch[0] = g_watch[1] = -1;
        }
        if (g_watch[0] >= 0) {
            drainPipe(g_watch[0]);
            g_watchdog = new std::thread(watch, g_watch[0], *endWithin);
            // Told apart from the threads that must be gone by the end.
            ::pthread_setname_np(g_watchdog->native_handle(), "quit watchdog");
        }
    }
    g_active = true;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        const int sig = kSignals[i];
        g_handled[i] = false;
        if (::sigaction(sig, nullptr, &g_before[i]) != 0)
            continue;
        // Started with a hang-up or an interrupt ignored (nohup, a background
        // job of a script): the one who started the program asked for it to
        // live through them, so they stay ignored.
        if (sig != SIGTERM && g_before[i].sa_handler == SIG_IGN)
            continue;
        g_handled[i] = ::sigaction(sig, &action, nullptr) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    take(); // a signal not yet drained counts too
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (g_handled[i])
            ::sigaction(kSignals[i], &g_before[i], nullptr);
        g_handled[i] = false;
    }
    delete m_notifier;
    m_notifier = nullptr;
    g_active = false;
    if (g_watchdog) {
        if (m_received != 0 && !m_quitting) {
            // Armed: it ends the process if what follows the loop hangs.
            g_watchdog->detach();
        } else {
            // A signal that comes meanwhile wins over the 0 byte, and the
            // join then waits out its grace: the process ends as asked. A
            // quit counted down has come to its end in time.
            const unsigned char stop = 0;
            [[maybe_unused]] const ssize_t n = ::write(g_watch[1], &stop, 1);
            g_watchdog->join();
        }
        delete g_watchdog;
        g_watchdog = nullptr;
    }
}

void TerminationSignals::boundTheEnd()
{
    take();
    if (m_received != 0 || m_quitting || !m_notifier)
        return;
    m_quitting = true;
    long long none = 0;
    g_arrived.compare_exchange_strong(none, monotonicNs(), std::memory_order_relaxed);
    if (g_watchdog) {
        [[maybe_unused]] const ssize_t n = ::write(g_watch[1], &kQuitByte, 1);
    }
}

std::optional<std::chrono::milliseconds> TerminationSignals::graceLeft()
{
    take();
    if ((m_received == 0 && !m_quitting) || !m_grace)
        return std::nullopt;
    const long long arrived = g_arrived.load(std::memory_order_relaxed);
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(monotonicNs() - arrived));
    return std::max(std::chrono::milliseconds(0), *m_grace - since);
}

int TerminationSignals::take()
{
    if (!m_notifier)
        return 0; // the bridge is another object's
    unsigned char byte = 0;
    int last = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        last = byte;
    if (last == 0)
        return 0;
    m_received = last;
    qCInfo(lcSignals, "signal %d received, quitting", last);
    Q_EMIT received(last);
    return last;
}

bool TerminationSignals::requested()
{
    take();
    return m_received != 0;
}

void TerminationSignals::drain()
{
    if (take() != 0)
        QCoreApplication::exit(0);
}

} // namespace brisolt
