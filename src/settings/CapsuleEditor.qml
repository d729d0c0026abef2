import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design
import Brisolt.Settings

// One capsule's card: header (open/close, icon, name, group count, actions),
// and when open the sidebar switch, the groups and "Add group".
Rectangle {
    id: root
    objectName: "capsuleEditor"
    required property CapsulesEditorModel tab
    required property string capsuleId
    // Says the capsule's delete did not finish, until it is asked again.
    required property string deleteNote
    readonly property bool expanded: tab.expandedIds.indexOf(capsuleId) >= 0
    readonly property CapsuleEditorModel card: cardModel
    // After "Move up" or "Move down" from this card's menu.
    signal moved()

    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Theme.surface
    border.color: Theme.strokeSubtle
    border.width: 0.5

    CapsuleEditorModel {
        id: cardModel
        editor: root.tab
        capsuleId: root.capsuleId
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            ToolButton {
                objectName: "capsuleChevron"
                implicitWidth: 12
                implicitHeight: 16
                focusPolicy: Qt.NoFocus
                padding: 0
                background: null
                contentItem: SymbolIcon { name: root.expanded ? "chevron.down" : "chevron.right"; size: 10; color: Theme.textSecondary }
                onClicked: root.tab.setExpanded(root.capsuleId, !root.expanded)
            }
            IconPickerButton {
                objectName: "iconPicker"
                symbol: cardModel.shownSymbol
                symbols: cardModel.iconSymbols
                onChosen: (name) => cardModel.chooseIcon(name)
            }
            TextField {
                objectName: "capsuleNameField"
                Layout.fillWidth: true
                placeholderText: "Capsule name"
                text: cardModel.name
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                placeholderTextColor: Theme.textTertiary
                background: null
                leftPadding: 2
                topPadding: 2
                bottomPadding: 2
                onTextEdited: cardModel.name = text
            }
            Label {
                objectName: "groupCount"
                text: cardModel.groupCountText
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            ToolButton {
                id: actionsButton
                objectName: "capsuleActions"
                implicitWidth: 16
                implicitHeight: 16
                focusPolicy: Qt.NoFocus
                padding: 0
                background: null
                contentItem: SymbolIcon { name: "ellipsis"; size: 12; color: Theme.textSecondary }
                onClicked: {
                    actions.active = true
                    actions.item.popup(actionsButton, 0, actionsButton.height)
                }
            }
        }

        SettingsCaption {
            objectName: "capsuleDeleteNote"
            visible: root.deleteNote !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 18
            text: root.deleteNote
            color: Theme.danger
        }

        ColumnLayout {
            visible: root.expanded
            Layout.fillWidth: true
            Layout.leftMargin: 18
            spacing: 6

            RowLayout {
                Layout.leftMargin: 18
                Layout.bottomMargin: 4
                spacing: 8
                BrandSwitch {
                    id: showItems
                    objectName: "showItemsSwitch"
                    scale: 0.75
                    // A click sets isOn itself; this keeps it following the stored value after that.
                    Binding on isOn { value: cardModel.showsItemsInSidebar }
                    onIsOnChanged: cardModel.showsItemsInSidebar = isOn
                    ToolTip.visible: hovered
                    ToolTip.text: "Off by default — items act as classification tags. Turn on to navigate by item in the sidebar."
                    ToolTip.delay: 600
                }
                Label { text: "Show items in sidebar"; font.pixelSize: 11; color: Theme.textPrimary }
            }

            // Built only while open: each group opens again when the card does.
            Loader {
                Layout.fillWidth: true
                active: root.expanded
                sourceComponent: ColumnLayout {
                    spacing: 6
                    Repeater {
                        model: root.card.groups
                        GroupEditor {
                            Layout.fillWidth: true
                            card: root.card
                        }
                    }
                }
            }

            ToolButton {
                objectName: "addGroup"
                Layout.leftMargin: 24
                Layout.topMargin: 4
                focusPolicy: Qt.NoFocus
                padding: 0
                background: null
                contentItem: Row {
                    spacing: 4
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 10; color: Theme.accentText }
                    Label { text: "Add group"; font.pixelSize: 10; color: Theme.accentText }
                }
                onClicked: cardModel.addGroup()
            }
        }
    }

    // The menu and the alert are built the first time they are asked for:
    // a card that is only looked at never pays for them.
    Loader {
        id: actions
        active: false
        sourceComponent: Menu {
            objectName: "capsuleActionsMenu"
            MenuItem {
                objectName: "moveUp"
                text: "Move up"
                onTriggered: {
                    root.tab.moveCapsule(root.capsuleId, -1)
                    root.moved()
                }
            }
            MenuItem {
                objectName: "moveDown"
                text: "Move down"
                onTriggered: {
                    root.tab.moveCapsule(root.capsuleId, 1)
                    root.moved()
                }
            }
            MenuSeparator {}
            MenuItem {
                objectName: "delete"
                text: "Delete"
                destructive: true
                onTriggered: {
                    confirm.active = true
                    confirm.item.open()
                }
            }
        }
    }

    Loader {
        id: confirm
        active: false
        sourceComponent: ConfirmationDialog {
            objectName: "deleteCapsuleAlert"
            title: cardModel.deleteTitle
            message: "Screenshots assigned to this capsule will keep their content but lose their classification. They'll appear under Inbox."
            confirmText: "Delete"
            destructive: true
            onAccepted: root.tab.deleteCapsule(root.capsuleId)
        }
    }
}
