#pragma once

#include "app/PreferencesService.h"
#include "platform/UserDefaults.h"
#include "telemetry/AnalyticsEvent.h"

#include "EventNames.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>

namespace brisolt::test {

// Preferences over a defaults file in a temporary home, and the analytics
// events a tab sends.
struct SettingsFixture {
    TestEnvironment env;
    QString defaultsPath = env.configDir() + QStringLiteral("/brisolt/defaults.json");
    UserDefaults defaults{defaultsPath};
    PreferencesService prefs{defaults, PreferencesHooks{}};
    QList<AnalyticsEvent> events;

    std::function<void(const AnalyticsEvent &)> tracker()
    {
        return [this](const AnalyticsEvent &e) { events.append(e); };
    }
    QStringList eventNames() const { return test::eventNames(events); }
    QJsonObject properties(qsizetype i) const { return events.at(i).properties().value_or(QJsonObject()); }

    // The defaults file as written to disk.
    QJsonObject storedDefaults()
    {
        defaults.flush();
        QFile file(defaultsPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

} // namespace brisolt::test
