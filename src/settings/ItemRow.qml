import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design

// One item name of a group, reached by its position in the group.
RowLayout {
    id: row
    property string text: ""
    signal edited(string text)
    signal removeClicked()
    // Text a focused field still holds goes out before anything shifts below it.
    function commit() {
        if (field.activeFocus) {
            Qt.inputMethod.commit()
            row.edited(field.text)
        }
    }

    spacing: 4
    Item { Layout.preferredWidth: 18 - row.spacing }
    SymbolIcon {
        Layout.preferredWidth: 12
        name: "chevron.right"
        size: 8
        color: Theme.textTertiary
    }
    TextField {
        id: field
        objectName: "itemField"
        Layout.fillWidth: true
        Layout.topMargin: 1
        Layout.bottomMargin: 1
        placeholderText: "Item"
        text: row.text
        font.pixelSize: 12
        color: Theme.textPrimary
        placeholderTextColor: Theme.textTertiary
        background: null
        leftPadding: 2
        topPadding: 2
        bottomPadding: 2
        onTextEdited: row.edited(text)
    }
    ToolButton {
        objectName: "removeItem"
        flat: true
        focusPolicy: Qt.NoFocus
        padding: 0
        implicitWidth: 14
        implicitHeight: 14
        ToolTip.visible: hovered
        ToolTip.text: "Remove item"
        ToolTip.delay: 600
        contentItem: SymbolIcon { name: "minus.circle"; size: 12; color: Theme.textSecondary }
        background: null
        onClicked: row.removeClicked()
    }
}
