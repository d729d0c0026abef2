// A program that starts the crash reporter and then dies of the signal it is
// given: crash-child <reports dir> <signal number> <dsn>
#include "telemetry/CrashReportClient.h"

#include <QCoreApplication>
#include <csignal>

using namespace brisolt;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    CrashReportClient client(QString::fromLocal8Bit(argv[1]));
    CrashReporter::Options options;
    CrashReporter::configureOptions(options);
    options.dsn = QString::fromLocal8Bit(argv[3]);
    client.start(options);
    if (!client.installCrashHandler())
        return 3;
    std::raise(std::atoi(argv[2]));
    return 0;
}
