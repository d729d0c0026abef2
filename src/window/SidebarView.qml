import QtQuick
import QtQuick.Controls
import Brisolt.Authoring
import Brisolt.Design
import Brisolt.Library
import Brisolt.Window

// The sidebar column: the fixed rows, capsules with their groups and items,
// folders, and "Settings" pinned below the list; the rename alerts, the row
// menus and the new-capsule sheets hang here too.
Item {
    id: sidebar
    objectName: "sidebarView"
    readonly property SidebarModel sidebarModel: rows
    readonly property SidebarEditor sidebarEditor: editor

    SidebarModel { id: rows; unfinishedDeletes: editor.unfinishedDeletes }
    SidebarEditor { id: editor }

    ListView {
        id: list
        objectName: "sidebarList"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: settingsRow.top
        anchors.topMargin: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: rows
        ScrollBar.vertical: ScrollBar {}

        delegate: Loader {
            id: line
            required property int index
            required property int rowType
            required property string title
            required property string systemImage
            required property var count
            required property int iconSize
            required property bool showInboxBadge
            required property bool hasDisclosure
            required property bool expanded
            required property int indent
            required property bool isSelected
            required property string targetID
            required property string deleteNote
            width: ListView.view.width
            sourceComponent: rowType === SidebarModel.Header ? headerLine : rowLine

            Component {
                id: headerLine
                SidebarSectionHeader {
                    objectName: "header_" + line.targetID
                    x: 12
                    width: line.width - 12
                    title: line.title
                    canAdd: true
                    onAdd: line.targetID === "capsules" ? editor.openCapsuleCreation() : editor.createFolder()
                }
            }
            Component {
                id: rowLine
                Item {
                    id: rowItem
                    width: line.width
                    implicitHeight: sidebarRow.implicitHeight + 6
                    SidebarRow {
                        id: sidebarRow
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 12 + line.indent
                        anchors.rightMargin: 12
                        title: line.title
                        systemImage: line.systemImage
                        count: line.count
                        iconSize: line.iconSize
                        showInboxBadge: line.showInboxBadge
                        hasDisclosure: line.hasDisclosure
                        expanded: line.expanded
                        isSelected: line.isSelected
                        note: line.deleteNote
                        onClicked: rows.select(line.index)
                        onDisclosureToggled: rows.toggleDisclosure(line.index)
                    }
                    // Capsule and folder rows: "Rename" and "Delete".
                    TapHandler {
                        enabled: line.rowType === SidebarModel.Capsule || line.rowType === SidebarModel.Folder
                        acceptedButtons: Qt.RightButton
                        onTapped: (point) => rowMenu.show(line.rowType === SidebarModel.Capsule, line.targetID, rowItem, point.position)
                    }
                }
            }
        }
    }

    SidebarRow {
        id: settingsRow
        objectName: "settingsRow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: 14
        anchors.bottomMargin: 11
        title: qsTr("Settings")
        systemImage: "gearshape"
        isSelected: rows.settingsSelected
        onClicked: rows.selectSettings()
    }

    // One menu for every capsule and folder row; it outlives the row it
    // deletes. It opens where the row was clicked.
    Menu {
        id: rowMenu
        objectName: "rowMenu"
        property bool isCapsule: false
        property string targetID
        function show(capsule, id, row, at) {
            isCapsule = capsule
            targetID = id
            const place = row.mapToItem(parent, at.x, at.y)
            popup(place.x, place.y)
        }
        MenuItem {
            objectName: "renameItem"
            text: qsTr("Rename")
            onTriggered: rowMenu.isCapsule ? editor.beginCapsuleRename(rowMenu.targetID)
                                           : editor.beginFolderRename(rowMenu.targetID)
        }
        MenuSeparator {}
        MenuItem {
            id: deleteItem
            objectName: "deleteItem"
            text: qsTr("Delete")
            onTriggered: rowMenu.isCapsule ? editor.deleteCapsule(rowMenu.targetID)
                                           : editor.deleteFolder(rowMenu.targetID)
            contentItem: Text {
                text: deleteItem.text
                textFormat: Text.PlainText
                font: deleteItem.font
                color: Theme.danger
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    RenameAlert {
        id: capsuleRename
        objectName: "capsuleRenameAlert"
        title: qsTr("Rename capsule")
        draft: editor.renameDraft
        onDraftEdited: (text) => editor.renameDraft = text
        onRenameRequested: editor.commitCapsuleRename()
        onDismissed: editor.closeCapsuleRename()
    }
    RenameAlert {
        id: folderRename
        objectName: "folderRenameAlert"
        title: qsTr("Rename folder")
        draft: editor.renameDraft
        onDraftEdited: (text) => editor.renameDraft = text
        onRenameRequested: editor.commitFolderRename()
        onDismissed: editor.closeFolderRename()
    }

    component Sheet: Popup {
        // The size the sheet is designed for; less in a window that has less
        // room, its content then scrolling.
        property size designedSize
        readonly property size fits: WindowFit.fitted(designedSize, Qt.size(parent ? parent.width : designedSize.width,
                                                                            parent ? parent.height : designedSize.height), 16)
        contentWidth: fits.width
        contentHeight: fits.height
        parent: Overlay.overlay
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        padding: 0
        background: Rectangle {
            color: "transparent"
            radius: 12
            border.width: 1
            border.color: Theme.strokeStandard
        }
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
    }

    Sheet {
        id: creationSheet
        objectName: "capsuleCreationSheet"
        designedSize: Qt.size(620, 580)
        onClosed: editor.closeCapsuleCreation()
        contentItem: Loader {
            active: editor.creationFlow !== null
            sourceComponent: CapsuleCreationFlow { flow: editor.creationFlow }
        }
    }
    Sheet {
        id: composerSheet
        objectName: "capsuleComposerSheet"
        designedSize: Qt.size(560, 680)
        onClosed: editor.dismissComposer()
        contentItem: Loader {
            active: editor.showingCapsuleComposer
            sourceComponent: CapsuleComposerView {
                objectName: "capsuleComposer"
                viewModel: CapsuleComposerViewModel {
                    categoryName: editor.composerCategoryName
                    categoryContext: editor.composerCategoryContext
                    onSaved: (capsules) => editor.saveComposedCapsules(capsules)
                    onCancelled: editor.cancelComposer()
                }
            }
        }
    }

    // The editor's state opens and closes the alerts and sheets; a popup
    // closed from its own side (Escape) tells the editor through onClosed.
    function follow(popup, shown) {
        if (shown && !popup.visible)
            popup.open()
        else if (!shown && popup.visible)
            popup.close()
    }
    Connections {
        target: editor
        function onRenamingChanged() {
            sidebar.follow(capsuleRename, editor.renamingCapsule)
            sidebar.follow(folderRename, editor.renamingFolder)
        }
        function onSheetsChanged() {
            sidebar.follow(creationSheet, editor.showingCapsuleCreation)
            sidebar.follow(composerSheet, editor.showingCapsuleComposer)
        }
    }
}
