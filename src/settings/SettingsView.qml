pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design
import Brisolt.Settings

// The settings page: six tabs over one scrolling page each. Shown in the
// settings window and as the library window's settings page; both set
// `initialTab` and call selectInitialTab() when the page comes on screen.
Item {
    id: view
    objectName: "settingsView"
    property int initialTab: SettingsTab.General
    readonly property string selectedTab: tabs.tabTitle
    readonly property int currentTab: tabs.tab
    readonly property int minimumWidth: 660
    readonly property int minimumHeight: 580

    // The page came on screen: show `initialTab` and report it.
    function selectInitialTab() { tabs.appear(initialTab) }

    implicitWidth: minimumWidth
    implicitHeight: minimumHeight

    SettingsViewModel { id: tabs }

    TopEdgeReveal {
        id: saveBanner
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        shown: tabs.saveError !== ""
        SettingsSaveBanner {
            objectName: "settingsSaveBanner"
            width: parent.width
            reason: tabs.saveError
            filePath: tabs.settingsFilePath
        }
    }

    // Each tab's page, in the order of the tab strip.
    readonly property var pages: [
        "GeneralSettings.qml",
        "IntegrationsSettings.qml",
        "CapsulesSettingsTab.qml",
        "FoldersEditor.qml",
        "PromptsSettings.qml",
        "AdvancedSettingsTab.qml"
    ]

    Rectangle {
        id: strip
        anchors.top: saveBanner.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        color: "transparent"

        Row {
            anchors.centerIn: parent
            spacing: 4
            Repeater {
                model: 6
                delegate: AbstractButton {
                    id: tabButton
                    required property int index
                    readonly property bool chosen: tabs.tab === index
                    objectName: "settingsTab" + tabs.title(index)
                    width: 76
                    height: 52
                    hoverEnabled: true
                    focusPolicy: Qt.NoFocus
                    text: tabs.title(index)
                    Accessible.role: Accessible.PageTab
                    Accessible.name: text
                    onClicked: tabs.select(index)
                    background: Rectangle {
                        radius: 8
                        color: tabButton.chosen ? Theme.quaternaryFill
                               : tabButton.hovered ? Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.04)
                               : "transparent"
                    }
                    contentItem: Column {
                        spacing: 4
                        topPadding: 7
                        SymbolIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: tabs.symbol(tabButton.index)
                            size: 20
                            color: tabButton.chosen ? Theme.brand : Theme.textSecondary
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tabButton.text
                            textFormat: Text.PlainText
                            font: Theme.ui11
                            color: tabButton.chosen ? Theme.textPrimary : Theme.textSecondary
                        }
                    }
                }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    StackLayout {
        id: stack
        anchors.top: strip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: tabs.tab

        Repeater {
            model: view.pages
            delegate: ScrollView {
                id: page
                required property int index
                required property string modelData
                // A tab is built the first time it shows and then kept, so
                // what it holds (a half-typed name, a pick) survives a switch.
                property bool visited: stack.currentIndex === index
                onVisibleChanged: if (visible) visited = true
                clip: true
                contentWidth: availableWidth
                ScrollBar.vertical.policy: ScrollBar.AsNeeded

                Loader {
                    objectName: "settingsPage" + page.index
                    width: page.availableWidth
                    active: page.visited
                    source: page.modelData
                    // A page that scrolls within itself (Capsules) takes the visible height.
                    onLoaded: if (item.fillsPage === true) item.height = Qt.binding(() => page.availableHeight)
                }
            }
        }
    }
}
