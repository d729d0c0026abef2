import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

T.CheckBox {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 4
    spacing: 8
    font: Theme.ui13

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 4
        color: control.checkState !== Qt.Unchecked ? Theme.brand : Theme.surface
        border.width: control.checkState !== Qt.Unchecked ? 1 : 1.5
        border.color: control.checkState !== Qt.Unchecked ? Theme.controlOnEdge
                    : control.visualFocus ? Theme.brand : Theme.controlTrackOff
        opacity: control.enabled ? 1 : 0.5
        SymbolIcon {
            anchors.centerIn: parent
            visible: control.checkState === Qt.Checked
            name: "checkmark"
            size: 12
            width: 12
            height: 12
            color: Theme.brandText
        }
        Rectangle {
            anchors.centerIn: parent
            visible: control.checkState === Qt.PartiallyChecked
            width: 8
            height: 2
            color: Theme.brandText
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? Theme.textPrimary : Theme.textTertiary
        verticalAlignment: Text.AlignVCenter
    }
}
