/*
 * Builds crash and error events as JSON and posts them to a report service whose address and key
 * come from a DSN given once to start(). Runtime captures go through baseEvent and prepareEvent
 * (level, redaction, beforeSend) on the calling thread. A queued call then runs post() on the
 * object's own thread, where the network manager lives. Crash files in the reports directory, the
 * directory the signal handler is given, are read at start, validated into fatal events by
 * crashFileToEvent, and deleted once the service has answered for good. Options, the endpoint and
 * the started flag are shared across threads under m_mutex, and one program-wide instance sits
 * behind a separate lock.
 */
#include "CrashReportClient.h"

#include "CrashSignalHandler.h"
#include "ReportingEndpoint.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

#ifndef BRISOLT_VERSION
// Builds without a version get "0", so the release reads "brisolt@0", which still matches the
// release form checked in crashFileToEvent.
#define BRISOLT_VERSION "0"
#endif

namespace brisolt {

namespace {

// Only the newest ten report files are sent at start; older ones beyond this count are deleted
// unsent.
constexpr int kMaxPendingReports = 10;

QString release()
{
    return QStringLiteral("brisolt@" BRISOLT_VERSION);
}

// "https://<key>@<host>/<project>" -> ("https://<host>/api/<project>/store/", key).
// Plain http only to this machine, so the key never travels in the clear.
std::pair<QUrl, QString> endpointOf(const QString &dsn)
{
    const QUrl url(dsn.trimmed());
    // An empty or blank DSN, or one rejected by isSecureOrLocal, returns an invalid URL and an
    // empty key, which leaves the client disabled.
    if (dsn.trimmed().isEmpty() || !isSecureOrLocal(url))
        return {};
    QString project = url.path();
    while (project.startsWith(QLatin1Char('/')))
        project.remove(0, 1);
    while (project.endsWith(QLatin1Char('/')))
        project.chop(1);
    if (project.isEmpty())
        return {};
    QUrl endpoint;
    endpoint.setScheme(url.scheme());
    endpoint.setHost(url.host());
    // url.port() is -1 when the DSN gives no port, which leaves the endpoint on the scheme's
    // default port.
    endpoint.setPort(url.port());
    endpoint.setPath(QStringLiteral("/api/") + project + QStringLiteral("/store/"));
    return {endpoint, url.userName()};
}

// event_id is a fresh UUID written as 32 hex digits without braces or dashes. The timestamp is
// timeMs rendered as UTC ISO 8601 with milliseconds.
QJsonObject baseEvent(const CrashReporter::Options &options, qint64 timeMs)
{
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QJsonObject contexts{
        {QStringLiteral("app"),
         QJsonObject{{QStringLiteral("app_name"), QStringLiteral("Brisolt")},
                     {QStringLiteral("app_version"), QStringLiteral(BRISOLT_VERSION)}}},
        {QStringLiteral("os"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Linux")}, {QStringLiteral("kernel_version"), QSysInfo::kernelVersion()}}},
        {QStringLiteral("runtime"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Qt")}, {QStringLiteral("version"), QString::fromLatin1(qVersion())}}},
        {QStringLiteral("device"), QJsonObject{{QStringLiteral("arch"), QSysInfo::currentCpuArchitecture()}}},
    };
    return QJsonObject{
        {QStringLiteral("event_id"), id},
        {QStringLiteral("timestamp"), QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs)},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("environment"), options.environment},
        {QStringLiteral("release"), release()},
        {QStringLiteral("contexts"), contexts},
    };
}

QStringList userNames()
{
    QStringList names;
    // Candidates come from USER, LOGNAME and the home directory's name. Names shorter than two
    // characters are dropped, so a single letter is never replaced throughout a report, and a
    // duplicate is kept once.
    for (const QString &n : {qEnvironmentVariable("USER"), qEnvironmentVariable("LOGNAME"), QDir::home().dirName()}) {
        if (n.size() >= 2 && !names.contains(n))
            names << n;
    }
    return names;
}

// Only string values are rewritten; a missing key or another value type is left as it was.
void redactIn(QJsonObject &object, const QString &key)
{
    if (object.value(key).isString())
        object.insert(key, CrashReportClient::redact(object.value(key).toString()));
}

} // namespace

CrashReportClient::CrashReportClient(QString reportsDir, QObject *parent)
    : QObject(parent)
    , m_reportsDir(std::move(reportsDir))
{
}

CrashReportClient::~CrashReportClient() = default;

QString CrashReportClient::defaultReportsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/brisolt/crash-reports");
}

namespace {

// Guards g_shared itself. withShared holds it for the whole callback, so endShared cannot delete
// the reporter while a callback is using it.
QMutex g_sharedLock;
// The program's reporter, until endShared() destroys it.
CrashReportClient *g_shared = nullptr;

} // namespace

// Created lazily on the first call, with no parent, and deleted only by endShared. A call after
// endShared makes a fresh instance.
CrashReportClient &CrashReportClient::shared()
{
    QMutexLocker lock(&g_sharedLock);
    if (!g_shared)
        g_shared = new CrashReportClient();
    return *g_shared;
}

// Unlike shared(), never creates the instance. The callback runs under the global lock, which a
// QMutex does not allow to be locked again from the same thread, so the callback must not call
// shared(), withShared() or endShared().
void CrashReportClient::withShared(const std::function<void(CrashReportClient &)> &use)
{
    QMutexLocker lock(&g_sharedLock);
    if (!g_shared)
        return; // not made yet or ended: nothing started to send it
    use(*g_shared);
}

// The pointer is taken under the lock but deleted after the lock is released. The destructor
// therefore runs without holding g_sharedLock, and later callers already see null.
void CrashReportClient::endShared()
{
    CrashReportClient *ended = nullptr;
    {
        QMutexLocker lock(&g_sharedLock);
        ended = std::exchange(g_shared, nullptr);
    }
    delete ended;
}

// Only the first call takes effect, even if its DSN gives no endpoint; options passed to later
// calls are ignored.
void CrashReportClient::start(const CrashReporter::Options &options)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_started)
            return;
        m_started = true;
        m_options = options;
        std::tie(m_endpoint, m_key) = endpointOf(options.dsn);
    }
    // With no valid endpoint no network manager is made, so post() returns at once and nothing
    // leaves the machine.
    if (!m_endpoint.isValid())
        return;
    m_network = new QNetworkAccessManager(this);
    // Redirects are followed only within the same scheme, host and port, so the key header is
    // never carried to another origin.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // Report files left from earlier runs are sent right after starting.
    sendPendingCrashReports();
}

