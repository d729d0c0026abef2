#pragma once

#include <QByteArray>

namespace brisolt::CrashSignalHandler {

// Installs, once per process, a handler for SIGSEGV, SIGABRT, SIGBUS, SIGFPE and
// SIGILL that writes "crash-<pid>.json" into reportsDir and then lets the signal
// kill the process as it would have. The report holds the signal, the time, the
// release and return addresses (relative to the program for its own code), and
// nothing that names the user, the machine or a file. Returns false when the
// folder cannot be made or the handler is already installed.
bool install(const QByteArray &reportsDir, const QByteArray &release);

} // namespace brisolt::CrashSignalHandler
