#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace brisolt::Log {

// One category per area, all under "org.brisolt.Brisolt", so the whole program
// can be filtered at once (QT_LOGGING_RULES="org.brisolt.Brisolt.*.debug=true").
const QLoggingCategory &pipeline();
const QLoggingCategory &backend();
const QLoggingCategory &auth();
const QLoggingCategory &hud();
const QLoggingCategory &watcher();
const QLoggingCategory &library();
const QLoggingCategory &ocr();
const QLoggingCategory &semantic();
const QLoggingCategory &cloud();
const QLoggingCategory &composer();
const QLoggingCategory &balance();
const QLoggingCategory &prefs();
const QLoggingCategory &settings();
const QLoggingCategory &startup();

// What the user wrote or the content produced (file names, capsule names,
// model output, response bodies) goes through priv(): it reads "<private>"
// unless a rule names the switch itself, "org.brisolt.Brisolt.private.debug=true"
// (e.g. QT_LOGGING_RULES="org.brisolt.Brisolt.*.debug=true;org.brisolt.Brisolt.private.debug=true").
// Wildcard rules alone never show private values.
QString priv(const QString &value);
bool privateLoggingEnabled();
// Whether these rule lines ("key=value") name the private switch itself, last, as true.
bool rulesNameThePrivateSwitch(const QStringList &lines);

void info(const QLoggingCategory &category, const QString &message);
void warning(const QLoggingCategory &category, const QString &message);
void error(const QLoggingCategory &category, const QString &message);
void debug(const QLoggingCategory &category, const QString &message);

// Routes Qt's messages to standard error as "category: level: message",
// which the desktop session's journal collects.
void installMessageHandler();

} // namespace brisolt::Log
