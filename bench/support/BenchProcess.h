#pragma once

// What the in-process benches of the program's windows share: this process's
// memory, and letting the event loop run for a while.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

namespace brisolt::bench {

// Resident memory of this process in MB, -1 when it cannot be read.
inline long rssMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    return -1;
}

inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace brisolt::bench
