/*
 * Decides whether windows draw dark: update() weighs the dark holds, then the appearance
 * preference, then the desktop's setting, and emits darkChanged only when the answer flips. A
 * change of either source and each hold or release reruns it.
 */
#include "ColorScheme.h"

#include "PreferencesService.h"
#include "platform/SystemColorScheme.h"

namespace brisolt {

ColorScheme::ColorScheme(PreferencesService &prefs, SystemColorScheme &system, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_system(system)
{
    connect(&prefs, &PreferencesService::appearanceChanged, this, &ColorScheme::update);
    connect(&system, &SystemColorScheme::prefersDarkChanged, this, &ColorScheme::update);
    update();
}

ColorScheme &ColorScheme::shared()
{
    // Made on the first call and never deleted, so C++ callers and QML share one object.
    static ColorScheme *instance = new ColorScheme(PreferencesService::shared(), SystemColorScheme::shared());
    return *instance;
}

ColorScheme *ColorScheme::create(QQmlEngine *, QJSEngine *)
{
    ColorScheme *c = &shared();
    // The QML engine must not delete the shared instance when it goes.
    QJSEngine::setObjectOwnership(c, QJSEngine::CppOwnership);
    return c;
}

void ColorScheme::holdDark()
{
    ++m_darkHolds;
    update();
}

void ColorScheme::releaseDark()
{
    // An unmatched release is ignored, so the count never drops below zero.
    if (m_darkHolds == 0)
        return;
    --m_darkHolds;
    update();
}

void ColorScheme::update()
{
    bool dark = true;
    if (m_darkHolds == 0)
        switch (m_prefs.appearance()) {
        case PreferencesService::Appearance::System: dark = m_system.prefersDark(); break;
        case PreferencesService::Appearance::Light: dark = false; break;
        case PreferencesService::Appearance::Dark: dark = true; break;
        }
    // m_dark starts true, so a first update that also yields dark emits nothing.
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
}

} // namespace brisolt
