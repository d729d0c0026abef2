#pragma once

#include "telemetry/AnalyticsEvent.h"

#include <QObject>
#include <QQmlEngine>

namespace brisolt {

class PreferencesService;

// The settings page's tabs, in the order they show.
namespace SettingsTab {
Q_NAMESPACE
QML_ELEMENT
enum Value { General, Integrations, Capsules, Folders, Prompts, Advanced };
Q_ENUM_NS(Value)
inline constexpr int count = 6;
SettingsTabKind kind(Value tab);
} // namespace SettingsTab

// Which tab the settings page shows and what it reports about it. Each time
// the page comes on screen it starts over from General, as a fresh page would,
// then moves to the tab it was asked for; every real change of tab is reported
// as "settings.opened", a click on the tab already shown is not.
//   QML: SettingsViewModel { id: model }  …  model.appear(initialTab); model.select(i)
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QString tabTitle READ tabTitle NOTIFY tabChanged)
    // Why the settings could not be written; empty while they can.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    Q_PROPERTY(QString settingsFilePath READ settingsFilePath CONSTANT)

public:
    explicit SettingsViewModel(QObject *parent = nullptr);
    explicit SettingsViewModel(TrackEvent track, QObject *parent = nullptr);
    SettingsViewModel(TrackEvent track, PreferencesService &prefs, QObject *parent = nullptr);

    int tab() const { return m_tab; }
    QString tabTitle() const { return titleOf(m_tab); }
    QString saveError() const;
    QString settingsFilePath() const;

    static QString titleOf(int tab);
    static QString symbolOf(int tab);
    Q_INVOKABLE QString title(int tab) const { return titleOf(tab); }
    Q_INVOKABLE QString symbol(int tab) const { return symbolOf(tab); }

    // The page came on screen asked to show `initialTab`.
    Q_INVOKABLE void appear(int initialTab);
    // The user picked a tab.
    Q_INVOKABLE void select(int tab);

Q_SIGNALS:
    void tabChanged();
    void saveErrorChanged();

private:
    void change(int tab);

    TrackEvent m_track;
    PreferencesService &m_prefs;
    int m_tab = SettingsTab::General;
};

} // namespace brisolt
