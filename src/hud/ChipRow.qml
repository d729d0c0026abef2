import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Hud

// One tappable row of the card: a capsule, or "Skip" with its countdown.
AbstractButton {
    id: row
    property string symbol
    property string label
    property color iconTint: Theme.textSecondary
    property string trailingText
    property bool isRouting: false
    property bool isAnyRouting: false

    enabled: !(isAnyRouting && !isRouting)
    opacity: enabled ? 1 : 0.4
    hoverEnabled: true
    padding: 4
    implicitHeight: contentRow.implicitHeight + topPadding + bottomPadding
    implicitWidth: contentRow.implicitWidth + leftPadding + rightPadding

    // Hover follows the pointer whether or not the row is usable.
    HoverHandler { id: hover }

    background: Item {}
    contentItem: Item {
        implicitHeight: contentRow.implicitHeight
        Row {
            id: contentRow
            spacing: 8
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            Item {
                width: 14; height: 14
                anchors.verticalCenter: parent.verticalCenter
                SymbolIcon { anchors.centerIn: parent; name: row.symbol; size: 12; width: 12; height: 12; color: row.iconTint }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row.label
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.textPrimary
                elide: Text.ElideRight
                width: Math.min(implicitWidth, row.availableWidth - 14 - 8 - 8 - 4 - trailing.width)
            }
        }
        Item {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(busy.visible ? busy.width : 0, countdown.visible ? countdown.implicitWidth : 0, arrow.visible ? arrow.width : 0)
            height: 14
            // A small indeterminate spinner: an open ring turning.
            Canvas {
                id: busy
                objectName: "routeProgress"
                visible: row.isRouting
                width: 14; height: 14
                anchors.centerIn: parent
                property color tint: Theme.brand
                onTintChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 2
                    ctx.lineCap = "round"
                    ctx.strokeStyle = tint
                    ctx.beginPath()
                    ctx.arc(7, 7, 5.5, 0, Math.PI * 1.5)
                    ctx.stroke()
                }
                RotationAnimator on rotation {
                    running: busy.visible
                    from: 0; to: 360
                    duration: 800
                    loops: Animation.Infinite
                }
            }
            RollingText {
                id: countdown
                visible: !row.isRouting && row.trailingText.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: row.trailingText
                pixelSize: 10
                color: Theme.textTertiary
            }
            SymbolIcon {
                id: arrow
                visible: !row.isRouting && row.trailingText.length === 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.right"
                size: 10; width: 10; height: 10
                color: hover.hovered ? Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.85) : Theme.textTertiary
                Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }
            }
        }
    }
}
