#pragma once

#include <QLoggingCategory>
#include <QString>

namespace brisolt::Log {

// One category per area, all under "org.brisolt.Brisolt", so the whole program
// can be filtered at once (QT_LOGGING_RULES="org.brisolt.Brisolt.*=true").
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
// unless the rule "org.brisolt.Brisolt.private.debug=true" is on.
QString priv(const QString &value);
bool privateLoggingEnabled();

void info(const QLoggingCategory &category, const QString &message);
void error(const QLoggingCategory &category, const QString &message);
void debug(const QLoggingCategory &category, const QString &message);

// Routes Qt's messages to standard error as "category: level: message",
// which the desktop session's journal collects.
void installMessageHandler();

} // namespace brisolt::Log