bool CrashReportClient::isStarted() const
{
    QMutexLocker lock(&m_mutex);
    return m_started;
}

bool CrashReportClient::isEnabled() const
{
    QMutexLocker lock(&m_mutex);
    return m_started && m_endpoint.isValid();
}

// Call after start(): before it, isEnabled() is false and nothing is installed. Returns the
// handler's own install result, or false when not wanted.
bool CrashReportClient::installCrashHandler()
{
#ifdef BRISOLT_DEVELOPER_SWITCHES
    // BRISOLT_DEVELOPER_CRASH_HANDLER=1: crashes leave their report file also
    // with nowhere to send it, so a run can be checked for having crashed.
    const bool wanted = isEnabled() || (isStarted() && qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_CRASH_HANDLER") == 1);
#else
    const bool wanted = isEnabled();
#endif
    if (!wanted)
        return false;
    // The directory and release are converted to bytes now, before any crash, and handed to the
    // handler.
    return CrashSignalHandler::install(QFile::encodeName(m_reportsDir), release().toUtf8());
}

// Applies replacements in a fixed order: the home directory to "~", then any absolute or "~/" path
// to "<path>", then bare file names with known extensions, user names, and the host name. For
// example, "open /home/u1/a.png" first becomes "open ~/a.png" and then "open <path>".
QString CrashReportClient::redact(const QString &text)
{
    QString out = text;
    const QString home = QDir::homePath();
    // A home of "/" or an empty one is skipped, since replacing it would turn every slash into
    // "~".
    if (home.size() > 1) {
        out.replace(home, QStringLiteral("~"));
        // Also covers the resolved form when the home directory is reached through a symbolic
        // link.
        const QString canonical = QFileInfo(home).canonicalFilePath();
        if (canonical.size() > 1 && canonical != home)
            out.replace(canonical, QStringLiteral("~"));
    }
    // Built afresh on each call: captures come from any thread, and reports are rare.
    const QRegularExpression path(QStringLiteral(R"((?<![\w.~/])(?:~/|/)[^\s"'<>()]+)"));
    out.replace(path, QStringLiteral("<path>"));
    const QRegularExpression file(QStringLiteral(R"([^\s"'<>()/\\]+\.(?:png|jpe?g|heic|heif|tiff?|gif|webp|bmp|pdf|sqlite|json|txt)\b)"),
                                  QRegularExpression::CaseInsensitiveOption);
    out.replace(file, QStringLiteral("<file>"));
    for (const QString &name : userNames()) {
        // Whole-word match with the name escaped, so any regular-expression characters in it are
        // taken literally.
        const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(name) + QStringLiteral("\\b"));
        out.replace(word, QStringLiteral("<user>"));
    }
    const QString host = QSysInfo::machineHostName();
    // As with user names, host names shorter than two characters are skipped; this match also
    // ignores case.
    if (host.size() >= 2) {
        const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(host) + QStringLiteral("\\b"),
                                      QRegularExpression::CaseInsensitiveOption);
        out.replace(word, QStringLiteral("<host>"));
    }
    return out;
}

// Runs on the capturing thread before the event is queued for post(). The options are copied once,
// so the whole preparation uses one consistent set.
QJsonObject CrashReportClient::prepareEvent(QJsonObject event, const CrashReporter::Scope &scope) const
{
    const CrashReporter::Options options = this->options();
    // Scopes that set no level, as error captures do, are reported at Error.
    event.insert(QStringLiteral("level"), CrashReporter::levelName(scope.level.value_or(CrashReporter::Level::Error)));
    QJsonObject tags = scope.tags;
    // With sendDefaultPii off, tag values, the formatted message and each exception's type and
    // value go through redact, and the user and server_name keys are removed.
    if (!options.sendDefaultPii) {
        for (auto it = tags.begin(); it != tags.end(); ++it)
            *it = redact(it.value().toString());
        QJsonObject message = event.value(QStringLiteral("message")).toObject();
        redactIn(message, QStringLiteral("formatted"));
        // Re-inserted only when non-empty, so an event without a message does not gain an empty
        // one. The exception block below follows the same rule.
        if (!message.isEmpty())
            event.insert(QStringLiteral("message"), message);
        QJsonObject exception = event.value(QStringLiteral("exception")).toObject();
        QJsonArray values = exception.value(QStringLiteral("values")).toArray();
        for (qsizetype i = 0; i < values.size(); ++i) {
            QJsonObject value = values.at(i).toObject();
            redactIn(value, QStringLiteral("type"));
            redactIn(value, QStringLiteral("value"));
            values.replace(i, value);
        }
        if (!values.isEmpty()) {
            exception.insert(QStringLiteral("values"), values);
            event.insert(QStringLiteral("exception"), exception);
        }
        event.remove(QStringLiteral("user"));
        event.remove(QStringLiteral("server_name"));
    }
    // Tags are attached after redaction, and only when there are any.
    if (!tags.isEmpty())
        event.insert(QStringLiteral("tags"), tags);
    // beforeSend sees the already redacted event, and whatever it returns is what gets posted.
    if (options.beforeSend)
        event = options.beforeSend(event);
    return event;
}

CrashReporter::Options CrashReportClient::options() const
{
    QMutexLocker lock(&m_mutex);
    return m_options;
}

// Preparation happens on the caller's thread; the queued invocation runs post() on this object's
// thread, which owns the network manager. The empty report path means no file is deleted after the
// answer.
void CrashReportClient::submit(QJsonObject event, const CrashReporter::Scope &scope)
{
    const QJsonObject prepared = prepareEvent(std::move(event), scope);
    QMetaObject::invokeMethod(
        this, [this, prepared] { post(prepared, {}); }, Qt::QueuedConnection);
}

void CrashReportClient::capture(const CrashReporter::Error &error, CrashReportTag tag, const CrashReporter::Context &context)
{
    // Checked before anything is built, so a disabled or unstarted client does no work.
    if (!isEnabled())
        return;
    QJsonObject event = baseEvent(options(), QDateTime::currentMSecsSinceEpoch());
    event.insert(QStringLiteral("exception"),
                 QJsonObject{{QStringLiteral("values"),
                              QJsonArray{QJsonObject{{QStringLiteral("type"), error.type.isEmpty() ? QStringLiteral("Error") : error.type},
                                                     {QStringLiteral("value"), error.description}}}}});
    CrashReporter::Scope scope; // no level: the reporter's own for errors
    CrashReporter::configureScope(scope, tag, context);
    submit(event, scope);
}

void CrashReportClient::capture(const QString &message, CrashReporter::Level level, CrashReportTag tag,
                                const CrashReporter::Context &context)
{
    if (!isEnabled())
        return;
    QJsonObject event = baseEvent(options(), QDateTime::currentMSecsSinceEpoch());
    event.insert(QStringLiteral("message"), QJsonObject{{QStringLiteral("formatted"), message}});
    CrashReporter::Scope scope;
    scope.setLevel(level);
    CrashReporter::configureScope(scope, tag, context);
    submit(event, scope);
}

// Returns an empty object for anything not shaped like a crash from one of the five listed
// signals; the caller then deletes the file.
QJsonObject CrashReportClient::crashFileToEvent(const QJsonObject &report) const
{
    static const QStringList knownSignals{QStringLiteral("SIGSEGV"), QStringLiteral("SIGABRT"), QStringLiteral("SIGBUS"),
                                          QStringLiteral("SIGFPE"), QStringLiteral("SIGILL")};
    // Frames must be lower-case hex addresses of at most 16 digits, with an optional "program+"
    // prefix. "program+0x1a2b" passes, while "0X1A2B" or a symbol name is dropped.
    static const QRegularExpression frameForm(QStringLiteral("^(?:program\\+)?0x[0-9a-f]{1,16}$"));
    const QString signal = report.value(QStringLiteral("signal_name")).toString();
    if (report.value(QStringLiteral("kind")).toString() != QLatin1String("crash") || !knownSignals.contains(signal))
        return {};
    // A missing or non-integer timestamp falls back to the current time.
    const qint64 timeMs = report.value(QStringLiteral("timestamp_ms")).toInteger(QDateTime::currentMSecsSinceEpoch());
    QJsonObject event = baseEvent(options(), timeMs);
    // The report's own release, if it reads as one of ours: the crash may predate an update.
    const QString reportedRelease = report.value(QStringLiteral("release")).toString();
    // Accepts only "brisolt@" followed by 1 to 64 of the listed characters; anything else keeps
    // this build's release from baseEvent.
    static const QRegularExpression releaseForm(QStringLiteral("^brisolt@[0-9A-Za-z.+-]{1,64}$"));
    if (releaseForm.match(reportedRelease).hasMatch())
        event.insert(QStringLiteral("release"), reportedRelease);

    QJsonArray frames;
    const QJsonArray recorded = report.value(QStringLiteral("frames")).toArray();
    // Oldest call first, as stack traces are usually read.
    for (qsizetype i = recorded.size() - 1; i >= 0; --i) {
        const QString frame = recorded.at(i).toString();
        if (frameForm.match(frame).hasMatch())
            frames.append(QJsonObject{{QStringLiteral("instruction_addr"), frame}});
    }
    QJsonObject exception{{QStringLiteral("type"), signal},
                          {QStringLiteral("value"), QStringLiteral("Fatal signal %1").arg(signal)},
                          {QStringLiteral("mechanism"),
                           QJsonObject{{QStringLiteral("type"), QStringLiteral("signalhandler")}, {QStringLiteral("handled"), false}}}};
    // When no frame is accepted, the stacktrace key is left out instead of being sent empty.
    if (!frames.isEmpty())
        exception.insert(QStringLiteral("stacktrace"), QJsonObject{{QStringLiteral("frames"), frames}});
    event.insert(QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}});
    CrashReporter::Scope scope;
    scope.setLevel(CrashReporter::Level::Fatal);
    // Goes through the same redaction and beforeSend as runtime captures.
    return prepareEvent(event, scope);
}

