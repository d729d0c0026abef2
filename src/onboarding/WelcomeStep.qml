import QtQuick
import Brisolt.Design
import Brisolt.Onboarding

// First step: the brand mark, a greeting, and one button that moves on.
Column {
    id: root
    signal continued()

    readonly property alias model: step
    WelcomeStepModel { id: step }

    spacing: 0

    BrandMark {
        anchors.horizontalCenter: parent.horizontalCenter
        size: 64
    }
    Item { width: 1; height: 16 }
    Text {
        width: root.width
        text: "Welcome to Brisolt!"
        textFormat: Text.PlainText
        font.family: Theme.brandFamily
        font.pixelSize: 40
        font.weight: Font.DemiBold
        font.letterSpacing: -0.3
        color: Theme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    Item { width: 1; height: 8 }
    SecondaryBodyText {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Capture, organise, and access your visual references without the admin."
    }
    Item { width: 1; height: 36 }
    SignInButtonStyle {
        objectName: "signInButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: step.signInLabel
        onClicked: root.continued()
    }

    Component.onCompleted: step.playWelcomeSound()
}
