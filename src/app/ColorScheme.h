#pragma once

#include <QObject>
#include <QQmlEngine>

namespace brisolt {

class PreferencesService;
class SystemColorScheme;

// The colour scheme every window uses: the appearance preference, with
// "system" following the desktop's light or dark setting as it changes.
class ColorScheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    ColorScheme(PreferencesService &prefs, SystemColorScheme &system, QObject *parent = nullptr);
    static ColorScheme &shared();
    static ColorScheme *create(QQmlEngine *, QJSEngine *);

    bool dark() const { return m_dark; }

    // The first-run flow is dark whatever the appearance: while any hold is
    // taken, every window draws dark; the last release gives back the setting.
    void holdDark();
    void releaseDark();

Q_SIGNALS:
    void darkChanged();

private:
    void update();

    PreferencesService &m_prefs;
    SystemColorScheme &m_system;
    bool m_dark = true;
    int m_darkHolds = 0;
};

} // namespace brisolt
