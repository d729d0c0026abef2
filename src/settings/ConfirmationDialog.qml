import QtQuick
import QtQuick.Controls
import Brisolt.Design

// A modal question over the window: a title, a message and two buttons. A
// destructive confirmation is drawn in the danger colour. Escape or "Cancel"
// rejects; the confirm button accepts.
//   ConfirmationDialog { id: ask; title: "Delete?"; message: "…"; confirmText: "Delete"; destructive: true; onAccepted: model.delete() }
//   … ask.open()
Popup {
    id: dialog
    property string title
    property string message
    property string confirmText: "OK"
    property string cancelText: "Cancel"
    property bool destructive: false
    signal accepted()
    signal rejected()

    // Exactly one answer per showing: closing without one (Escape) is a no.
    property bool answered: false
    function confirm() { answered = true; close(); accepted() }
    function dismiss() { answered = true; close(); rejected() }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 360
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: answered = false
    onClosed: if (!answered) { answered = true; rejected() }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }

    background: DialogSurface {}

    contentItem: Column {
        spacing: 10
        Text {
            width: parent.width
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.brand16
            color: Theme.textPrimary
        }
        Text {
            width: parent.width
            visible: dialog.message !== ""
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.ui13
            color: Theme.textSecondary
        }
        Item { width: 1; height: 6 }
        Row {
            anchors.right: parent.right
            spacing: 8
            BorderedButton {
                objectName: "cancelButton"
                text: dialog.cancelText
                onClicked: dialog.dismiss()
            }
            BorderedButton {
                id: confirmButton
                objectName: "confirmButton"
                text: dialog.confirmText
                prominent: true
                onClicked: dialog.confirm()
                background: Rectangle {
                    radius: 6
                    color: dialog.destructive ? Theme.danger : Theme.brand
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: "black"
                        opacity: confirmButton.down ? 0.14 : confirmButton.hovered ? 0.06 : 0
                    }
                }
                contentItem: Text {
                    text: confirmButton.text
                    textFormat: Text.PlainText
                    font: Theme.ui13
                    color: dialog.destructive ? Theme.onDanger : Theme.brandText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
