import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design
import Brisolt.Backend

// The sheet that says what credits are for and sells the one top-up: its own
// dark card, the same in light and dark. Its model starts the checkout and
// says when the sheet is done.
Item {
    id: root
    required property TopUpExplainerModel explainer

    readonly property color cardBackground: Qt.rgba(0.063, 0.063, 0.063, 1)
    readonly property color cardOuterBorder: Qt.rgba(1, 1, 1, 0.12)
    readonly property color footerBackground: Qt.rgba(1, 1, 1, 0.12)
    readonly property color footerBorder: Qt.rgba(1, 1, 1, 0.24)
    readonly property color iconTileBackground: Qt.rgba(1, 1, 1, 0.12)
    readonly property real cardCornerRadius: 24

    // Its natural size; a host that has less room (a small window) gives it
    // less height, and the list of what credits are for scrolls.
    implicitWidth: 540
    implicitHeight: card.naturalHeight + 40
    width: implicitWidth
    height: implicitHeight
    focus: true

    Keys.onReturnPressed: root.explainer.beginTopUp()
    Keys.onEnterPressed: root.explainer.beginTopUp()
    Keys.onEscapePressed: root.explainer.dismiss()

    component FeatureRow: RowLayout {
        id: row
        property string icon
        property string title
        property string detail
        property color tileBackground
        spacing: 16
        Layout.fillWidth: true
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 52
            implicitHeight: 52
            radius: 8
            color: row.tileBackground
            SymbolIcon {
                anchors.centerIn: parent
                name: row.icon
                size: 22
                color: Qt.rgba(1, 1, 1, 0.85)
            }
        }
        ColumnLayout {
            spacing: 4
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 4
            Layout.fillWidth: true
            Text {
                text: row.title
                textFormat: Text.PlainText
                font.family: Theme.brandFamily
                font.pixelSize: 16
                font.weight: Font.Bold
                color: "white"
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            Text {
                // Our own fixed text: only its bold markers are read as markup.
                text: row.detail
                textFormat: Text.MarkdownText
                font.family: Theme.brandFamily
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.7)
                lineHeightMode: Text.FixedHeight
                lineHeight: 16 * 1.25 + 2
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
    }

    Item {
        id: card
        x: 20
        y: 20
        width: 500
        // Title, list and footer at their own heights; the card is that tall
        // unless the sheet is given less, when the list gives way.
        readonly property real naturalHeight: 40 + heading.implicitHeight + 40 + features.implicitHeight + 40
                                              + footer.implicitHeight + 48
        // The list's clip reaches this far into the gap above the footer: the
        // last line's descenders hang below its fixed line height.
        readonly property real listSlack: 8
        height: Math.min(naturalHeight, root.height - 40)
        // The footer's fill takes in its padding.
        readonly property real footerTop: footer.y - 24

        // The card, with the footer's fill rounded only at the bottom.
        Rectangle {
            anchors.fill: parent
            radius: root.cardCornerRadius
            color: root.cardBackground
        }
        Rectangle {
            x: 0
            y: card.footerTop
            width: parent.width
            height: parent.height - card.footerTop - root.cardCornerRadius
            color: root.footerBackground
        }
        Item {
            x: 0
            y: parent.height - root.cardCornerRadius
            width: parent.width
            height: root.cardCornerRadius
            clip: true
            Rectangle {
                y: -root.cardCornerRadius
                width: parent.width
                height: root.cardCornerRadius * 2
                radius: root.cardCornerRadius
                color: root.footerBackground
            }
        }
        Rectangle {
            x: 0
            y: card.footerTop
            width: parent.width
            height: 1
            color: root.footerBorder
        }
        Rectangle {
            anchors.fill: parent
            radius: root.cardCornerRadius
            color: "transparent"
            border.width: 1
            border.color: root.cardOuterBorder
        }

        ColumnLayout {
            id: heading
            x: 40
            y: 40
            width: parent.width - 80
            spacing: 8
            Text {
                text: qsTr("Top up your account")
                textFormat: Text.PlainText
                font.family: Theme.brandFamily
                font.pixelSize: 32
                font.weight: Font.Medium
                color: "white"
            }
            Text {
                text: qsTr("Keep your shots organised without the admin.")
                textFormat: Text.PlainText
                font.family: Theme.brandFamily
                font.pixelSize: 20
                color: "white"
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }

        // The list runs the card's width, so its scroll bar sits in the
        // card's margin rather than over the text.
        Flickable {
            id: list
            objectName: "explainerList"
            y: heading.y + heading.height + 40
            width: parent.width - 8
            height: Math.max(0, card.footerTop - 40 + card.listSlack - y)
            contentWidth: width
            contentHeight: features.implicitHeight + card.listSlack
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {
                id: listBar
                policy: ScrollBar.AlwaysOn
                // Drawn only while the list is cut short.
                contentItem: Rectangle { visible: listBar.size < 1.0; implicitWidth: 6; radius: 3; color: Qt.rgba(1, 1, 1, 0.4) }
            }

            ColumnLayout {
                id: features
                x: 40
                width: card.width - 80
                spacing: 32
                FeatureRow {
                    tileBackground: root.iconTileBackground
                    icon: "sparkles"
                    title: qsTr("Capsule Credits")
                    detail: qsTr("A credit is spent when you route a screenshot to a **Capsule**. AI keeps things tidy for you.")
                }
                FeatureRow {
                    tileBackground: root.iconTileBackground
                    icon: "photo.stack"
                    title: qsTr("£10 = 1,000 shots organised")
                    detail: qsTr("Most people get months out of a single top-up. We never auto-renew — top up whenever you choose to.")
                }
                FeatureRow {
                    tileBackground: root.iconTileBackground
                    icon: "lock.shield"
                    title: qsTr("Everything else stays free")
                    detail: qsTr("Folders, screenshot workflow, menu bar access, and manual organisation all stay free.")
                }
            }
        }

        ColumnLayout {
            id: footer
            x: 24
            y: card.height - height - 24
            width: parent.width - 48
            spacing: 20

            RowLayout {
                spacing: 0
                Layout.fillWidth: true
                RowLayout {
                    spacing: 8
                    Item {
                        implicitWidth: 24
                        implicitHeight: 24
                        SymbolIcon { anchors.centerIn: parent; name: "sparkles"; size: 20; color: "white" }
                    }
                    Text {
                        text: qsTr("1,000 Credits")
                        textFormat: Text.PlainText
                        font.family: Theme.brandFamily
                        font.pixelSize: 24
                        font.weight: Font.Medium
                        color: "white"
                    }
                }
                Item { Layout.fillWidth: true }
                RowLayout {
                    spacing: 6
                    Text {
                        text: qsTr("£10")
                        textFormat: Text.PlainText
                        font.family: Theme.brandFamily
                        font.pixelSize: 18
                        font.weight: Font.Medium
                        color: "white"
                    }
                    Text {
                        text: qsTr("Incl. VAT")
                        textFormat: Text.PlainText
                        font.family: Theme.brandFamily
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: Qt.rgba(1, 1, 1, 0.5)
                    }
                }
            }

            AbstractButton {
                id: primary
                objectName: "explainerTopUp"
                Layout.fillWidth: true
                implicitHeight: 51
                enabled: !root.explainer.isStartingCheckout
                focusPolicy: Qt.NoFocus
                onClicked: root.explainer.beginTopUp()

                background: Item {
                    SoftShadow {
                        anchors.fill: parent
                        radius: 8
                        color: Qt.rgba(1, 0.8, 0, 0.3)
                        blur: 14
                        offsetX: 0
                        offsetY: 6
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        gradient: Gradient {
                            GradientStop { position: 0; color: Qt.rgba(0.913, 0.866, 0.427, 1) }
                            GradientStop { position: 0.6; color: Qt.rgba(0.957, 0.808, 0.196, 1) }
                            GradientStop { position: 1; color: Qt.rgba(0.749, 0.6, 0.02, 1) }
                        }
                    }
                }
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        // A small spinner, drawn here so it looks the same under every style.
                        Item {
                            id: spinner
                            objectName: "explainerSpinner"
                            visible: root.explainer.isStartingCheckout
                            width: 14
                            height: 14
                            anchors.verticalCenter: parent.verticalCenter
                            Repeater {
                                model: 8
                                Rectangle {
                                    required property int index
                                    x: 7 + 5 * Math.cos(index * Math.PI / 4) - 1.25
                                    y: 7 + 5 * Math.sin(index * Math.PI / 4) - 1.25
                                    width: 2.5
                                    height: 2.5
                                    radius: 1.25
                                    color: "black"
                                    opacity: 0.65 * (index + 1) / 8
                                }
                            }
                            RotationAnimator on rotation {
                                running: spinner.visible
                                from: 0
                                to: 360
                                duration: 900
                                loops: Animation.Infinite
                            }
                        }
                        Text {
                            objectName: "explainerTopUpLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.explainer.primaryButtonTitle
                            textFormat: Text.PlainText
                            font.family: Theme.brandFamily
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: Qt.rgba(0, 0, 0, 0.85)
                        }
                    }
                }
            }

            AbstractButton {
                objectName: "explainerNotNow"
                Layout.alignment: Qt.AlignHCenter
                focusPolicy: Qt.NoFocus
                implicitWidth: notNow.implicitWidth
                implicitHeight: notNow.implicitHeight
                onClicked: root.explainer.dismiss()
                contentItem: Text {
                    id: notNow
                    text: qsTr("Not now")
                    textFormat: Text.PlainText
                    font.family: Theme.brandFamily
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Qt.rgba(1, 1, 1, 0.55)
                }
                background: Item {}
            }
        }
    }
}
