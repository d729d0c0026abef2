#include "Log.h"

#include <cstdio>

namespace brisolt::Log {

#define BRISOLT_CATEGORY(fn, name)                                                          \
    const QLoggingCategory &fn()                                                            \
    {                                                                                       \
        static const QLoggingCategory category("org.brisolt.Brisolt." name, QtInfoMsg);     \
        return category;                                                                    \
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

static const QLoggingCategory &privateCategory()
{
    // Off unless a logging rule switches its debug level on.
    static const QLoggingCategory category("org.brisolt.Brisolt.private", QtInfoMsg);
    return category;
}

bool privateLoggingEnabled()
{
    return privateCategory().isDebugEnabled();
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
    const QByteArray line = QByteArray(context.category ? context.category : "default") + ": " + level + ": "
        + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    if (type == QtFatalMsg)
        std::abort();
}

void installMessageHandler()
{
    qInstallMessageHandler(handler);
}

} // namespace brisolt::Log
