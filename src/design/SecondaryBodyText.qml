import QtQuick
import Brisolt.Design

// Body copy under a first-run heading: light 14, secondary colour, centred,
// wrapping within 520.
Text {
    width: Math.min(520, parent ? parent.width : 520)
    font.pixelSize: 14
    font.weight: Font.Light
    color: Theme.textSecondary
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.WordWrap
    textFormat: Text.PlainText
}
