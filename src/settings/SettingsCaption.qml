import QtQuick
import Brisolt.Design

// Secondary explanatory text under a control; plain text, wrapped.
Text {
    width: parent ? parent.width : implicitWidth
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Theme.ui11
    color: Theme.textSecondary
    topPadding: 4
    bottomPadding: 6
}
