#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace brisolt {

// The error class a report is filed under (its "error_class" tag).
enum class CrashReportTag { WatcherStartFailed, WatcherUnexpectedStop, IngestSaveFailed, HUDPresentFailed, RecoveryFetchFailed };
QString rawValue(CrashReportTag tag);

// Error and crash reporting for the whole program. Safe to call from any thread;
// never fails and never blocks on the network:
//
//     CrashReporter::capture(CrashReporter::Error{QStringLiteral("SaveError"), error.text()},
//                            CrashReportTag::IngestSaveFailed, {.shotId = shot.id});
//     CrashReporter::capture(QStringLiteral("watcher stopped"), CrashReporter::Level::Error,
//                            CrashReportTag::WatcherUnexpectedStop);
//
// Reports carry no home path, user name, host name or file name: texts are
// cleaned of them before they leave, and the device details below are scrubbed.
// Nothing is sent when the program was built without a reporting DSN.
class CrashReporter {
public:
    enum class Level { Debug, Info, Warning, Error, Fatal };
    static QString levelName(Level level);

    // Identifiers that help to find the failure again; each present one becomes a tag.
    struct Context {
        std::optional<QString> requestId = {};
        std::optional<QString> userId = {};
        std::optional<QUuid> shotId = {};
        std::optional<QUuid> capsuleId = {};
        QMap<QString, QString> extra = {}; // further tags; set last, so they win over the fixed ones
    };

    // An error as the reporter files it: its kind and its description.
    struct Error {
        QString type;
        QString description;
    };

    // The reporter's start options, as configureOptions() fills them in.
    struct Options {
        QString dsn;
        QString environment;
        bool debug = true;
        bool sendDefaultPii = true;
        int maxBreadcrumbs = 100;
        std::function<QJsonObject(QJsonObject)> beforeSend;
        double tracesSampleRate = 1.0;
    };

    // The tags and level of one report.
    struct Scope {
        std::optional<Level> level;
        QJsonObject tags;
        void setLevel(Level l) { level = l; }
        void setTag(const QString &key, const QString &value) { tags.insert(key, value); }
    };

    static void configureOptions(Options &options);
    // Removes device identifiers from the "app" and "device" contexts and the
    // user's location; everything else of the event stays as it is.
    static QJsonObject scrub(QJsonObject event);
    static void configureScope(Scope &scope, CrashReportTag tag, const Context &context);

    static void capture(const Error &error, CrashReportTag tag, const Context &context);
    static void capture(const QString &message, Level level, CrashReportTag tag, const Context &context);
    // With no context (what most callers have).
    static void capture(const Error &error, CrashReportTag tag);
    static void capture(const QString &message, Level level, CrashReportTag tag);

    // Starts the program's reporter once: installs the crash handler and sends
    // the crash reports an earlier run left behind.
    static void start();
    // At quit: destroys the program's reporter; later captures are dropped.
    static void end();
};

} // namespace brisolt
