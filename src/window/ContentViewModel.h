#pragma once

#include "library/SidebarSelection.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace brisolt {

class LibraryActions;
class LibraryTelemetry;
class PreferencesService;
class SidebarCoordinator;

// The library window's content: which detail shows (grid or settings page),
// the window title for the selection, the tab the settings page opens on, the
// search scope, and "library.opened" each time the content comes on screen.
class ContentViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString navigationTitleText READ navigationTitleText NOTIFY titleChanged)
    Q_PROPERTY(bool showsSettings READ showsSettings NOTIFY selectionChanged)
    Q_PROPERTY(brisolt::SidebarSelection selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(int settingsTab READ settingsTab NOTIFY settingsTabChanged)
    Q_PROPERTY(int searchScope READ searchScope WRITE setSearchScope NOTIFY searchScopeChanged)
    Q_PROPERTY(QString librarySelectionKind READ librarySelectionKind NOTIFY selectionChanged)

public:
    // The settings page's tabs, in order.
    enum SettingsTab { General, Integrations, Capsules, Folders, Prompts, Advanced };
    Q_ENUM(SettingsTab)

    explicit ContentViewModel(QObject *parent = nullptr);
    ContentViewModel(PreferencesService &prefs, SidebarCoordinator &coordinator, LibraryActions &actions, LibraryTelemetry &telemetry,
                     QObject *parent = nullptr);

    QString navigationTitleText() const;
    bool showsSettings() const;
    SidebarSelection selection() const;
    int settingsTab() const { return m_settingsTab; }
    int searchScope() const { return int(m_searchScope); }
    void setSearchScope(int scope);
    QString librarySelectionKind() const;

    Q_INVOKABLE void openSettings(int tab);
    Q_INVOKABLE void trackLibraryOpened();
    // The watched-folder button: restart watching on the chosen folder.
    Q_INVOKABLE void pickFolder(const QUrl &folder);

Q_SIGNALS:
    void titleChanged();
    void selectionChanged();
    void settingsTabChanged();
    void searchScopeChanged();

private:
    PreferencesService &m_prefs;
    SidebarCoordinator &m_coordinator;
    LibraryActions &m_actions;
    LibraryTelemetry &m_telemetry;
    int m_settingsTab = General;
    SearchScope m_searchScope = SearchScope::Section;
};

// The toolbar's appearance menu: follows the preference, whoever changes it,
// and reports each real change while it is on screen.
class AppearanceMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int appearance READ appearance WRITE setAppearance NOTIFY modeChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY modeChanged)
    Q_PROPERTY(QString help READ help NOTIFY modeChanged)

public:
    explicit AppearanceMenuModel(QObject *parent = nullptr);
    AppearanceMenuModel(PreferencesService &prefs, LibraryTelemetry &telemetry, QObject *parent = nullptr);

    int appearance() const;
    void setAppearance(int mode);
    QString symbol() const;
    QString help() const;
    Q_INVOKABLE static QString title(int mode);
    Q_INVOKABLE static QString symbolFor(int mode);

    void appearanceChanged(int from, int to);

Q_SIGNALS:
    void modeChanged();

private:
    PreferencesService &m_prefs;
    LibraryTelemetry &m_telemetry;
    int m_last;
};

} // namespace brisolt
