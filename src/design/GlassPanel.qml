import QtQuick
import QtQuick.Layouts
import Brisolt.Design

// The frosted card that frames each first-run step. Children stack
// vertically 32 apart; give them Layout.alignment: Qt.AlignHCenter to centre.
Item {
    id: root
    property int size: DesignMetrics.Medium
    property int padding: DesignMetrics.Standard
    default property alias content: column.data
    readonly property var insets: DesignMetrics.panelInsetsMap(padding)

    width: DesignMetrics.panelWidth(size)
    implicitWidth: width
    implicitHeight: column.implicitHeight + insets.top + insets.bottom

    SoftShadow {
        anchors.fill: parent
        radius: 24
        color: Qt.rgba(0, 0, 0, 0.4)
        blur: 24
        offsetY: 16
    }
    Rectangle {
        anchors.fill: parent
        radius: 24
        color: Theme.panelBackground
        border.color: Theme.strokeSubtle
        border.width: 1
    }
    ColumnLayout {
        id: column
        spacing: 32
        x: root.insets.left
        y: root.insets.top
        width: root.width - root.insets.left - root.insets.right
    }
}
