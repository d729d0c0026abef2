#pragma once

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QtGlobal>

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t), void (*free_hook)(const volatile void *));
size_t __sanitizer_get_allocated_size(const volatile void *p);
}
#else
#include <malloc.h>
#endif

namespace brisolt::test {

// How much more memory this process held at its most since the HeapPeak was
// made than when it was made: what a test of a bounded decode measures. The
// process's peak resident size would say what ran before in the process
// (and, under AddressSanitizer, how much freed memory its quarantine keeps),
// not what the code under test took.
//
// Under AddressSanitizer the allocator's own hooks count the bytes held by
// every thread. Without it, the peak resident size is set back to the
// present one, after the allocator gave back what it keeps unused (else a
// picture could be decoded into kept memory unseen). One at a time.
class HeapPeak {
public:
    HeapPeak()
    {
#if defined(__SANITIZE_ADDRESS__)
        static const bool hooked = __sanitizer_install_malloc_and_free_hooks(&allocated, &freed) != 0;
        Q_UNUSED(hooked);
        m_start = held().load();
        peak().store(m_start);
#else
        malloc_trim(0);
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5"); // the peak resident size starts again from the present one
        m_start = statusKB("VmRSS") * 1024;
#endif
    }

    qint64 grownMB() const
    {
#if defined(__SANITIZE_ADDRESS__)
        return (peak().load() - m_start) / (1024 * 1024);
#else
        return (statusKB("VmHWM") * 1024 - m_start) / (1024 * 1024);
#endif
    }

private:
#if defined(__SANITIZE_ADDRESS__)
    // Counted from the first HeapPeak on: memory freed that was taken before
    // it only lowers the count, so growth from a start is never overstated.
    static std::atomic<qint64> &held()
    {
        static std::atomic<qint64> bytes{0};
        return bytes;
    }
    static std::atomic<qint64> &peak()
    {
        static std::atomic<qint64> bytes{0};
        return bytes;
    }
    static void allocated(const volatile void *, size_t size)
    {
        const qint64 now = held().fetch_add(qint64(size)) + qint64(size);
        qint64 before = peak().load();
        while (now > before && !peak().compare_exchange_weak(before, now)) {}
    }
    static void freed(const volatile void *p)
    {
        held().fetch_sub(qint64(__sanitizer_get_allocated_size(p)));
    }
#else
    static qint64 statusKB(const char *field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        const QRegularExpression line(QStringLiteral("^%1:\\s*(\\d+) kB$").arg(QLatin1String(field)), QRegularExpression::MultilineOption);
        return line.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
    }
#endif

    qint64 m_start = 0;
};

} // namespace brisolt::test
