import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Library
import Brisolt.Window

// The library window once onboarding is done: the sidebar beside the grid or
// the settings page, the search field with its two scopes, and the toolbar.
Item {
    id: root
    objectName: "contentView"
    // The settings page; the program hosts its own.
    property Component settingsPage
    // The capture commands, as the tray panel offers them; none, no button.
    property TrayPanelModel captureCommands
    readonly property string windowTitle: content.navigationTitleText
    readonly property int minimumContentWidth: 960
    readonly property int minimumContentHeight: 620
    readonly property alias searchText: searchField.text
    readonly property ContentViewModel contentModel: content

    ContentViewModel { id: content }

    Component.onCompleted: content.trackLibraryOpened()

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 1
            color: Theme.border
        }

        Rectangle {
            SplitView.minimumWidth: 280
            SplitView.preferredWidth: 320
            SplitView.maximumWidth: 420
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.03) : Qt.rgba(0, 0, 0, 0.03)
            SidebarView {
                anchors.fill: parent
            }
        }

        Item {
            SplitView.fillWidth: true

            // The toolbar: title, search, and over the grid its two controls.
            Rectangle {
                id: toolbar
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                height: 52
                color: "transparent"
                Text {
                    id: titleText
                    objectName: "navigationTitle"
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, searchBox.x - 32)
                    text: content.navigationTitleText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Row {
                    id: searchBox
                    anchors.right: tools.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    TextField {
                        id: searchField
                        objectName: "searchField"
                        // What the field needs to show its prompt whole.
                        readonly property real fullPromptWidth: Math.ceil(fullPrompt.advanceWidth) + leftPadding + rightPadding + 2
                        readonly property real shortPromptWidth: Math.ceil(shortPrompt.advanceWidth) + leftPadding + rightPadding + 2
                        // The room the heading leaves it: the heading whole
                        // first, then the field down to its short prompt.
                        readonly property real room: tools.x - 8 - scopes.width - searchBox.spacing - titleText.implicitWidth - 34
                        width: Math.max(shortPromptWidth, Math.min(320, Math.max(180, toolbar.width * 0.34), room))
                        // The full prompt where it fits, a short one in a narrow window.
                        placeholderText: width >= fullPromptWidth ? fullPrompt.text : shortPrompt.text
                        leftPadding: 28
                        selectByMouse: true
                        color: Theme.textPrimary
                        placeholderTextColor: Theme.textTertiary
                        background: Rectangle {
                            radius: 7
                            color: Theme.surface
                            border.color: searchField.activeFocus ? Theme.brand : Theme.border
                            border.width: searchField.activeFocus ? 1 : 0.5
                        }
                        TextMetrics {
                            id: fullPrompt
                            font: searchField.font
                            text: qsTr("Describe what you're looking for")
                        }
                        TextMetrics {
                            id: shortPrompt
                            font: searchField.font
                            text: qsTr("Describe a screenshot")
                        }
                        SymbolIcon {
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            name: "magnifyingglass"
                            size: 13
                            color: Theme.textTertiary
                        }
                    }
                    // The search scopes.
                    Row {
                        id: scopes
                        objectName: "searchScopes"
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Repeater {
                            model: [qsTr("This view"), qsTr("Everything")]
                            AbstractButton {
                                id: scopeButton
                                required property int index
                                required property string modelData
                                readonly property bool chosen: content.searchScope === index
                                text: modelData
                                leftPadding: 9
                                rightPadding: 9
                                topPadding: 5
                                bottomPadding: 5
                                onClicked: content.searchScope = index
                                background: Rectangle {
                                    radius: 6
                                    color: scopeButton.chosen ? Theme.brandGlass : "transparent"
                                    border.color: scopeButton.chosen ? Theme.brandStroke : "transparent"
                                    border.width: 0.5
                                }
                                contentItem: Text {
                                    text: scopeButton.text
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    font.weight: scopeButton.chosen ? Font.DemiBold : Font.Normal
                                    color: scopeButton.chosen ? Theme.textPrimary : Theme.textSecondary
                                }
                            }
                        }
                    }
                }
                Row {
                    id: tools
                    anchors.right: captureButton.left
                    anchors.rightMargin: captureButton.visible ? 4 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    visible: !content.showsSettings
                    width: visible ? implicitWidth : 0
                    AppearanceMenu {}
                    FolderPickerButton { content: content }
                }
                // Beside the settings page too: a screenshot can be taken from anywhere.
                CaptureMenu {
                    id: captureButton
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.captureCommands !== null
                    width: visible ? implicitWidth : 0
                    commands: root.captureCommands
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 0.5
                    color: Theme.border
                }
            }

            Loader {
                id: detail
                objectName: "detailColumn"
                anchors.top: toolbar.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                sourceComponent: content.showsSettings ? settingsDetail : gridDetail
            }
            Component {
                id: gridDetail
                LibraryView {
                    searchText: searchField.text
                    searchScope: content.searchScope
                    selection: content.selection
                }
            }
            Component {
                id: settingsDetail
                Loader {
                    sourceComponent: root.settingsPage
                    onLoaded: if (item && item.initialTab !== undefined) {
                        item.initialTab = content.settingsTab
                        if (item.selectInitialTab) item.selectInitialTab()
                    }
                }
            }
        }
    }
}
