import QtQuick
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
            SettingsSlider {
                objectName: "tuningSlider"
                sliderWidth: 180
                from: tuningRow.minimum
                to: tuningRow.maximum
                value: tuningRow.value
                format: function (v) { return tuningRow.valueText }
                onMoved: (v) => tuning.setValue(tuningRow.index, v)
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
