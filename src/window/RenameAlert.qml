import QtQuick
import QtQuick.Controls
import Brisolt.Design

// "Rename capsule" / "Rename folder": a name field and two buttons over the
// window. The host opens and closes it from its editor's state; Escape,
// "Cancel" and a press outside all count as cancelling.
Popup {
    id: alert
    property string title
    property string draft
    signal draftEdited(string text)
    signal renameRequested()
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 320
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onOpened: {
        field.text = alert.draft
        field.selectAll()
        field.forceActiveFocus()
    }
    onClosed: alert.dismissed()

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }

    background: DialogSurface {}

    contentItem: Column {
        spacing: 12
        Text {
            width: parent.width
            text: alert.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.brand16
            color: Theme.textPrimary
        }
        TextField {
            id: field
            objectName: "renameField"
            width: parent.width
            placeholderText: qsTr("Name")
            Accessible.name: qsTr("Name")
            selectByMouse: true
            color: Theme.textPrimary
            placeholderTextColor: Theme.textTertiary
            background: Rectangle {
                radius: 6
                color: Theme.surface
                border.color: field.activeFocus ? Theme.brand : Theme.border
                border.width: 1
            }
            onTextEdited: alert.draftEdited(text)
            onAccepted: alert.renameRequested()
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            BorderedButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: alert.close()
            }
            BorderedButton {
                objectName: "renameButton"
                text: qsTr("Rename")
                prominent: true
                onClicked: alert.renameRequested()
            }
        }
    }
}
