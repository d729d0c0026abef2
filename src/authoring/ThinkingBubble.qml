pragma ComponentBehavior: Bound

import QtQuick
import Brisolt.Authoring
import Brisolt.Design

// Three dots, one highlighted in turn, while a reply is awaited.
Item {
    id: root
    width: parent ? parent.width : 100
    implicitHeight: pill.height

    // Hidden, it would still redraw the sheet at every step.
    ThinkingPhase { id: phase; running: root.visible }

    Rectangle {
        id: pill
        width: dots.width + 28
        height: dots.height + 22
        radius: 14
        color: Theme.surfaceElevated
        Row {
            id: dots
            anchors.centerIn: parent
            spacing: 4
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: 5
                    height: 5
                    radius: 2.5
                    color: Theme.textSecondary
                    opacity: index === phase.phase ? 1.0 : 0.3
                }
            }
        }
    }
}
