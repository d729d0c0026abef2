/*
 * Reads and writes the desktop screenshot tool's save folder through one back end per tool:
 * gsettings for gnome-screenshot, the KConfig command-line tools for Spectacle, Flameshot's INI
 * file through QSettings, and our own UserDefaults when no tool is known. detect picks a Kind from
 * the installed tools and XDG_CURRENT_DESKTOP, and create builds the matching back end. The
 * thumbnail switch kept in UserDefaults is shared by every back end that does not override it.
 * Writes return a ToolRun, either from the tool actually run or built by finishedWith with exit
 * code 0 or 1, so callers test success one way.
 */
#include "ScreenshotSettings.h"

#include "UserDefaults.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

namespace brisolt {

namespace {

// Schema and key are shared by the get and set commands, so both always address the same setting.
const QString kGnomeSchema = QStringLiteral("org.gnome.gnome-screenshot");
const QString kGnomeKey = QStringLiteral("auto-save-directory");

// Reports work done in-process as a finished run; this file passes 0 for success and 1 for
// failure.
ToolRun finishedWith(int exitCode)
{
    ToolRun run;
    run.status = ToolRun::Status::Finished;
    run.exitCode = exitCode;
    return run;
}

// Tools print UTF-8; anything else counts as the empty text.
QString decodeOutput(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // trimmed drops the newline tools end their output with: "/tmp/shots\n" becomes "/tmp/shots".
    return decoder.hasError() ? QString() : text.trimmed();
}

// Desktop tools store either a path or a file URL; we hand out paths.
QString pathFromStored(const QString &stored)
{
    if (stored.startsWith(QLatin1String("file:"))) {
        const QUrl url(stored);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return stored;
}

// An empty stored value counts as unset, so location() reports none instead of an empty path.
std::optional<QString> nonEmpty(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool desktopIs(const QString &currentDesktop, QLatin1String name)
{
    // XDG_CURRENT_DESKTOP may list several names separated by colons; "ubuntu:GNOME" matches
    // GNOME, compared without case.
    const auto parts = currentDesktop.split(u':', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// A tool counts as installed when ToolRunner::find returns a non-empty path for it.
bool installed(const char *tool)
{
    return !ToolRunner::find(QString::fromLatin1(tool)).isEmpty();
}

} // namespace

// --- base -------------------------------------------------------------------

ScreenshotSettings::ScreenshotSettings(UserDefaults &defaults)
    : m_defaults(defaults)
{
}

std::optional<bool> ScreenshotSettings::showsThumbnail()
{
    // A missing value or one of another type reads as unset.
    const QJsonValue value = m_defaults.value(QString::fromLatin1(kShowThumbnailKey));
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

ToolRun ScreenshotSettings::setShowsThumbnail(bool show)
{
    return writeDefault(kShowThumbnailKey, show);
}

ToolRun ScreenshotSettings::writeDefault(const char *key, const QJsonValue &value)
{
    const QString name = QString::fromLatin1(key);
    // Whether the key existed and its old value are captured before the write, so a failed flush
    // can be undone.
    const bool had = m_defaults.contains(name);
    const QJsonValue previous = m_defaults.value(name);
    m_defaults.setValue(name, value);
    // The tool's own setter says at once whether the value was kept.
    m_defaults.flush();
    if (m_defaults.lastWriteSucceeded())
        return finishedWith(0);
    // The rollback restores or removes the key so the defaults in memory match what is kept, then
    // reports exit code 1.
    if (had)
        m_defaults.setValue(name, previous);
    else
        m_defaults.remove(name);
    return finishedWith(1);
}

ScreenshotSettings::Kind ScreenshotSettings::detect(const QString &currentDesktop)
{
    // A back end also needs its settings helper, or it could neither read nor write the folder.
    const bool gnome = installed("gnome-screenshot") && installed("gsettings");
    const bool spectacle = installed("spectacle") && SpectacleSettings::toolsInstalled();
    const bool flameshot = installed("flameshot");

    // A KDE session prefers Spectacle; anywhere else gnome-screenshot wins when installed. So a
    // KDE session with both tools gets Spectacle, and a GNOME one gets gnome-screenshot.
    if (spectacle && desktopIs(currentDesktop, QLatin1String("KDE")))
        return Kind::Spectacle;
    if (gnome)
        return Kind::GnomeScreenshot;
    if (spectacle)
        return Kind::Spectacle;
    if (flameshot)
        return Kind::Flameshot;
    return Kind::Null;
}

ScreenshotSettings::Kind ScreenshotSettings::detect()
{
    // The environment is read afresh at each call.
    return detect(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

std::unique_ptr<ScreenshotSettings> ScreenshotSettings::create(Kind kind, UserDefaults &defaults, int timeoutMs)
{
    switch (kind) {
    case Kind::GnomeScreenshot: return std::make_unique<GnomeScreenshotSettings>(defaults, timeoutMs);
    case Kind::Spectacle: return std::make_unique<SpectacleSettings>(defaults, timeoutMs);
    // Flameshot and Null run no tool, so they take no timeout.
    case Kind::Flameshot: return std::make_unique<FlameshotSettings>(defaults);
    case Kind::Null: break;
    }
    // Kind::Null and any value outside the switch get the back end that keeps the location only in
    // our defaults.
    return std::make_unique<NullScreenshotSettings>(defaults);
}

// --- gnome-screenshot ---------------------------------------------------------

GnomeScreenshotSettings::GnomeScreenshotSettings(UserDefaults &defaults, int timeoutMs, ShellVersion shellVersion)
    : ScreenshotSettings(defaults)
    , m_timeoutMs(timeoutMs)
    , m_shellVersion(std::move(shellVersion))
{
    // Without an injected query, the real session is asked; XDG_CURRENT_DESKTOP is read when the
    // query first runs, not at construction.
    if (!m_shellVersion)
        m_shellVersion = [timeoutMs] { return runningShellVersion(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), timeoutMs); };
}

bool GnomeScreenshotSettings::pointsDesktopTool() const
{
    // The answer is cached in a mutable optional on the first call. No known Shell counts as
    // pointing, as does any version below 42: 41 gives true, 42 gives false.
    if (!m_pointsDesktopTool) {
        const std::optional<int> shell = m_shellVersion();
        m_pointsDesktopTool = !shell || *shell < kFirstShellWithOwnTool;
    }
    return *m_pointsDesktopTool;
}

std::optional<int> GnomeScreenshotSettings::parseShellVersion(const QString &text)
{
    // An optional "GNOME Shell" prefix, a major of one to four digits, then an optional dotted
    // rest. "GNOME Shell 42.9" gives 42, "43.beta" gives 43, "version 42" gives none.
    static const QRegularExpression pattern(QStringLiteral(R"(^(?:GNOME Shell\s+)?(\d{1,4})(?:\.[0-9A-Za-z.]*)?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

std::optional<int> GnomeScreenshotSettings::runningShellVersion(const QString &currentDesktop, int timeoutMs)
{
    // Elsewhere an installed Shell is not the one that owns the screenshot key.
    if (!desktopIs(currentDesktop, QLatin1String("GNOME")))
        return std::nullopt;
    const QString shell = QStringLiteral("org.gnome.Shell");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The bus is tried only when connected and the Shell's service is registered; the
    // Properties.Get call blocks for at most timeoutMs.
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(shell)) {
        QDBusMessage get = QDBusMessage::createMethodCall(shell, QStringLiteral("/org/gnome/Shell"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << shell << QStringLiteral("ShellVersion");
        const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // The reply's first argument is a QDBusVariant wrapping the version string, unwrapped
            // twice.
            const QString version = reply.arguments().first().value<QDBusVariant>().variant().toString();
            // A reply that cannot be parsed falls through to the command-line query.
            if (const auto major = parseShellVersion(version))
                return major;
        }
    }
    // A failed run or unparsable output leaves the version unknown.
    const ToolRun run =
        ToolRunner::run(QStringLiteral("gnome-shell"), {QStringLiteral("--version")}, timeoutMs, ToolRunner::Output::Capture);
    if (!run.succeeded())
        return std::nullopt;
    return parseShellVersion(decodeOutput(run.standardOutput));
}

std::optional<QString> GnomeScreenshotSettings::location()
{
    // gsettings prints GVariant text, such as '/tmp/shots' with its quotes, so the quotes and
    // escapes are undone before any file URL is turned into a path.
    const ToolRun run = ToolRunner::run(QStringLiteral("gsettings"), {QStringLiteral("get"), kGnomeSchema, kGnomeKey}, m_timeoutMs,
                                        ToolRunner::Output::Capture);
    if (!run.succeeded())
        return std::nullopt;
    const std::optional<QString> stored = parseVariantString(decodeOutput(run.standardOutput));
    if (!stored)
        return std::nullopt;
    return nonEmpty(pathFromStored(*stored));
}

ToolRun GnomeScreenshotSettings::setLocation(const QString &path)
{
    // gsettings parses its value as GVariant text; quoting it ourselves keeps
    // every path (quotes, spaces, backslashes) a single, literal string.
    return ToolRunner::run(QStringLiteral("gsettings"), {QStringLiteral("set"), kGnomeSchema, kGnomeKey, quoteVariantString(path)},
                           m_timeoutMs);
}

QString GnomeScreenshotSettings::quoteVariantString(const QString &text)
{
    // Two extra characters reserved for the quotes; escapes grow the string past that.
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'\'';
    for (const QChar c : text) {
        switch (c.unicode()) {
        // Backslash and quote are escaped first so the text cannot end the string: it's becomes
        // 'it\'s'.
        case u'\\': quoted += QStringLiteral("\\\\"); break;
        case u'\'': quoted += QStringLiteral("\\'"); break;
        case u'\n': quoted += QStringLiteral("\\n"); break;
        case u'\t': quoted += QStringLiteral("\\t"); break;
        case u'\r': quoted += QStringLiteral("\\r"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    quoted += u'\'';
    return quoted;
}

std::optional<QString> GnomeScreenshotSettings::parseVariantString(const QString &text)
{
    // The text must hold at least its two quotes, and both ends must be the same quote character,
    // single or double.
    if (text.size() < 2)
        return std::nullopt;
    const QChar quote = text.front();
    if ((quote != u'\'' && quote != u'"') || text.back() != quote)
        return std::nullopt;

    QString value;
    // end is the index of the closing quote, so the loop only reads characters inside it.
    const qsizetype end = text.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        const QChar c = text.at(i);
        if (c != u'\\') {
            value += c;
            continue;
        }
        // A backslash just before the closing quote escapes nothing and rejects the text.
        if (++i >= end)
            return std::nullopt;
        const QChar e = text.at(i);
        auto hex = [&](int digits) -> bool {
            if (i + digits >= end)
                return false;
            char32_t code = 0;
            for (int k = 1; k <= digits; ++k) {
                const int d = hexDigit(text.at(i + k));
                if (d < 0)
                    return false;
                code = code * 16 + char32_t(d);
            }
            value += QString::fromUcs4(&code, 1);
            // Skips the digits; the loop's ++i then moves past the last one.
            i += digits;
            return true;
        };
        switch (e.unicode()) {
        case u'n': value += u'\n'; break;
        case u't': value += u'\t'; break;
        case u'r': value += u'\r'; break;
        case u'a': value += u'\a'; break;
        case u'b': value += u'\b'; break;
        case u'f': value += u'\f'; break;
        case u'v': value += u'\v'; break;
        case u'u':
            if (!hex(4))
                return std::nullopt;
            break;
        case u'U':
            if (!hex(8))
                return std::nullopt;
            break;
        // Any other escaped character is taken literally, so \\, \' and \" give \, ' and ".
        default: value += e; break;
        }
    }
    return value;
}

// --- Spectacle ----------------------------------------------------------------

SpectacleSettings::SpectacleSettings(UserDefaults &defaults, int timeoutMs)
    : ScreenshotSettings(defaults)
    , m_timeoutMs(timeoutMs)
{
}

std::optional<SpectacleSettings::Tools> SpectacleSettings::tools()
{
    // Spectacle moved its save folder when Plasma moved to KDE Frameworks 6;
    // the installed KConfig tools tell which generation this is.
    if (installed("kwriteconfig6") && installed("kreadconfig6"))
        return Tools{QStringLiteral("kreadconfig6"), QStringLiteral("kwriteconfig6"), QStringLiteral("ImageSave"),
                     QStringLiteral("imageSaveLocation")};
    // The generation 5 tools are used only when the generation 6 pair is not fully installed; each
    // generation needs both its reader and its writer.
    if (installed("kwriteconfig5") && installed("kreadconfig5"))
        return Tools{QStringLiteral("kreadconfig5"), QStringLiteral("kwriteconfig5"), QStringLiteral("Save"),
                     QStringLiteral("defaultSaveLocation")};
    return std::nullopt;
}

bool SpectacleSettings::toolsInstalled()
{
    return tools().has_value();
}

std::optional<QString> SpectacleSettings::location()
{
    const auto t = tools();
    if (!t)
        return std::nullopt;
    const ToolRun run = ToolRunner::run(
        t->read,
        {QStringLiteral("--file"), QStringLiteral("spectaclerc"), QStringLiteral("--group"), t->group, QStringLiteral("--key"), t->key},
        m_timeoutMs, ToolRunner::Output::Capture);
    // kreadconfig prints the stored value, usually a file URL, which pathFromStored turns into a
    // path.
    if (!run.succeeded())
        return std::nullopt;
    return nonEmpty(pathFromStored(decodeOutput(run.standardOutput)));
}

ToolRun SpectacleSettings::setLocation(const QString &path)
{
    const auto t = tools();
    // Nothing is run; the returned ToolRun carries only the error text.
    if (!t) {
        ToolRun missing;
        missing.errorString = QStringLiteral("kwriteconfig is not installed");
        return missing;
    }
    // A file URL never starts with "-", so the value cannot pass for an option.
    return ToolRunner::run(t->write,
                           {QStringLiteral("--file"), QStringLiteral("spectaclerc"), QStringLiteral("--group"), t->group,
                            QStringLiteral("--key"), t->key, QUrl::fromLocalFile(path).toString()},
                           m_timeoutMs);
}

// --- Flameshot ----------------------------------------------------------------

FlameshotSettings::FlameshotSettings(UserDefaults &defaults)
    : ScreenshotSettings(defaults)
{
}

QString FlameshotSettings::configPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/flameshot/flameshot.ini");
}

std::optional<QString> FlameshotSettings::location()
{
    QSettings config(configPath(), QSettings::IniFormat);
    // An unreadable file or format error reads as unset; savePath is a top-level key, which
    // Flameshot reads as its General section.
    if (config.status() != QSettings::NoError)
        return std::nullopt;
    return nonEmpty(config.value(QStringLiteral("savePath")).toString().trimmed());
}

ToolRun FlameshotSettings::setLocation(const QString &path)
{
    QSettings config(configPath(), QSettings::IniFormat);
    // When the file cannot be read, nothing is written and exit code 1 is reported.
    if (config.status() != QSettings::NoError)
        return finishedWith(1);
    config.setValue(QStringLiteral("savePath"), path);
    // sync writes at once, so the status checked next covers the write itself.
    config.sync();
    return finishedWith(config.status() == QSettings::NoError ? 0 : 1);
}

// --- our own defaults ---------------------------------------------------------

NullScreenshotSettings::NullScreenshotSettings(UserDefaults &defaults)
    : ScreenshotSettings(defaults)
{
}

std::optional<QString> NullScreenshotSettings::location()
{
    // Only our defaults hold the location here, under kLocationKey.
    return m_defaults.string(QString::fromLatin1(kLocationKey));
}

ToolRun NullScreenshotSettings::setLocation(const QString &path)
{
    return writeDefault(kLocationKey, path);
}

// --- test double --------------------------------------------------------------

FakeScreenshotSettings::FakeScreenshotSettings(UserDefaults &defaults)
    : ScreenshotSettings(defaults)
{
}

ToolRun FakeScreenshotSettings::setLocation(const QString &path)
{
    // Each call counts as a write, whether it succeeds or not.
    ++writes;
    // The value is kept only when nextWrite succeeded, the way a failed write leaves the old
    // value; each call returns that same nextWrite.
    if (nextWrite.succeeded())
        storedLocation = path;
    return nextWrite;
}

ToolRun FakeScreenshotSettings::setShowsThumbnail(bool show)
{
    ++writes;
    if (nextWrite.succeeded())
        storedShowsThumbnail = show;
    return nextWrite;
}

} // namespace brisolt
