/*
 * Front end of crash reporting: converts tags and levels to the strings that reports carry, fills
 * the start options, turns a Context into scope tags, and forwards every capture to the program's
 * CrashReportClient through withShared, so captures made after end() reach no client. start()
 * creates the shared client, hands it the options once and then tries to install the fatal-signal
 * handler; end() only destroys the shared client.
 */
#include "CrashReporter.h"

#include "CrashReportClient.h"
#include "app/Log.h"
#include "platform/Uuid.h"

#ifndef BRISOLT_CRASH_DSN
// Without a DSN from the build, the reporter gets an empty one, and by the client's contract
// nothing is then sent.
#define BRISOLT_CRASH_DSN ""
#endif

namespace brisolt {

QString rawValue(CrashReportTag tag)
{
    switch (tag) {
    case CrashReportTag::WatcherStartFailed: return QStringLiteral("WatcherStartFailed");
    case CrashReportTag::WatcherUnexpectedStop: return QStringLiteral("WatcherUnexpectedStop");
    case CrashReportTag::IngestSaveFailed: return QStringLiteral("IngestSaveFailed");
    case CrashReportTag::HUDPresentFailed: return QStringLiteral("HUDPresentFailed");
    case CrashReportTag::RecoveryFetchFailed: return QStringLiteral("RecoveryFetchFailed");
    }
    // Reached only for a value outside the listed enumerators; the error_class tag is then an
    // empty string.
    return {};
}

QString CrashReporter::levelName(Level level)
{
    switch (level) {
    case Level::Debug: return QStringLiteral("debug");
    case Level::Info: return QStringLiteral("info");
    case Level::Warning: return QStringLiteral("warning");
    case Level::Error: return QStringLiteral("error");
    case Level::Fatal: return QStringLiteral("fatal");
    }
    // A level outside the enumerators is filed as "error".
    return QStringLiteral("error");
}

void CrashReporter::configureOptions(Options &options)
{
    // Each field here overrides the struct's defaults, which have debug and default PII on, 100
    // breadcrumbs and a traces rate of 1.0.
    options.dsn = QStringLiteral(BRISOLT_CRASH_DSN);
    options.environment = QStringLiteral("production");
    options.debug = false;
    options.sendDefaultPii = false;
    options.maxBreadcrumbs = 50;
    // scrub becomes the before-send hook, so it runs on each event the client prepares.
    options.beforeSend = &CrashReporter::scrub;
    options.tracesSampleRate = 0.0;
}

QJsonObject CrashReporter::scrub(QJsonObject event)
{
    const QString contextsKey = QStringLiteral("contexts");
    // A missing or non-object "contexts" or "user" is left untouched.
    if (event.value(contextsKey).isObject()) {
        // toObject() yields a copy, so each edited level is inserted back into its parent; without
        // those inserts the removals would be lost.
        QJsonObject contexts = event.value(contextsKey).toObject();
        if (contexts.value(QStringLiteral("app")).isObject()) {
            QJsonObject app = contexts.value(QStringLiteral("app")).toObject();
            app.remove(QStringLiteral("device_app_hash"));
            app.remove(QStringLiteral("app_id"));
            contexts.insert(QStringLiteral("app"), app);
        }
        if (contexts.value(QStringLiteral("device")).isObject()) {
            QJsonObject device = contexts.value(QStringLiteral("device")).toObject();
            device.remove(QStringLiteral("model"));
            device.remove(QStringLiteral("model_id"));
            contexts.insert(QStringLiteral("device"), device);
        }
        event.insert(contextsKey, contexts);
    }
    if (event.value(QStringLiteral("user")).isObject()) {
        QJsonObject user = event.value(QStringLiteral("user")).toObject();
        user.remove(QStringLiteral("geo"));
        event.insert(QStringLiteral("user"), user);
    }
    return event;
}

void CrashReporter::configureScope(Scope &scope, CrashReportTag tag, const Context &context)
{
    scope.setTag(QStringLiteral("error_class"), rawValue(tag));
    if (context.requestId)
        scope.setTag(QStringLiteral("request_id"), *context.requestId);
    if (context.userId)
        scope.setTag(QStringLiteral("user_id"), *context.userId);
    if (context.shotId)
        scope.setTag(QStringLiteral("shot_id"), uuidString(*context.shotId));
    if (context.capsuleId)
        scope.setTag(QStringLiteral("capsule_id"), uuidString(*context.capsuleId));
    // Extra tags are set after the fixed ones and overwrite them on a shared key, e.g. extra
    // {"user_id": "x"} replaces the tag from context.userId, and an extra "error_class" replaces
    // the tag's raw value.
    for (auto it = context.extra.begin(); it != context.extra.end(); ++it)
        scope.setTag(it.key(), it.value());
}

void CrashReporter::capture(const Error &error, CrashReportTag tag, const Context &context)
{
    // When no shared reporter exists, as after end(), the capture is dropped.
    CrashReportClient::withShared([&](CrashReportClient &client) { client.capture(error, tag, context); });
}

void CrashReporter::capture(const QString &message, Level level, CrashReportTag tag, const Context &context)
{
    CrashReportClient::withShared([&](CrashReportClient &client) { client.capture(message, level, tag, context); });
}

void CrashReporter::capture(const Error &error, CrashReportTag tag)
{
    capture(error, tag, Context());
}

void CrashReporter::capture(const QString &message, Level level, CrashReportTag tag)
{
    capture(message, level, tag, Context());
}

void CrashReporter::start()
{
    CrashReportClient &client = CrashReportClient::shared();
    // A second start() returns here, so options are built and the handler installed once.
    if (client.isStarted())
        return;
    Options options;
    configureOptions(options);
    client.start(options);
    // Logs only when installCrashHandler() reports success.
    if (client.installCrashHandler())
        Log::info(Log::startup(), QStringLiteral("crash handler installed"));
}

void CrashReporter::end()
{
    CrashReportClient::endShared();
}

} // namespace brisolt
