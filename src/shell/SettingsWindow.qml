import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Brisolt.App
import Brisolt.Settings
import Brisolt.Shell

// The settings window: the settings page, opened on General each time it comes
// on screen.
ApplicationWindow {
    id: window
    required property AppController controller

    function openOnGeneralTab() {
        // Already on screen: only brought forward, as a window would be.
        if (!visible) {
            view.initialTab = SettingsTab.General
            view.selectInitialTab()
        }
        show()
        raise()
        requestActivate()
    }

    width: 760
    height: 640
    minimumWidth: view.minimumWidth
    minimumHeight: view.minimumHeight
    visible: false
    title: "Settings"
    palette.window: ColorScheme.dark ? "#1d1d21" : "#fbfaf8"
    palette.windowText: ColorScheme.dark ? "#f6f5f2" : "#17171a"
    color: palette.window

    SettingsView {
        id: view
        anchors.fill: parent
    }
}
