#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace brisolt {

Q_LOGGING_CATEGORY(lcSignals, "org.brisolt.Brisolt.startup", QtInfoMsg)

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
// The watchdog's own line: it hears every signal the GUI thread does.
int g_watch[2] = {-1, -1};
std::thread *g_watchdog = nullptr;

void onSignal(int sig)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // Nothing else is safe here; a full pipe already holds a pending quit.
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    if (g_watch[1] >= 0)
        n = ::write(g_watch[1], &byte, 1);
    errno = savedErrno;
}

// Waits for a signal, then for the grace, then ends the process by that
// signal's default action. Stderr is written directly: a GUI thread stuck
// inside the logger holds its lock. A 0 byte asks the thread to leave.
void watch(int fd, std::chrono::milliseconds grace)
{
    unsigned char byte = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno == EINTR)
            continue;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1)
            break;
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
    if (byte == 0)
        return;
    std::this_thread::sleep_for(grace);
    char line[128];
    const int length = std::snprintf(line, sizeof line, "signal %d: the program did not end within %lld ms, ending it now\n", int(byte),
                                     static_cast<long long>(grace.count()));
    if (length > 0) [[maybe_unused]]
        const ssize_t n = ::write(STDERR_FILENO, line, size_t(length));
    // The signal's own end, so whoever sent it sees the process ended by it.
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

} // namespace

TerminationSignals::TerminationSignals(std::optional<std::chrono::milliseconds> endWithin, QObject *parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0)
        return; // one bridge per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        qCWarning(lcSignals, "termination signals not handled: socketpair failed errno=%d", errno);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    if (endWithin && !g_watchdog) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_watch) == 0)
            g_watchdog = new std::thread(watch, g_watch[0], *endWithin);
        else
            qCWarning(lcSignals, "no watchdog for termination signals: socketpair failed errno=%d", errno);
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    take(); // a signal not yet drained counts too
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &dfl, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    if (g_watchdog) {
        if (m_received != 0) {
            // Armed: it ends the process if what follows the loop hangs.
            g_watchdog->detach();
        } else {
            // A signal that comes meanwhile wins over the 0 byte, and the
            // join then waits out its grace: the process ends as asked.
            const unsigned char stop = 0;
            [[maybe_unused]] const ssize_t n = ::write(g_watch[1], &stop, 1);
            g_watchdog->join();
            ::close(g_watch[0]);
            ::close(g_watch[1]);
        }
        delete g_watchdog;
        g_watchdog = nullptr;
        g_watch[0] = g_watch[1] = -1;
    }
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
