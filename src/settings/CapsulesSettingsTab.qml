import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design
import Brisolt.Settings

// The Capsules tab: every capsule as an editor card, the add menu and the count.
Item {
    id: root
    objectName: "capsulesSettingsTab"
    readonly property CapsulesEditorModel tab: editorModel
    // Its header and count stay put while the cards scroll between them.
    readonly property bool fillsPage: true

    CapsulesEditorModel { id: editorModel }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: Theme.surface
            ColumnLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                spacing: 4
                Label {
                    text: "Capsules"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Label {
                    Layout.fillWidth: true
                    text: "Each capsule is a themed collection with its own taxonomy. When you route a screenshot to a capsule, the classifier picks from that capsule's vocabulary only."
                    wrapMode: Text.Wrap
                    font.pixelSize: 10
                    color: Theme.textSecondary
                }
            }
        }

        // Cards are built as they scroll into view: with hundreds of capsules,
        // building them all up front froze the window for seconds.
        ListView {
            id: list
            objectName: "capsulesScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            model: editorModel.capsules
            // No current card: the list would keep it built while out of view.
            currentIndex: -1

            header: Item {
                width: list.width
                implicitHeight: 16 + (emptyState.visible ? emptyState.implicitHeight : 0)

                Item {
                    id: emptyState
                    objectName: "capsulesEmptyState"
                    visible: editorModel.isEmpty
                    x: 24
                    y: 16
                    width: parent.width - 48
                    implicitHeight: empty.implicitHeight + 64
                    Column {
                        id: empty
                        anchors.centerIn: parent
                        spacing: 6
                        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "tray.full"; size: 32; color: Theme.textTertiary }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "No capsules yet"
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Add your first capsule below to start routing screenshots."
                            font.pixelSize: 10
                            color: Theme.textSecondary
                        }
                    }
                }
            }

            delegate: CapsuleEditor {
                x: 24
                width: list.width - 48
                tab: editorModel
                // A card moved from its own menu stays on screen (the list
                // may have let this delegate go when its row left the view).
                onMoved: list.positionViewAtIndex(editorModel.row(capsuleId), ListView.Contain)
            }

            footer: Item {
                width: list.width
                implicitHeight: 16 + addButton.implicitHeight + 22

                ToolButton {
                    id: addButton
                    objectName: "addCapsule"
                    x: 24
                    y: 16
                    focusPolicy: Qt.NoFocus
                    padding: 0
                    background: null
                    contentItem: Row {
                        spacing: 6
                        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "plus.circle"; size: 14; color: Theme.accentText }
                        Label { objectName: "addCapsuleLabel"; text: "Add capsule"; font.pixelSize: 12; color: Theme.accentText }
                    }
                    onClicked: addMenu.popup(addButton, 0, addButton.height)
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.strokeSubtle }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Item { Layout.fillWidth: true }
            Label {
                objectName: "capsuleCount"
                text: editorModel.countText
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Theme.textSecondary
            }
        }
    }

    Menu {
        id: addMenu
        objectName: "addCapsuleMenu"
        Instantiator {
            model: editorModel.categories
            delegate: Menu {
                id: categoryMenu
                required property var modelData
                title: modelData.title
                Repeater {
                    model: categoryMenu.modelData.templates
                    MenuItem {
                        required property var modelData
                        objectName: "template:" + modelData.id
                        text: modelData.title
                        icon.source: Icons.source(modelData.systemImage)
                        icon.width: 14
                        icon.height: 14
                        onTriggered: editorModel.addTemplate(modelData.id)
                    }
                }
            }
            onObjectAdded: (index, object) => addMenu.insertMenu(index, object)
            onObjectRemoved: (index, object) => addMenu.removeMenu(object)
        }
        MenuSeparator {}
        MenuItem {
            objectName: "blankCapsule"
            text: "Blank capsule"
            icon.source: Icons.source("plus")
            icon.width: 14
            icon.height: 14
            onTriggered: editorModel.addBlankCapsule()
        }
    }
}
