#include "CrashSignalHandler.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace brisolt::CrashSignalHandler {

namespace {

// Everything the handler needs is prepared here beforehand: inside the handler
// only async-signal-safe calls (open, write, rename, clock_gettime, getpid,
// sigaction, raise) and stack memory are used.
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kPathMax = 4096;
constexpr int kMaxFrames = 64;

char g_dir[kPathMax];
char g_release[256];
uintptr_t g_exeBegin = 0;
uintptr_t g_exeEnd = 0;
std::atomic<bool> g_installed{false};
volatile sig_atomic_t g_handling = 0;
alignas(16) char g_altStack[64 * 1024];

// Appends the decimal form of v at dst (which has room) and returns the new end.
char *appendDec(char *dst, unsigned long long v)
{
    char buf[24];
    int i = sizeof buf;
    do {
        buf[--i] = char('0' + v % 10);
        v /= 10;
    } while (v && i > 0);
    const size_t n = sizeof buf - i;
    memcpy(dst, buf + i, n);
    return dst + n;
}

class Writer {
public:
    explicit Writer(int fd)
        : m_fd(fd)
    {
    }
    Writer &str(const char *s) { return raw(s, strlen(s)); }
    // Only characters that need no escaping in JSON pass; the rest become '?'.
    Writer &jsonText(const char *s)
    {
        for (; *s; ++s) {
            const char c = (*s >= 0x20 && *s != '"' && *s != '\\' && static_cast<unsigned char>(*s) < 0x7f) ? *s : '?';
            raw(&c, 1);
        }
        return *this;
    }
    Writer &dec(unsigned long long v)
    {
        char buf[24];
        return raw(buf, size_t(appendDec(buf, v) - buf));
    }
    Writer &hex(uintptr_t v)
    {
        char buf[2 + 2 * sizeof v];
        int i = sizeof buf;
        do {
            buf[--i] = "0123456789abcdef"[v & 0xf];
            v >>= 4;
        } while (v && i > 2);
        buf[--i] = 'x';
        buf[--i] = '0';
        return raw(buf + i, sizeof buf - i);
    }

private:
    Writer &raw(const char *p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(m_fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            p += w;
            n -= size_t(w);
        }
        return *this;
    }
    int m_fd;
};

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    }
    return "SIGNAL";
}

void handler(int sig, siginfo_t *, void *)
{
    const int savedErrno = errno;
    if (!g_handling) {
        g_handling = 1;
        char tmp[kPathMax + 64];
        char final[kPathMax + 64];
        const size_t dirLen = strlen(g_dir);
        memcpy(tmp, g_dir, dirLen);
        char *end = tmp + dirLen;
        memcpy(end, "crash-", 6);
        end = appendDec(end + 6, static_cast<unsigned long>(getpid()));
        memcpy(end, ".json", 6); // with the terminator
        memcpy(final, tmp, size_t(end - tmp) + 6);
        memcpy(end + 5, ".tmp", 5);

        const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            void *frames[kMaxFrames];
            const int count = backtrace(frames, kMaxFrames);
            Writer w(fd);
            w.str("{\"kind\":\"crash\",\"signal\":").dec(unsigned(sig));
            w.str(",\"signal_name\":\"").str(signalName(sig));
            w.str("\",\"timestamp_ms\":").dec(static_cast<unsigned long long>(now.tv_sec) * 1000ULL + now.tv_nsec / 1000000);
            w.str(",\"release\":\"").jsonText(g_release).str("\",\"frames\":[");
            for (int i = 0; i < count; ++i) {
                const auto addr = reinterpret_cast<uintptr_t>(frames[i]);
                w.str(i ? ",\"" : "\"");
                if (addr >= g_exeBegin && addr < g_exeEnd)
                    w.str("program+").hex(addr - g_exeBegin);
                else
                    w.hex(addr);
                w.str("\"");
            }
            w.str("]}\n");
            ::close(fd);
            ::rename(tmp, final);
        }
    }
    // Let the signal do what it would have done without us: end the process
    // with that signal, so the exit status and any core dump stay truthful.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    errno = savedErrno;
    ::raise(sig);
}

int findProgram(dl_phdr_info *info, size_t, void *)
{
    // The first object listed is the program itself.
    uintptr_t top = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD)
            top = std::max<uintptr_t>(top, ph.p_vaddr + ph.p_memsz);
    }
    g_exeBegin = info->dlpi_addr;
    g_exeEnd = info->dlpi_addr + top;
    return 1;
}

} // namespace

bool install(const QByteArray &reportsDir, const QByteArray &release)
{
    if (reportsDir.isEmpty() || !QDir().mkpath(QString::fromLocal8Bit(reportsDir)))
        return false;
    QByteArray dir = reportsDir;
    if (!dir.endsWith('/'))
        dir += '/';
    if (size_t(dir.size()) >= kPathMax - 64)
        return false;
    if (g_installed.exchange(true))
        return false;
    memcpy(g_dir, dir.constData(), size_t(dir.size()) + 1);
    const QByteArray rel = release.left(sizeof g_release - 1);
    memcpy(g_release, rel.constData(), size_t(rel.size()) + 1);
    dl_iterate_phdr(findProgram, nullptr);

    // The first backtrace() loads its unwinder, which allocates: do it now.
    void *warmUp[4];
    backtrace(warmUp, 4);

    // A stack overflow leaves no stack to run the handler on.
    stack_t alt{};
    alt.ss_sp = g_altStack;
    alt.ss_size = sizeof g_altStack;
    sigaltstack(&alt, nullptr);

    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    return true;
}

} // namespace brisolt::CrashSignalHandler
