import QtQuick
import QtQuick.Controls
import Brisolt.Design

// The "xmark" of a banner: no chrome, and the whole 22-point square is the
// hit area, not only the glyph.
AbstractButton {
    id: root
    property string tooltip: ""

    implicitWidth: 22
    implicitHeight: 22
    width: 22
    height: 22
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.NoFocus

    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: "xmark"
            size: 11
            color: Theme.textTertiary
        }
    }
    background: Item {}

    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 600
}