void CrashReportClient::sendPendingCrashReports()
{
    if (!isEnabled())
        return;
    QDir dir(m_reportsDir);
    // Half-written reports of a crash during the crash are of no use.
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("crash-*.json.tmp")}, QDir::Files | QDir::Hidden)) {
        // Symbolic links are neither followed nor removed.
        if (info.isFile() && !info.isSymLink())
            QFile::remove(info.filePath());
    }
    const QFileInfoList reports =
        dir.entryInfoList({QStringLiteral("crash-*.json")}, QDir::Files | QDir::Hidden, QDir::Time); // newest first
    for (qsizetype i = 0; i < reports.size(); ++i) {
        const QFileInfo &info = reports.at(i);
        if (!info.isFile() || info.isSymLink())
            continue;
        // The index counts every listed entry, so when there are more than ten reports, the oldest
        // ones are deleted unsent.
        if (i >= kMaxPendingReports) {
            QFile::remove(info.filePath());
            continue;
        }
        QFile file(info.filePath());
        // Files of 64 KiB or more, unreadable files and invalid JSON all yield an empty object.
        // crashFileToEvent rejects that object, so the file is deleted below.
        const QJsonObject report =
            file.open(QIODevice::ReadOnly) && file.size() < 64 * 1024 ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        file.close();
        const QJsonObject event = crashFileToEvent(report);
        if (event.isEmpty()) {
            QFile::remove(info.filePath());
            continue;
        }
        // The path travels with the request, so the file is removed only after the service's
        // answer.
        post(event, info.filePath());
    }
}

