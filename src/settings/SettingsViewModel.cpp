/*
 * Tracks which settings tab is shown and reports tab visits through an optional callback, and
 * looks up tab titles and symbol names by index. appear() first puts the tab back to General
 * without a report, reports the requested tab, then passes it to select(). select() ignores
 * invalid or unchanged tabs and hands real changes to change(), the only place that stores the
 * tab, emits tabChanged and reports. The save error is read live from the preferences, and their
 * change signal is forwarded.
 */
#include "SettingsViewModel.h"

#include "app/PreferencesService.h"
#include "telemetry/Analytics.h"

namespace brisolt {

namespace {

bool isTab(int tab)
{
    // Valid tabs are 0 to count-1, that is 0..5, so count must stay in step with the Value enum.
    return tab >= 0 && tab < SettingsTab::count;
}

} // namespace

SettingsTabKind SettingsTab::kind(Value tab)
{
    switch (tab) {
    case General: return SettingsTabKind::General;
    case Integrations: return SettingsTabKind::Integrations;
    case Capsules: return SettingsTabKind::Capsules;
    case Folders: return SettingsTabKind::Folders;
    case Prompts: return SettingsTabKind::Prompts;
    case Advanced: return SettingsTabKind::Advanced;
    }
    // Reached only for a value outside the enum, which is then reported as General.
    return SettingsTabKind::General;
}

SettingsViewModel::SettingsViewModel(QObject *parent)
    : SettingsViewModel(&Analytics::track, parent)
{
}

SettingsViewModel::SettingsViewModel(TrackEvent track, QObject *parent)
    : SettingsViewModel(std::move(track), PreferencesService::shared(), parent)
{
}

SettingsViewModel::SettingsViewModel(TrackEvent track, PreferencesService &prefs, QObject *parent)
    : QObject(parent)
    , m_track(std::move(track))
    , m_prefs(prefs)
{
    connect(&m_prefs, &PreferencesService::saveErrorChanged, this, &SettingsViewModel::saveErrorChanged);
}

QString SettingsViewModel::saveError() const
{
    return m_prefs.saveError();
}

QString SettingsViewModel::settingsFilePath() const
{
    return m_prefs.defaultsFilePath();
}

QString SettingsViewModel::titleOf(int tab)
{
    switch (tab) {
    case SettingsTab::General: return QStringLiteral("General");
    case SettingsTab::Integrations: return QStringLiteral("Integrations");
    case SettingsTab::Capsules: return QStringLiteral("Capsules");
    case SettingsTab::Folders: return QStringLiteral("Folders");
    case SettingsTab::Prompts: return QStringLiteral("Prompts");
    case SettingsTab::Advanced: return QStringLiteral("Advanced");
    }
    // Any other index gives an empty title, so QML can pass numbers without checking them first.
    return {};
}

QString SettingsViewModel::symbolOf(int tab)
{
    switch (tab) {
    case SettingsTab::General: return QStringLiteral("gearshape");
    case SettingsTab::Integrations: return QStringLiteral("sparkles");
    case SettingsTab::Capsules: return QStringLiteral("tray.full");
    case SettingsTab::Folders: return QStringLiteral("folder");
    case SettingsTab::Prompts: return QStringLiteral("text.alignleft");
    case SettingsTab::Advanced: return QStringLiteral("slider.horizontal.3");
    }
    return {};
}

void SettingsViewModel::appear(int initialTab)
{
    // An invalid initialTab, such as 9, is treated as General.
    if (!isTab(initialTab))
        initialTab = SettingsTab::General;
    // A page coming on screen starts at General without a report of its own.
    if (m_tab != SettingsTab::General) {
        m_tab = SettingsTab::General;
        Q_EMIT tabChanged();
    }
    // Example: appear(Prompts) from a page already on General reports Prompts here and again in
    // change(). appear(General) reports once, because select() then finds the tab unchanged.
    if (m_track)
        m_track(AnalyticsEvent::settingsOpened(SettingsTab::kind(SettingsTab::Value(initialTab))));
    // Moving there is a change of tab like any other, reported as such.
    select(initialTab);
}

void SettingsViewModel::select(int tab)
{
    if (!isTab(tab) || tab == m_tab)
        return;
    change(tab);
}

void SettingsViewModel::change(int tab)
{
    m_tab = tab;
    Q_EMIT tabChanged();
    // A null callback skips the report, but the tab still changes.
    if (m_track)
        m_track(AnalyticsEvent::settingsOpened(SettingsTab::kind(SettingsTab::Value(tab))));
}

} // namespace brisolt
