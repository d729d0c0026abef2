import QtQml.Models
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Brisolt.App
import Brisolt.Backend
import Brisolt.Design
import Brisolt.Onboarding
import Brisolt.Settings
import Brisolt.Shell
import Brisolt.Window

// The library window: the first-run flow until it is finished, then the library,
// switching in place.
ApplicationWindow {
    id: window
    required property AppController controller
    // Set when the library file cannot be used: the window then says so and nothing else.
    property LibraryUnavailableModel libraryUnavailable: null

    // Smaller on a screen that has less room; the content declares its minimum.
    WindowSizing {
        preferredSize: Qt.size(1100, 720)
        minimumSize: Qt.size(content.item && content.item.minimumContentWidth ? content.item.minimumContentWidth : 760,
                             content.item && content.item.minimumContentHeight ? content.item.minimumContentHeight : 480)
    }
    visible: true
    title: content.item && content.item.windowTitle ? content.item.windowTitle : "Brisolt"
    palette.window: ColorScheme.dark ? "#17171a" : "#f6f5f2"
    palette.windowText: ColorScheme.dark ? "#f6f5f2" : "#17171a"
    color: palette.window

    onVisibleChanged: if (visible) controller.libraryWindowShown(window)
    Component.onCompleted: if (visible) controller.libraryWindowShown(window)

    Shortcut {
        sequence: StandardKey.Preferences
        enabled: !window.libraryUnavailable
        onActivated: window.controller.openSettings()
    }
    Shortcut {
        sequence: "Ctrl+,"
        enabled: !window.libraryUnavailable
        onActivated: window.controller.openSettings()
    }
    // From every window of the program: the settings, the detail sheet, the
    // tray panel. The key the tray panel names, also where the platform's
    // scheme has no quit key.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.controller.quit()
    }
    // The capture commands of the tray panel, which some desktops never show.
    Instantiator {
        model: window.controller.trayPanel.captureRows
        delegate: Shortcut {
            required property var modelData
            sequence: modelData.shortcut
            onActivated: window.controller.trayPanel.capture(modelData.mode)
        }
    }

    Loader {
        id: content
        anchors.fill: parent
        sourceComponent: window.libraryUnavailable ? unavailable : PreferencesService.hasCompletedOnboarding ? library : onboarding
    }

    // The credits sheets sit over whichever of the two is showing.
    CreditsSheetsHost {}

    Component {
        id: unavailable
        LibraryUnavailableView {
            model: window.libraryUnavailable
            controller: window.controller
        }
    }

    Component {
        id: onboarding
        OnboardingFlow {}
    }

    Component {
        id: library
        ContentView {
            settingsPage: SettingsView {}
            captureCommands: window.controller.trayPanel
        }
    }
}
