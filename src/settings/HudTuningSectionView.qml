pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Settings

// One section of capture-card tuning: a slider per value, the section's
// reset button and its caption.
SettingsSection {
    id: view
    property alias section: tuning.section

    title: tuning.title

    HudTuningSection { id: tuning }

    Repeater {
        model: tuning
        delegate: SettingsRow {
            id: tuningRow
            required property int index
            required label
            required property real value
            required property real minimum
            required property real maximum
            required property string valueText
            objectName: "tuningRow_" + label
            // A slider at least 180 wide, 12 apart from its value in a
            // 64-point frame, trailing-aligned.
            Item {
                implicitWidth: 180 + 12 + 64
                implicitHeight: Math.max(slider.implicitHeight, valueLabel.implicitHeight)
                Slider {
                    id: slider
                    objectName: "tuningSlider"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 180
                    from: tuningRow.minimum
                    to: tuningRow.maximum
                    value: tuningRow.value
                    onMoved: tuning.setValue(tuningRow.index, value)
                }
                Text {
                    id: valueLabel
                    objectName: "tuningValueText"
                    anchors.verticalCenter: parent.verticalCenter
                    x: 192
                    width: 64
                    horizontalAlignment: Text.AlignRight
                    text: tuningRow.valueText
                    textFormat: Text.PlainText
                    font: Theme.ui11
                    color: Theme.textSecondary
                }
            }
        }
    }

    SettingsRow {
        divider: true
        BorderedButton {
            objectName: "resetTuningButton"
            text: tuning.resetTitle
            onClicked: tuning.reset()
        }
    }
    SettingsCaption {
        text: tuning.caption
    }
}
