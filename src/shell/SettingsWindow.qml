import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Brisolt.App
import Brisolt.Shell

ApplicationWindow {
    id: window
    required property AppController controller

    function openOnGeneralTab() {
        view.initialTab = 0
        view.selectInitialTab()
        show()
        raise()
        requestActivate()
    }

    width: 720
    height: 520
    minimumWidth: 560
    minimumHeight: 400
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
