#include "Log.h"

#include <QFile>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace brisolt::Log {

#define BRISOLT_CATEGORY(fn, name) \
    const QLoggingCategory &fn() \
    { \
        static const QLoggingCategory category("org.brisolt.Brisolt." name, QtInfoMsg); \
        return category; \
    }

BRISOLT_CATEGORY(pipeline, "pipeline")
BRISOLT_CATEGORY(backend, "backend")
BRISOLT_CATEGORY(auth, "auth")
BRISOLT_CATEGORY(hud, "hud")
BRISOLT_CATEGORY(watcher, "watcher")
BRISOLT_CATEGORY(library, "library")
BRISOLT_CATEGORY(ocr, "ocr")
BRISOLT_CATEGORY(semantic, "semantic")
BRISOLT_CATEGORY(cloud, "cloud")
BRISOLT_CATEGORY(composer, "composer")
BRISOLT_CATEGORY(balance, "balance")
BRISOLT_CATEGORY(prefs, "prefs")
BRISOLT_CATEGORY(settings, "settings")
BRISOLT_CATEGORY(startup, "startup")

#undef BRISOLT_CATEGORY

static const char kPrivateName[] = "org.brisolt.Brisolt.private";

static const QLoggingCategory &privateCategory()
{
    // Off unless a logging rule switches its debug level on.
    static const QLoggingCategory category(kPrivateName, QtInfoMsg);
    return category;
}

// Names that every wildcard rule covering the private switch also covers, but
// that no rule names by itself: when one of them is on as well, a broad rule
// turned the switch on. Qt matches "name*" at the start and "*name" at the
// first occurrence, so one probe starts with the switch's name, one ends with it.
static bool broadRuleCoversTheSwitch()
{
    static const QLoggingCategory startsWith("org.brisolt.Brisolt.private.probe", QtInfoMsg);
    static const QLoggingCategory endsWith("probe.org.brisolt.Brisolt.private", QtInfoMsg);
    return startsWith.isDebugEnabled() || endsWith.isDebugEnabled();
}

// Whether the rules given from outside (the environment and the qtlogging.ini
// files Qt reads) name the switch itself, last, with "true".
static bool outsideRulesNameTheSwitch()
{
    QStringList lines;
    const QString fromEnvironment = qEnvironmentVariable("QT_LOGGING_RULES");
    lines << fromEnvironment.split(QLatin1Char(';'));
    QStringList files{QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/qtlogging.ini")};
    files << QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, QStringLiteral("QtProject/qtlogging.ini"));
    if (const QString conf = qEnvironmentVariable("QT_LOGGING_CONF"); !conf.isEmpty())
        files << conf;
    for (const QString &path : std::as_const(files)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            lines << QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    return rulesNameThePrivateSwitch(lines);
}

bool rulesNameThePrivateSwitch(const QStringList &lines)
{
    const QString name = QString::fromLatin1(kPrivateName);
    std::optional<bool> named;
    for (const QString &line : std::as_const(lines)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (key == name || key == name + QStringLiteral(".debug"))
            named = line.mid(equals + 1).trimmed().toLower() == u"true";
    }
    return named.value_or(false);
}

bool privateLoggingEnabled()
{
    // Broad rules ("org.brisolt.Brisolt.*=true", "*.debug=true") are for
    // seeing more of the program, not its users' file names: only a rule
    // naming the switch itself shows private values.
    if (!privateCategory().isDebugEnabled())
        return false;
    if (!broadRuleCoversTheSwitch())
        return true;
    static const bool named = outsideRulesNameTheSwitch();
    return named;
}

QString priv(const QString &value)
{
    return privateLoggingEnabled() ? value : QStringLiteral("<private>");
}

void info(const QLoggingCategory &category, const QString &message)
{
    if (category.isInfoEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).info().noquote() << message;
}

void warning(const QLoggingCategory &category, const QString &message)
{
    if (category.isWarningEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).warning().noquote() << message;
}

void error(const QLoggingCategory &category, const QString &message)
{
    if (category.isCriticalEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).critical().noquote() << message;
}

void debug(const QLoggingCategory &category, const QString &message)
{
    if (category.isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug().noquote() << message;
}

static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *level = "info";
    switch (type) {
    case QtDebugMsg: level = "debug"; break;
    case QtInfoMsg: level = "info"; break;
    case QtWarningMsg: level = "warning"; break;
    case QtCriticalMsg: level = "error"; break;
    case QtFatalMsg: level = "fatal"; break;
    }
    const QByteArray line = QByteArray(context.category ? context.category : "default") + ": " + level + ": " + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    if (type == QtFatalMsg)
        std::abort();
}

void installMessageHandler()
{
    qInstallMessageHandler(handler);
}

} // namespace brisolt::Log
