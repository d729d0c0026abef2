/*
 * Exposes the library window's content state and the toolbar's appearance menu to QML.
 * ContentViewModel keeps no selection of its own: it reads the sidebar coordinator's selection and
 * passes the coordinator's change signal on as both a selection change and a title change. It also
 * retitles when capsules or folders change in the preferences. Only the settings tab and the
 * search scope are its own state. AppearanceMenuModel mirrors the appearance preference and
 * remembers the last value it saw, so that each change can be reported with its value before and
 * after.
 */
#include "window/ContentViewModel.h"

#include "app/PreferencesService.h"
#include "library/LibraryActions.h"
#include "library/LibraryTelemetry.h"
#include "library/LibraryViewModel.h"
#include "window/SidebarCoordinator.h"

#include <QCoreApplication>

namespace brisolt {

namespace {
// Every title below is looked up in the "ContentView" translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("ContentView", text);
}
} // namespace

// Wires the shared instances into the second constructor, which takes them explicitly.
ContentViewModel::ContentViewModel(QObject *parent)
    : ContentViewModel(PreferencesService::shared(), SidebarCoordinator::shared(), LibraryActions::shared(), LibraryTelemetry::shared(),
                       parent)
{
}

ContentViewModel::ContentViewModel(PreferencesService &prefs, SidebarCoordinator &coordinator, LibraryActions &actions,
                                   LibraryTelemetry &telemetry, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_coordinator(coordinator)
    , m_actions(actions)
    , m_telemetry(telemetry)
{
    // One coordinator signal feeds two notifiers. showsSettings, selection and
    // librarySelectionKind notify on selectionChanged, and the title also depends on the
    // selection.
    connect(&m_coordinator, &SidebarCoordinator::selectionChanged, this, [this] {
        Q_EMIT selectionChanged();
        Q_EMIT titleChanged();
    });
    // A rename of the selected capsule or folder retitles the window at once.
    connect(&m_prefs, &PreferencesService::capsulesChanged, this, &ContentViewModel::titleChanged);
    connect(&m_prefs, &PreferencesService::foldersChanged, this, &ContentViewModel::titleChanged);
}

SidebarSelection ContentViewModel::selection() const
{
    return m_coordinator.selection();
}

bool ContentViewModel::showsSettings() const
{
    return m_coordinator.selection().kind() == SidebarSelection::Kind::Settings;
}

QString ContentViewModel::navigationTitleText() const
{
    using Kind = SidebarSelection::Kind;
    const SidebarSelection s = m_coordinator.selection();
    switch (s.kind()) {
    case Kind::All: return tr("All Screenshots");
    case Kind::Inbox: return tr("Needs screening");
    case Kind::Settings: return tr("Settings");
    // Capsule and folder selections, and any other kind, take their name from selectionName, which
    // looks it up in the preferences.
    default: return selectionName(s, m_prefs);
    }
}

void ContentViewModel::setSearchScope(int scope)
{
    // Any number other than the All scope's value becomes Section, so a stray value from QML still
    // leaves a valid scope.
    const SearchScope next = scope == int(SearchScope::All) ? SearchScope::All : SearchScope::Section;
    if (next == m_searchScope)
        return;
    m_searchScope = next;
    Q_EMIT searchScopeChanged();
}

QString ContentViewModel::librarySelectionKind() const
{
    return m_coordinator.selection().analyticsKind();
}

void ContentViewModel::openSettings(int tab)
{
    // The tab is stored and announced before the selection moves, so the settings page already has
    // its tab when it comes on screen.
    if (tab != m_settingsTab) {
        m_settingsTab = tab;
        Q_EMIT settingsTabChanged();
    }
    // If settings is already selected, the coordinator emits nothing, but a tab change above has
    // still been signalled.
    m_coordinator.setSelection(SidebarSelection::settings());
}

void ContentViewModel::trackLibraryOpened()
{
    // Reports the selection as it is at this call; nothing here stops repeated reports for the
    // same selection.
    m_telemetry.libraryOpened(m_coordinator.selection());
}

void ContentViewModel::pickFolder(const QUrl &folder)
{
    // An empty URL, such as a cancelled picker, leaves the current watching untouched.
    if (folder.isEmpty())
        return;
    // Watching stops before the preference changes and starts after it, so it resumes on the new
    // folder.
    m_actions.stopWatching();
    m_prefs.setWatchedFolder(folder);
    m_actions.startWatching();
}

// Appearance menu

AppearanceMenuModel::AppearanceMenuModel(QObject *parent)
    : AppearanceMenuModel(PreferencesService::shared(), LibraryTelemetry::shared(), parent)
{
}

AppearanceMenuModel::AppearanceMenuModel(PreferencesService &prefs, LibraryTelemetry &telemetry, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_telemetry(telemetry)
    , m_last(int(prefs.appearance()))
{
    connect(&m_prefs, &PreferencesService::appearanceChanged, this, [this] {
        const int now = appearance();
        // std::exchange stores the new mode in m_last and returns the old one, which gives the
        // from/to pair for the report.
        const int before = std::exchange(m_last, now);
        // Runs for every preference change, whoever made it. A change with equal before and after
        // values is dropped inside appearanceChanged.
        appearanceChanged(before, now);
        Q_EMIT modeChanged();
    });
}

int AppearanceMenuModel::appearance() const
{
    return int(m_prefs.appearance());
}

void AppearanceMenuModel::setAppearance(int mode)
{
    // Only the three modes 0 to 2 are accepted; any other value is ignored and emits nothing.
    if (mode < 0 || mode > 2)
        return;
    m_prefs.setAppearance(PreferencesService::Appearance(mode));
}

QString AppearanceMenuModel::title(int mode)
{
    // A number outside the enum matches no case, falls through the switch and gives an empty
    // title.
    switch (PreferencesService::Appearance(mode)) {
    case PreferencesService::Appearance::System: return QCoreApplication::translate("AppearanceMenu", "System");
    case PreferencesService::Appearance::Light: return QCoreApplication::translate("AppearanceMenu", "Light");
    case PreferencesService::Appearance::Dark: return QCoreApplication::translate("AppearanceMenu", "Dark");
    }
    return {};
}

QString AppearanceMenuModel::symbolFor(int mode)
{
    switch (PreferencesService::Appearance(mode)) {
    case PreferencesService::Appearance::System: return QStringLiteral("circle.lefthalf.filled");
    case PreferencesService::Appearance::Light: return QStringLiteral("sun.max");
    case PreferencesService::Appearance::Dark: return QStringLiteral("moon");
    }
    return {};
}

QString AppearanceMenuModel::symbol() const
{
    return symbolFor(appearance());
}

QString AppearanceMenuModel::help() const
{
    // The prefix and the mode title are translated separately and then joined.
    return QCoreApplication::translate("AppearanceMenu", "Appearance: ") + title(appearance());
}

void AppearanceMenuModel::appearanceChanged(int from, int to)
{
    // Prevents a report when the signal fired without the mode actually differing.
    if (from == to)
        return;
    m_telemetry.appearanceSwitchedViaToolbar(PreferencesService::Appearance(from), PreferencesService::Appearance(to));
}

} // namespace brisolt
