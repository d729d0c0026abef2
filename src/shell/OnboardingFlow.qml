import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.App

// Stand-in for the first-run flow until it is built: finishing it marks
// onboarding as completed, which switches the window to the library.
Item {
    objectName: "onboardingFlow"
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Welcome to Brisolt"
            font.pixelSize: 28
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Continue"
            onClicked: PreferencesService.hasCompletedOnboarding = true
        }
    }
}
