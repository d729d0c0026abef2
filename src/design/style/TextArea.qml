import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

T.TextArea {
    id: control
    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding, implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding, implicitBackgroundHeight + topInset + bottomInset,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 8
    font: Theme.ui13
    color: enabled ? Theme.textPrimary : Theme.textTertiary
    selectionColor: Theme.brandGlassStrong
    selectedTextColor: Theme.textPrimary
    placeholderTextColor: Theme.textTertiary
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
        wrapMode: Text.Wrap
        renderType: control.renderType
    }
    // No frame of its own: a text area sits inside a field or a bubble that
    // draws one, and a frame here would double it.
}
