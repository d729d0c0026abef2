pragma ComponentBehavior: Bound

import QtQuick
import Brisolt.Design
import Brisolt.Onboarding

// Second step: the three roads a screenshot can take, one example card each.
Column {
    id: root
    signal continued()
    spacing: 32

    StepHeader {
        width: root.width
        title: "Three Paths for Your Screenshots"
        subtitle: "You determine the path. Brisolt handles the rest."
    }

    Column {
        width: root.width
        spacing: 32
        Repeater {
            model: [
                { image: "ExampleCapsule", symbol: "sparkles", eyebrow: "Capsules", title: "Route to 'Website Inspo'", tag: "",
                  caption: "For collections you build up. AI categorises, to a taxonomy for easy shots.",
                  examples: "Website sections, product UI, branding, etc." },
                { image: "ExamplePersonal", symbol: "folder", eyebrow: "Folders", title: "Route to 'Personal'", tag: "",
                  caption: "For one-off keeps you might need later. Stays private, never leaves your computer.",
                  examples: "Receipts, contracts, screenshots to send, etc." },
                { image: "ExampleTemp", symbol: "clock", eyebrow: "Un-Routed Shots", title: "Auto-deletes after X days", tag: "(Optional)",
                  caption: "For shots you don't need later. Quick-send and forget. Cleared after your preference time.",
                  examples: "Code errors, single-use references, etc." }
            ]
            delegate: Row {
                id: card
                required property var modelData
                width: root.width
                spacing: 32

                Item {
                    width: 140
                    height: 105
                    anchors.verticalCenter: parent.verticalCenter
                    SoftShadow {
                        anchors.fill: parent
                        radius: 14
                        color: Qt.rgba(0, 0, 0, 0.3)
                        blur: 8
                        offsetY: 4
                    }
                    RoundedImage {
                        anchors.fill: parent
                        source: Theme.image(card.modelData.image)
                        fill: RoundedImage.Stretch
                        radius: 14
                    }
                }
                Column {
                    width: card.width - 140 - card.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    EyebrowLabel {
                        symbolName: card.modelData.symbol
                        text: card.modelData.eyebrow
                    }
                    Row {
                        spacing: 4
                        Text {
                            id: cardTitle
                            text: card.modelData.title
                            textFormat: Text.PlainText
                            font.family: Theme.brandFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            font.letterSpacing: -0.1
                            color: Theme.textPrimary
                        }
                        Text {
                            visible: card.modelData.tag !== ""
                            anchors.baseline: cardTitle.baseline
                            text: card.modelData.tag
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.textTertiary
                        }
                    }
                    Text {
                        width: parent.width
                        text: card.modelData.caption
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.textSecondary
                        wrapMode: Text.WordWrap
                        lineHeightMode: Text.FixedHeight
                        lineHeight: fontMetrics.height + 2
                        FontMetrics { id: fontMetrics; font.pixelSize: 13 }
                    }
                    Text {
                        width: parent.width
                        text: card.modelData.examples
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.italic: true
                        color: Theme.textTertiary
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }

    OnboardingPrimaryButtonStyle {
        objectName: "gotItButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Got it, Next"
        isDisabled: false
        onClicked: root.continued()
    }
}
