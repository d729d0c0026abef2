import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

// A raised sheet with a title, its content and a row of buttons.
T.Dialog {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 18
    topPadding: header && header.visible ? 8 : 18
    font: Theme.ui13

    background: DialogSurface {}

    header: Text {
        text: control.title
        textFormat: Text.PlainText
        visible: control.title
        elide: Text.ElideRight
        font.family: Theme.ui13.family
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Theme.textPrimary
        leftPadding: 18
        rightPadding: 18
        topPadding: 18
        bottomPadding: 4
    }

    footer: DialogButtonBox {
        visible: count > 0
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.25) }
    T.Overlay.modeless: Rectangle { color: Qt.rgba(0, 0, 0, 0.08) }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }
}
