import QtQuick
import Brisolt.Design

// The sign-in button: always 240 wide, padded only above and below.
BrandButtonBase {
    width: 240
    implicitWidth: 240
    leftPadding: 0; rightPadding: 0; topPadding: 13; bottomPadding: 13
    labelColor: Theme.brandText
    fillColor: "white"
    shadowColor: Qt.rgba(0, 0, 0, 0.3)
    shadowRadius: 10
    shadowOffsetY: 6
}
