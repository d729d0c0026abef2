pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Brisolt.Design
import Brisolt.Shell
import Brisolt.Window

// The tray's popup: a small frameless window near the tray icon (or the
// pointer, where the icon's place is unknown) that closes when it loses focus.
Window {
    id: panel
    required property AppController controller
    required property TrayIcon tray

    function toggle() {
        if (visible) {
            close()
            return
        }
        panel.controller.trayPanel.active = true
        place()
        show()
        raise()
        requestActivate()
    }

    // The content settles its height after the library is read, so the panel
    // is placed again whenever its size changes.
    function place() {
        const pos = tray.panelPosition(Qt.size(width, height))
        x = pos.x
        y = pos.y
    }

    width: content.implicitWidth
    height: content.implicitHeight
    visible: false
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: Theme.surface
    onActiveChanged: if (!active && visible) close()
    onVisibleChanged: panel.controller.trayPanel.active = visible
    onHeightChanged: if (visible) place()

    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: panel.close()
    }

    TrayPanelContent {
        id: content
        objectName: "trayPanelContent"
        anchors.fill: parent
        model: panel.controller.trayPanel
    }
    Connections {
        target: panel.controller.trayPanel
        function onDismissRequested() { panel.close() }
    }
}
