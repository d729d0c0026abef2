import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Stand-in for the settings page until it is built: its six tabs, opening on
// the one given.
Item {
    objectName: "settingsView"
    id: view
    property int initialTab: 0
    function selectInitialTab() { bar.currentIndex = initialTab }
    readonly property var tabs: ["General", "Integrations", "Capsules", "Folders", "Prompts", "Advanced"]
    readonly property string selectedTab: tabs[bar.currentIndex]

    Component.onCompleted: selectInitialTab()

    ColumnLayout {
        anchors.fill: parent
        TabBar {
            id: bar
            Layout.fillWidth: true
            Repeater {
                model: view.tabs
                TabButton { text: modelData }
            }
        }
        Label {
            Layout.alignment: Qt.AlignCenter
            Layout.fillHeight: true
            text: view.selectedTab
            font.pixelSize: 20
        }
    }
}
