import QtQuick
import Brisolt.Design

BrandButtonBase {
    leftPadding: 28; rightPadding: 28; topPadding: 11; bottomPadding: 11
    labelColor: Theme.textPrimary
    fillColor: Theme.glass2
    borderColor: Theme.strokeSubtle
    borderWidth: 1
}
