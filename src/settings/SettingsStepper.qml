pragma ComponentBehavior: Bound

import QtQuick
import Brisolt.Design

// An integer with − and + buttons inside bounds. It does not change `value`
// itself: `stepped` carries the new value, and only when there is one (a click
// at a bound sends nothing). Bind `value` back from the model.
//   SettingsStepper { value: model.days; from: 1; to: 90; valueText: value + " days"; onStepped: v => model.setDays(v) }
Row {
    id: stepper
    property int value: 0
    property int from: 0
    property int to: 100
    property int stepSize: 1
    property string valueText: String(value)
    property bool monospacedDigits: false
    signal stepped(int value)

    function step(direction) {
        const next = Math.max(from, Math.min(to, value + direction * stepSize))
        if (next !== value)
            stepped(next)
    }

    spacing: 10

    // The value in the face of every other value. With monospacedDigits each
    // digit takes the width of the face's widest digit, so a count that
    // changes ("8s", "9s", "10s") keeps its figures lined up.
    Row {
        id: valueRow
        objectName: "stepperValue"
        anchors.verticalCenter: parent.verticalCenter
        readonly property real digitWidth: Math.max(...Array.from("0123456789", d => digits.advanceWidth(d)))
        FontMetrics { id: digits; font: Theme.ui13 }
        Repeater {
            model: stepper.monospacedDigits ? Array.from(stepper.valueText) : [stepper.valueText]
            Text {
                required property string modelData
                width: stepper.monospacedDigits && modelData >= "0" && modelData <= "9" ? valueRow.digitWidth : implicitWidth
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                textFormat: Text.PlainText
                font: Theme.ui13
                color: Theme.textPrimary
            }
        }
    }

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        height: 24
        radius: 6
        color: Theme.surfaceElevated
        border.width: 1
        border.color: Theme.strokeStandard

        Row {
            anchors.fill: parent
            Repeater {
                model: [-1, 1]
                delegate: MouseArea {
                    required property int modelData
                    readonly property bool atBound: modelData < 0 ? stepper.value <= stepper.from : stepper.value >= stepper.to
                    objectName: modelData < 0 ? "stepDown" : "stepUp"
                    width: 28
                    height: 24
                    hoverEnabled: true
                    enabled: stepper.enabled
                    onClicked: stepper.step(modelData)
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData < 0 ? "Decrement" : "Increment"
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        radius: 5
                        color: Theme.textPrimary
                        opacity: parent.pressed && !parent.atBound ? 0.14 : parent.containsMouse && !parent.atBound ? 0.06 : 0
                    }
                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData < 0 ? "−" : "+"
                        textFormat: Text.PlainText
                        font: Theme.ui14
                        color: Theme.textPrimary
                        opacity: parent.atBound ? 0.35 : 1
                    }
                }
            }
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 4
            width: 1
            height: parent.height - 8
            color: Theme.strokeStandard
        }
    }
}
