import QtQuick
import Brisolt.Design
import Brisolt.Onboarding

// Last step: waits for a first screenshot, then celebrates. Every button finishes.
Column {
    id: root
    signal finished()
    spacing: 28

    readonly property alias model: tryIt
    TryItStepModel { id: tryIt }

    Item {
        width: root.width
        height: tryIt.celebrating ? celebrating.implicitHeight : waiting.implicitHeight

        Column {
            id: waiting
            objectName: "waitingContent"
            visible: !tryIt.celebrating
            width: parent.width
            spacing: 22

            StepHeader {
                width: parent.width
                title: "Try your first screenshot"
                subtitle: "Snap the panel below \u2014 Brisolt will catch it and pop the routing HUD so you can send it to a Capsule."
            }
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 380
                height: 240
                SoftShadow {
                    anchors.fill: parent
                    radius: 14
                    color: Qt.rgba(0, 0, 0, 0.3)
                    blur: 8
                    offsetY: 4
                }
                RoundedImage {
                    anchors.fill: parent
                    source: Theme.image("ExampleScreenshot")
                    fill: RoundedImage.Crop
                    radius: 14
                    strokeColor: Theme.strokeSubtle
                    strokeWidth: 1
                }
            }
            // The desktop's key where it saves into the watched folder, else
            // the program's own capture command, which does.
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                Repeater {
                    model: tryIt.keySavesToFolder ? tryIt.captureKeys : []
                    KeyCap { required property string modelData; glyph: modelData }
                }
                OnboardingGhostButtonStyle {
                    objectName: "captureSelectionButton"
                    visible: !tryIt.keySavesToFolder
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Capture selection"
                    onClicked: tryIt.captureSelection()
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 4
                    text: "then drag a box around it"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
        }

        Column {
            id: celebrating
            objectName: "celebratingContent"
            visible: tryIt.celebrating
            width: parent.width
            spacing: 22

            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "sparkles"
                size: 56
                color: Theme.brand
            }
            StepHeader {
                width: parent.width
                title: "Just like that"
                subtitle: "Your shot's in. Open the library and route it to a capsule when you're ready."
            }
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        OnboardingSecondaryButtonStyle {
            objectName: "figureItOutButton"
            text: "I'll figure it out"
            // Keeps its place in the row while hidden.
            opacity: tryIt.celebrating ? 0 : 1
            enabled: !tryIt.celebrating
            Behavior on opacity { NumberAnimation { duration: Theme.brandSpringFast.duration; easing: Theme.brandSpringFast.easing } }
            onClicked: root.finished()
        }
        OnboardingPrimaryButtonStyle {
            objectName: "finishButton"
            text: tryIt.primaryTitle
            isDisabled: false
            onClicked: root.finished()
        }
    }

    Component.onCompleted: tryIt.snapshotBaseline()
}
