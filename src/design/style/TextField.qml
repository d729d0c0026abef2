import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

T.TextField {
    id: control
    implicitWidth: implicitBackgroundWidth + leftInset + rightInset || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    font: Theme.ui13
    color: enabled ? Theme.textPrimary : Theme.textTertiary
    selectionColor: Theme.brandGlassStrong
    selectedTextColor: Theme.textPrimary
    placeholderTextColor: Theme.textTertiary
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        textFormat: Text.PlainText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 28
        radius: 6
        color: control.enabled ? Theme.surface : Theme.glass1
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.brand : Theme.strokeStandard
    }
}
