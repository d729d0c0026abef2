import QtQuick
import QtQuick.Controls
import Brisolt.Design

// A slider with its value written beside it. `format` turns the value into
// that text; `moved` carries each new value the user drags or clicks to.
//   SettingsSlider { from: 0; to: 1; stepSize: 0.01; value: model.fade; format: v => v.toFixed(2) + " s"; onMoved: v => model.setFade(v) }
Row {
    id: control
    property real value: 0
    property real from: 0
    property real to: 1
    property real stepSize: 0
    property var format: function (v) { return Number(v).toFixed(2) }
    property int sliderWidth: 180
    signal moved(real value)

    spacing: 10

    Slider {
        id: slider
        anchors.verticalCenter: parent.verticalCenter
        width: control.sliderWidth
        from: control.from
        to: control.to
        stepSize: control.stepSize
        value: control.value
        enabled: control.enabled
        onMoved: control.moved(value)

        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Theme.quaternaryFill
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Theme.brand
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 16
            height: 16
            radius: 8
            color: "white"
            border.width: 1
            border.color: Theme.strokeStandard
        }
    }

    Text {
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(implicitWidth, 56)
        text: control.format(control.value)
        textFormat: Text.PlainText
        font: Theme.mono11
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignRight
    }
}
