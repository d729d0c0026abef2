import QtQuick
import Brisolt.Design

// A titled group of settings rows on one rounded card, as in a grouped form.
// Rows go in as children; each row after the first draws a hairline above itself.
//   SettingsSection { title: "Library"; SettingsRow { … } SettingsCaption { … } }
Column {
    id: section
    property string title
    // Optional line under the card, in the caption style.
    property string footer
    default property alias rows: body.data

    width: parent ? parent.width : implicitWidth
    spacing: 6

    Text {
        visible: section.title !== ""
        leftPadding: 4
        text: section.title
        textFormat: Text.PlainText
        font: Theme.ui12b
        color: Theme.textSecondary
    }

    Rectangle {
        width: section.width
        height: body.implicitHeight + 12
        radius: 10
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(1, 1, 1, 0.75)
        border.width: 1
        border.color: Theme.strokeSubtle

        Column {
            id: body
            x: 14
            y: 6
            width: parent.width - 28
        }
    }

    SettingsCaption {
        visible: section.footer !== ""
        leftPadding: 4
        width: section.width
        text: section.footer
    }
}
