import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

// Shared body of the four first-run button styles: label, padding, shape,
// border, shadow, the press scale on its spring and the pointing hand.
T.AbstractButton {
    id: control

    property color labelColor: Theme.textPrimary
    property color fillColor: Theme.glass2
    property color borderColor: "transparent"
    property real borderWidth: 0
    property real cornerRadius: height / 2
    property color shadowColor: "transparent"
    property real shadowRadius: 0
    property real shadowOffsetY: 0
    property int labelPixelSize: 14

    font.pixelSize: labelPixelSize
    font.weight: Font.DemiBold
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    scale: down ? 0.98 : 1
    Behavior on scale {
        NumberAnimation { duration: Theme.pressSpring.duration; easing: Theme.pressSpring.easing }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        SoftShadow {
            anchors.fill: parent
            radius: control.cornerRadius
            color: control.shadowColor
            blur: control.shadowRadius
            offsetY: control.shadowOffsetY
        }
        Rectangle {
            anchors.fill: parent
            radius: control.cornerRadius
            color: control.fillColor
            border.color: control.borderColor
            border.width: control.borderWidth
        }
    }
}
