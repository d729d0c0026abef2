#pragma once

#include "CrashReporter.h"

#include <QMutex>
#include <QObject>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace brisolt {

// Our own crash and error reporter. Errors and messages become JSON events that
// are posted to the endpoint of the DSN ("https://<key>@<host>/<project>" posts
// to "https://<host>/api/<project>/store/" with the key in "X-Report-Key").
// A crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) leaves a small report file
// in reportsDir(), written by an async-signal-safe handler; start() sends such
// files and removes each one the service has taken.
class CrashReportClient : public QObject {
    Q_OBJECT

public:
    explicit CrashReportClient(QString reportsDir = defaultReportsDir(), QObject *parent = nullptr);
    ~CrashReportClient() override;

    // $XDG_DATA_HOME/brisolt/crash-reports
    static QString defaultReportsDir();
    // The program's reporter, over the default folder.
    static CrashReportClient &shared();
    // Runs `use` with the program's reporter while it exists: captures from
    // any thread, which must not meet its end.
    static void withShared(const std::function<void(CrashReportClient &)> &use);
    // At quit, before the application object goes: destroys the program's
    // reporter. The crash handler stays in place.
    static void endShared();

    // Takes the options once; with a usable DSN, sends the reports left by earlier crashes.
    void start(const CrashReporter::Options &options);
    bool isStarted() const;
    bool isEnabled() const;
    QString reportsDir() const { return m_reportsDir; }

    // Installs the handler of fatal signals for the rest of the process; only
    // when reports can be sent, since nobody would ever read them otherwise.
    bool installCrashHandler();

    // Thread-safe. The event is built and cleaned on the calling thread and
    // posted from this object's thread.
    void capture(const CrashReporter::Error &error, CrashReportTag tag, const CrashReporter::Context &context);
    void capture(const QString &message, CrashReporter::Level level, CrashReportTag tag, const CrashReporter::Context &context);

    // The event as it would be sent: scope applied, texts cleaned, before-send hook run.
    QJsonObject prepareEvent(QJsonObject event, const CrashReporter::Scope &scope) const;
    // Replaces the home path, user name, host name, paths and file names in a text.
    static QString redact(const QString &text);

    void sendPendingCrashReports();
    int requestsInFlight() const { return m_inFlight; }

Q_SIGNALS:
    void requestFinished();

private:
    CrashReporter::Options options() const;
    void submit(QJsonObject event, const CrashReporter::Scope &scope);
    void post(const QJsonObject &event, const QString &reportFile);
    QJsonObject crashFileToEvent(const QJsonObject &report) const;

    QString m_reportsDir;
    mutable QMutex m_mutex;
    CrashReporter::Options m_options;
    bool m_started = false;
    QUrl m_endpoint;
    QString m_key;
    QNetworkAccessManager *m_network = nullptr;
    int m_inFlight = 0;
};

} // namespace brisolt
