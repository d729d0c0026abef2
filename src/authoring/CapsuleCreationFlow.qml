import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Brisolt.Authoring
import Brisolt.Design

// The new-capsule picker sheet: categories, then one category's starter
// templates, each stage with a card that hands over to the composer. It draws
// its model and passes taps on; the host decides what a pick does.
Rectangle {
    id: root
    objectName: "capsuleCreationFlow"
    property CapsuleCreationFlowModel flow

    width: 620
    height: 580
    color: Theme.surface

    component CircleButton: AbstractButton {
        id: circle
        property string symbol
        property int symbolSize: 11
        width: 22
        height: 22
        hoverEnabled: true
        background: Rectangle {
            radius: width / 2
            color: Theme.surfaceElevated
        }
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                name: circle.symbol
                size: circle.symbolSize
                color: Theme.textSecondary
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 10

            CircleButton {
                objectName: "backButton"
                visible: root.flow && root.flow.showsBack
                symbol: "chevron.left"
                symbolSize: 12
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Back to categories")
                ToolTip.delay: 500
                onClicked: root.flow.back()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "pickerTitle"
                    Layout.fillWidth: true
                    text: root.flow ? root.flow.title : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.brand20
                    color: Theme.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: root.flow ? root.flow.subtitle : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.ui12
                    color: Theme.textTertiary
                }
            }
            CircleButton {
                objectName: "closeButton"
                symbol: "xmark"
                onClicked: root.flow.close()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        // The stage; a new stage starts at its top.
        Flickable {
            id: stage
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: grid.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            Connections {
                target: root.flow
                function onStageChanged() { stage.contentY = 0 }
            }

            GridLayout {
                id: grid
                x: 20
                y: 20
                width: stage.width - 40
                columns: 2
                columnSpacing: 12
                rowSpacing: 12

                Repeater {
                    model: root.flow ? root.flow.cards : []
                    delegate: Card {}
                }
            }
        }
    }

    component Card: AbstractButton {
        id: card
        required property int index
        required property var modelData
        readonly property int kind: modelData.kind
        readonly property bool isCustom: kind === CapsuleCreationFlowModel.CustomEntryCard
        readonly property bool isHovering: hovered

        objectName: "card_" + (modelData.key !== "" ? modelData.key : "custom")
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.fillHeight: true
        Layout.minimumHeight: kind === CapsuleCreationFlowModel.CategoryCard ? 140 : 150
        implicitHeight: Math.max(Layout.minimumHeight, label.implicitHeight + 28)
        hoverEnabled: true
        onClicked: root.flow.tapCard(index)

        HoverHandler { cursorShape: Qt.PointingHandCursor }

        background: Item {
            Rectangle {
                anchors.fill: parent
                visible: !card.isCustom
                radius: 10
                color: Qt.rgba(Theme.surfaceElevated.r, Theme.surfaceElevated.g, Theme.surfaceElevated.b,
                               card.isHovering ? 1 : 0.5)
                border.width: 0.5
                border.color: card.isHovering ? Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.5) : Theme.border
                Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
                Behavior on border.color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
            }
            Rectangle {
                anchors.fill: parent
                visible: card.isCustom
                radius: 10
                color: card.isHovering ? Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.08) : "transparent"
                Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
            }
            // Dashed 5 on, 4 off, drawn inside the edge.
            Shape {
                anchors.fill: parent
                visible: card.isCustom
                ShapePath {
                    strokeWidth: 1
                    strokeStyle: ShapePath.DashLine
                    dashPattern: [5, 4]
                    fillColor: "transparent"
                    strokeColor: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, card.isHovering ? 0.6 : 0.35)
                    startX: 10.5; startY: 0.5
                    PathLine { x: card.width - 10.5; y: 0.5 }
                    PathArc { x: card.width - 0.5; y: 10.5; radiusX: 10; radiusY: 10 }
                    PathLine { x: card.width - 0.5; y: card.height - 10.5 }
                    PathArc { x: card.width - 10.5; y: card.height - 0.5; radiusX: 10; radiusY: 10 }
                    PathLine { x: 10.5; y: card.height - 0.5 }
                    PathArc { x: 0.5; y: card.height - 10.5; radiusX: 10; radiusY: 10 }
                    PathLine { x: 0.5; y: 10.5 }
                    PathArc { x: 10.5; y: 0.5; radiusX: 10; radiusY: 10 }
                }
            }
        }

        contentItem: Item {
            ColumnLayout {
                id: label
                x: 14
                y: 14
                width: card.width - 28
                spacing: 10

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Rectangle {
                        readonly property int side: card.kind === CapsuleCreationFlowModel.CategoryCard ? 36 : 32
                        implicitWidth: side
                        implicitHeight: side
                        radius: card.kind === CapsuleCreationFlowModel.CategoryCard ? 8 : 6
                        color: card.isCustom ? Theme.brandGlassStrong : Theme.brandGlass
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: card.modelData.systemImage
                            size: card.kind === CapsuleCreationFlowModel.CategoryCard ? 18 : 16
                            color: Theme.brand
                        }
                    }
                    Item { Layout.fillWidth: true }
                    SymbolIcon {
                        visible: card.kind !== CapsuleCreationFlowModel.TemplateCard
                        name: card.isCustom ? "wand.and.stars" : "chevron.right"
                        size: 11
                        color: card.isCustom ? Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.7)
                                             : (card.isHovering ? Theme.textPrimary : Theme.textTertiary)
                        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        Layout.fillWidth: true
                        text: card.modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.brand16
                        color: Theme.textPrimary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: card.modelData.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.ui11
                        color: Theme.textSecondary
                    }
                }
                Text {
                    objectName: "cardFooter"
                    Layout.fillWidth: true
                    visible: card.modelData.footer !== ""
                    text: card.modelData.footer
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: card.kind === CapsuleCreationFlowModel.CategoryCard ? Theme.ui9b.pixelSize : Theme.ui10.pixelSize
                    font.weight: card.kind === CapsuleCreationFlowModel.CategoryCard ? Font.DemiBold : Font.Normal
                    font.letterSpacing: card.kind === CapsuleCreationFlowModel.CategoryCard ? 0.5 : 0
                    color: Theme.textTertiary
                }
            }
        }
    }
}
