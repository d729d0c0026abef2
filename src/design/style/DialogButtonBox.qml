import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

// The dialog's buttons, right-aligned. The accepting button of a dialog is
// the highlighted (brand) one; a button whose role is "destructive" (set
// `destructive: true` on it) takes the danger colour instead.
T.DialogButtonBox {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    spacing: 8
    padding: 18
    topPadding: 4
    alignment: Qt.AlignRight

    delegate: Button {
        highlighted: !destructive && (T.DialogButtonBox.buttonRole === T.DialogButtonBox.AcceptRole
                                      || T.DialogButtonBox.buttonRole === T.DialogButtonBox.YesRole)
    }

    contentItem: ListView {
        implicitWidth: contentWidth
        model: control.contentModel
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        snapMode: ListView.SnapToItem
    }

    background: Item {}
}