void CrashReportClient::post(const QJsonObject &event, const QString &reportFile)
{
    // Null before start(), or when no endpoint could be made.
    if (!m_network)
        return;
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The key header is set only when the DSN carried a user part.
    if (!m_key.isEmpty())
        request.setRawHeader("X-Report-Key", m_key.toUtf8());
    // A request that stalls for 30 seconds is aborted and finishes with status 0, which counts as
    // transient.
    request.setTransferTimeout(30'000);
    QNetworkReply *reply = m_network->post(request, QJsonDocument(event).toJson(QJsonDocument::Compact));
    // Counts requests not yet finished; the finished handler decrements it.
    ++m_inFlight;
    connect(reply, &QNetworkReply::finished, this, [this, reply, reportFile] {
        // deleteLater, not delete, because the reply is still read further down in this handler.
        reply->deleteLater();
        --m_inFlight;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A crash report stays on disk for the next start while the service is
        // unreachable or failing; one it took or refused is done with.
        const bool transient = status == 0 || status == 429 || status >= 500;
        if (!reportFile.isEmpty() && !transient) {
            const QFileInfo info(reportFile);
            if (info.isFile() && !info.isSymLink())
                QFile::remove(reportFile);
        }
        Q_EMIT requestFinished();
    });
}

} // namespace brisolt
