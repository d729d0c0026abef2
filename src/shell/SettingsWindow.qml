import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Brisolt.App
import Brisolt.Design
import Brisolt.Settings
import Brisolt.Shell

// The settings window: a fresh settings page each time it comes on screen,
// opened on General; closing the window lets the page go.
ApplicationWindow {
    id: window
    required property AppController controller

    function openOnGeneralTab() {
        show()
        raise()
        requestActivate()
    }

    WindowSizing {
        preferredSize: Qt.size(760, 640)
        minimumSize: Qt.size(660, 580)
    }
    visible: false
    title: "Settings"
    palette.window: ColorScheme.dark ? "#1d1d21" : "#fbfaf8"
    palette.windowText: ColorScheme.dark ? "#f6f5f2" : "#17171a"
    color: palette.window

    Loader {
        anchors.fill: parent
        active: window.visible
        sourceComponent: SettingsView {}
        onLoaded: {
            item.initialTab = SettingsTab.General
            item.selectInitialTab()
        }
    }
}
