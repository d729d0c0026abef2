import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Brisolt.App
import Brisolt.Shell

// The tray's popup: a small frameless window near the tray icon that closes
// when it loses focus.
Window {
    id: panel
    required property AppController controller
    required property TrayIcon tray

    function toggle() {
        if (visible) {
            close()
            return
        }
        const pos = tray.panelPosition(Qt.size(width, height))
        x = pos.x
        y = pos.y
        show()
        raise()
        requestActivate()
    }

    width: 320
    height: 360
    visible: false
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: ColorScheme.dark ? "#1d1d21" : "#fbfaf8"
    onActiveChanged: if (!active && visible) close()

    MenuBarContent {
        anchors.fill: parent
        controller: panel.controller
        onDismiss: panel.close()
    }
}
