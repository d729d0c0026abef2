import QtQuick
import Brisolt.Design

// The forward action of a first-run step. `isDisabled` only changes the look:
// the button still presses and still emits clicked; the caller decides.
BrandButtonBase {
    property bool isDisabled: false

    leftPadding: 28; rightPadding: 28; topPadding: 11; bottomPadding: 11
    // The dimmed brand label would vanish on the disabled fill in dark mode.
    labelColor: isDisabled ? Theme.textTertiary : Theme.brandText
    fillColor: isDisabled ? Theme.surfaceElevated : Theme.brand
    borderColor: isDisabled ? "transparent" : Qt.rgba(1, 1, 1, 0.4)
    borderWidth: 0.5
    shadowColor: isDisabled ? "transparent" : Qt.rgba(1, 0.8, 0, 0.3)
    shadowRadius: 8
    shadowOffsetY: 4
}
