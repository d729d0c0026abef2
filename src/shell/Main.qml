import QtQuick
import QtQuick.Window
import Brisolt.Shell

// The program's three scenes: the library window, the settings window and the
// tray panel. Only the library window shows at start.
QtObject {
    id: root
    required property AppController controller
    required property TrayIcon tray
    property LibraryUnavailableModel libraryUnavailable: null

    property Window library: RootView {
        controller: root.controller
        libraryUnavailable: root.libraryUnavailable
    }

    property Window settings: SettingsWindow {
        controller: root.controller
    }

    property Window panel: TrayPanel {
        controller: root.controller
        tray: root.tray
    }

    property Connections requests: Connections {
        target: root.controller
        function onSettingsRequested() {
            root.settings.openOnGeneralTab()
        }
        function onLibraryRequested() {
            root.library.show()
            root.library.raise()
            root.library.requestActivate()
        }
        function onTrayPanelRequested() {
            root.panel.toggle()
        }
    }
}
