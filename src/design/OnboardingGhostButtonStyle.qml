import QtQuick
import Brisolt.Design

BrandButtonBase {
    labelPixelSize: 12
    leftPadding: 14; rightPadding: 14; topPadding: 7; bottomPadding: 7
    cornerRadius: 6
    labelColor: Theme.accentText
    fillColor: Theme.brandGlass
    borderColor: Theme.brandStroke
    borderWidth: 1
}
