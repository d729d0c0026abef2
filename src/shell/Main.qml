import QtQuick
import QtQuick.Controls
import Brisolt.App

ApplicationWindow {
    id: window
    width: 1100
    height: 720
    minimumWidth: 760
    minimumHeight: 480
    visible: true
    title: "Brisolt"
    color: PreferencesService.appearance === PreferencesService.Light ? "#f6f5f2" : "#17171a"

    Label {
        anchors.centerIn: parent
        text: PreferencesService.hasCompletedOnboarding ? "Library" : "Welcome to Brisolt"
        color: PreferencesService.appearance === PreferencesService.Light ? "#17171a" : "#f6f5f2"
        font.pixelSize: 28
    }
}
