import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Brisolt.Design
import Brisolt.Library

// The detail sheet of one screenshot, a modal window over the library: the
// image, where it is filed, its tags, what the analysis found, the prompts
// behind it and the file facts. A fresh sheet is made each time one opens.
Window {
    id: sheet
    objectName: "detailSheet"
    property string shotID
    readonly property DetailSheetModel model: detail
    // Closed by the user, or its row is gone.
    signal finished()
    onClosing: finished()

    title: detail.fileName
    // On a low screen the sheet opens shorter, and its content scrolls.
    WindowSizing {
        preferredSize: Qt.size(880, 900)
        minimumSize: Qt.size(800, 800)
    }
    modality: Qt.WindowModal
    // A dialog, so the window manager learns whose child it is (X11 tells it
    // only for dialogs) and keeps it above the library window.
    flags: Qt.Dialog
    color: Theme.appBackground
    palette.window: Theme.appBackground
    palette.windowText: Theme.textPrimary
    palette.base: Theme.surfaceElevated
    palette.text: Theme.textPrimary
    palette.button: Theme.surfaceElevated
    palette.buttonText: Theme.textPrimary
    palette.placeholderText: Theme.textTertiary
    palette.highlight: Theme.brand
    palette.highlightedText: Theme.brandText

    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: sheet.close()
    }

    DetailSheetModel {
        id: detail
        shotID: sheet.shotID
        onDismissed: {
            sheet.close()
            sheet.finished()
        }
    }

    // A group box: an optional title above a rounded panel.
    component Box: Column {
        id: box
        property string title
        default property alias content: inner.data
        width: parent.width
        spacing: 6
        Text {
            visible: box.title !== ""
            text: box.title
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        Rectangle {
            width: parent.width
            height: inner.height + 24
            radius: 8
            color: Theme.surface
            border.color: Theme.border
            border.width: 0.5
            Column {
                id: inner
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
            }
        }
    }

    // Text of the library's data the user may select and copy.
    component DataText: TextEdit {
        width: parent.width
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        color: Theme.textPrimary
        selectionColor: Theme.brand
        selectedTextColor: Theme.brandText
    }

    // Under a long text: shows the rest of it, or only its start again.
    component MoreButton: AbstractButton {
        id: more
        property bool expanded
        implicitWidth: moreLabel.implicitWidth
        implicitHeight: moreLabel.implicitHeight + 4
        background: null
        hoverEnabled: true
        contentItem: Text {
            id: moreLabel
            text: more.expanded ? qsTr("Show less") : qsTr("Show more")
            font.pixelSize: 12
            font.weight: Font.Medium
            font.underline: more.hovered
            color: Theme.link
        }
    }

    component Caption: Text {
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Theme.textSecondary
    }

    // A borderless menu button for the manual group and item.
    component PencilMenu: AbstractButton {
        id: pencil
        property var entries: []
        property string help
        signal cleared()
        signal chosen(string name)
        implicitWidth: 16
        implicitHeight: 16
        hoverEnabled: true
        ToolTip.visible: hovered && !menu.visible
        ToolTip.text: help
        ToolTip.delay: 600
        contentItem: SymbolIcon { name: "pencil"; size: 11; color: Theme.textSecondary }
        background: null
        onClicked: {
            // Built afresh each time it opens, from the taxonomy of that moment.
            while (menu.count > 2)
                menu.takeItem(2).destroy()
            const made = []
            for (let i = 0; i < entries.length; ++i) {
                made.push(pencilItem.createObject(null, { text: entries[i].title, name: entries[i].name }))
                menu.addItem(made[made.length - 1])
            }
            menu.rows = made
            menu.popup(pencil, 0, pencil.height + 2)
        }
        Menu {
            id: menu
            // Held from script as well: the menu alone does not keep a row
            // made here from the script engine's collector.
            property var rows: []
            MenuItem { text: qsTr("Clear"); onTriggered: pencil.cleared() }
            MenuSeparator {}
        }
        Component {
            id: pencilItem
            MenuItem {
                property string name
                onTriggered: pencil.chosen(name)
            }
        }
    }

    Rectangle {
        id: toolbar
        width: parent.width
        height: 44
        color: Theme.surface
        Button {
            objectName: "detailCloseButton"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Close")
            onClicked: sheet.close()
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 240
            horizontalAlignment: Text.AlignHCenter
            text: detail.fileName
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 0.5; color: Theme.border }
    }

    Flickable {
        id: scroller
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: content.height + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: content
            objectName: "detailContent"
            x: 24
            y: 24
            width: scroller.width - 48
            spacing: 20

            DetailImage {
                id: detailImage
                objectName: "detailImage"
                width: parent.width
                height: status === DetailImage.Ready && aspectRatio > 0 ? width / aspectRatio : 400
                source: detail.fileURL
                radius: 10
                placeholderColor: Theme.quaternaryFill

                PictureNote {
                    anchors.centerIn: parent
                    width: parent.width - 48
                    text: detailImage.note
                }
                // A large picture takes seconds to decode: the box says it is coming.
                BusyIndicator {
                    objectName: "detailImageLoading"
                    anchors.centerIn: parent
                    visible: detailImage.status === DetailImage.Loading
                    running: visible
                }
            }

            Box {
                objectName: "routingSection"
                // Not yet in a capsule (or its capsule is gone).
                Column {
                    visible: !detail.isRouted
                    width: parent.width
                    spacing: 10
                    Item {
                        width: parent.width
                        height: 20
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "tray"; size: 13; color: Theme.textSecondary }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Needs screening · not yet routed")
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: Theme.textSecondary
                            }
                        }
                        BusyIndicator {
                            objectName: "routingProgress"
                            visible: detail.isWorking
                            running: visible
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                        }
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: qsTr("Send this to a capsule to classify it. Routing sends the image to Claude (if you've set an API key) for capsule-scoped analysis.")
                        font.pixelSize: 11
                        color: Theme.textSecondary
                    }
                    Text {
                        visible: !detail.hasCapsules
                        text: qsTr("No capsules yet. Create one in Settings → Capsules.")
                        font.pixelSize: 12
                        color: Theme.textTertiary
                    }
                    FlowLayout {
                        objectName: "capsuleChips"
                        visible: detail.hasCapsules
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: detail.capsuleChips
                            AbstractButton {
                                id: capsuleChip
                                required property var modelData
                                objectName: "capsuleChip"
                                enabled: !detail.isWorking
                                opacity: enabled ? 1 : 0.5
                                leftPadding: 10
                                rightPadding: 10
                                topPadding: 5
                                bottomPadding: 5
                                onClicked: detail.routeTo(capsuleChip.modelData.id)
                                background: Rectangle { radius: height / 2; color: Theme.brandGlass }
                                contentItem: Row {
                                    spacing: 4
                                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: capsuleChip.modelData.symbol; size: 12; color: Theme.chipText }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: capsuleChip.modelData.name
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        font.weight: Font.Medium
                                        color: Theme.chipText
                                    }
                                }
                            }
                        }
                    }
                }
                // Filed in a capsule.
                Column {
                    visible: detail.isRouted
                    width: parent.width
                    spacing: 8
                    Item {
                        width: parent.width
                        height: 24
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: detail.capsuleSymbol; size: 14; color: Theme.brand }
                            Text {
                                objectName: "routedCapsuleName"
                                anchors.verticalCenter: parent.verticalCenter
                                text: detail.capsuleName
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                        }
                        AbstractButton {
                            id: capsuleMenuButton
                            objectName: "capsuleMenuButton"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 22
                            height: 22
                            enabled: !detail.isWorking
                            background: null
                            contentItem: Item {
                                SymbolIcon { visible: !detail.isWorking; anchors.centerIn: parent; name: "ellipsis.circle"; size: 15; color: Theme.textSecondary }
                                BusyIndicator { visible: detail.isWorking; running: visible; anchors.fill: parent }
                            }
                            onClicked: {
                                capsuleMenu.fill()
                                capsuleMenu.popup(capsuleMenuButton, 0, capsuleMenuButton.height + 2)
                            }
                        }
                        Menu {
                            id: capsuleMenu
                            objectName: "capsuleMenu"
                            // Held from script as well: the menu alone does not keep a
                            // row made here from the script engine's collector.
                            property var rows: []
                            function fill() {
                                while (count > 0)
                                    takeItem(0).destroy()
                                const entries = detail.capsuleMenu
                                const made = []
                                for (let i = 0; i < entries.length; ++i) {
                                    const e = entries[i]
                                    made.push(e.type === "divider" ? separator.createObject(null)
                                              : menuAction.createObject(null, { text: e.title, kind: e.action, targetID: e.id }))
                                    addItem(made[made.length - 1])
                                }
                                rows = made
                            }
                        }
                    }
                    Repeater {
                        model: [
                            { label: qsTr("Group"), kind: "group" },
                            { label: qsTr("Tag"), kind: "item" }
                        ]
                        Row {
                            required property var modelData
                            readonly property bool isGroup: modelData.kind === "group"
                            width: parent.width
                            spacing: 4
                            Text {
                                width: 60
                                text: parent.modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.textSecondary
                            }
                            Text {
                                objectName: parent.isGroup ? "groupValue" : "itemValue"
                                width: parent.width - 60 - 16 - 8
                                text: parent.isGroup ? detail.groupText : detail.itemText
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: Theme.textPrimary
                            }
                            PencilMenu {
                                objectName: parent.isGroup ? "groupMenu" : "itemMenu"
                                visible: parent.isGroup || detail.hasItemMenu
                                help: parent.isGroup ? qsTr("Set group manually") : qsTr("Set item manually")
                                entries: parent.isGroup ? detail.groupMenu : detail.itemMenu
                                onCleared: parent.isGroup ? detail.clearGroup() : detail.clearItem()
                                onChosen: (name) => parent.isGroup ? detail.setGroup(name) : detail.setItem(name)
                            }
                        }
                    }
                    // Filed, but the analysis gave no answer: why, and another try.
                    Rectangle {
                        objectName: "analysisFailureNote"
                        visible: detail.analysisFailureText !== ""
                        width: parent.width
                        height: failureRow.height + 16
                        radius: 6
                        color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.1)
                        border.width: 0.5
                        border.color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.6)
                        Row {
                            id: failureRow
                            x: 10
                            y: 8
                            width: parent.width - 20
                            spacing: 8
                            SymbolIcon {
                                id: failureIcon
                                name: "exclamationmark.triangle.fill"
                                size: 13
                                color: Theme.warning
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - failureIcon.width - reclassifyButton.width - 2 * parent.spacing
                                spacing: 2
                                Text {
                                    width: parent.width
                                    objectName: "analysisFailureTitle"
                                    text: detail.analysisFailureTitle
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.textPrimary
                                }
                                Text {
                                    objectName: "analysisFailureReason"
                                    width: parent.width
                                    text: detail.analysisFailureText
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: Theme.textSecondary
                                }
                            }
                            Button {
                                id: reclassifyButton
                                objectName: "reclassifyButton"
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Re-classify")
                                enabled: !detail.isWorking
                                onClicked: detail.reclassify()
                            }
                        }
                    }
                }
            }

            Box {
                title: qsTr("Tags")
                Column {
                    visible: detail.autoTags.length > 0
                    width: parent.width
                    spacing: 4
                    Caption { text: qsTr("Auto") }
                    TagWrap { objectName: "autoTags"; width: parent.width; tags: detail.autoTags }
                }
                Column {
                    width: parent.width
                    spacing: 4
                    Caption { text: qsTr("Yours") }
                    Column {
                        width: parent.width
                        spacing: 6
                        FlowLayout {
                            objectName: "manualTags"
                            width: parent.width
                            spacing: 6
                            Repeater {
                                model: detail.manualTags
                                Rectangle {
                                    id: tagChip
                                    required property string modelData
                                    implicitWidth: chipRow.implicitWidth + 16
                                    implicitHeight: chipRow.implicitHeight + 6
                                    radius: height / 2
                                    color: Theme.brandGlassStrong
                                    Row {
                                        id: chipRow
                                        anchors.centerIn: parent
                                        spacing: 4
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: tagChip.modelData
                                            textFormat: Text.PlainText
                                            font.pixelSize: 12
                                            font.weight: Font.Medium
                                            color: Theme.chipText
                                        }
                                        AbstractButton {
                                            anchors.verticalCenter: parent.verticalCenter
                                            implicitWidth: 12
                                            implicitHeight: 12
                                            Accessible.name: qsTr("Remove")
                                            background: null
                                            contentItem: SymbolIcon {
                                                name: "xmark"
                                                size: 9
                                                color: Theme.chipText
                                            }
                                            onClicked: detail.removeTag(tagChip.modelData)
                                        }
                                    }
                                }
                            }
                        }
                        TextField {
                            objectName: "tagField"
                            width: parent.width
                            placeholderText: qsTr("Add tag (comma or return to commit)")
                            text: detail.draft
                            onTextEdited: detail.draft = text
                            onAccepted: detail.commitDraft()
                        }
                    }
                }
            }

            Box {
                visible: detail.aiDescription !== ""
                title: qsTr("Description")
                DataText { objectName: "descriptionText"; text: detail.descriptionShown; font.pixelSize: 13 }
                MoreButton {
                    objectName: "descriptionMore"
                    visible: detail.descriptionIsLong
                    expanded: detail.showFullDescription
                    onClicked: detail.showFullDescription = !detail.showFullDescription
                }
            }

            Box {
                visible: detail.sceneCategoriesText !== ""
                title: qsTr("Scene categories")
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: detail.sceneCategoriesText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }

            Box {
                visible: detail.ocrText !== "" || detail.ocrCutText !== ""
                Row {
                    spacing: 8
                    Text {
                        text: qsTr("OCR text")
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Text {
                        objectName: "ocrCount"
                        text: detail.ocrCountText
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.family: Theme.mono11.family
                        color: Theme.textSecondary
                    }
                }
                // Cut short at the time limit: said before the text, which is only part of the page.
                Row {
                    visible: detail.ocrCutText !== ""
                    width: parent.width
                    spacing: 6
                    SymbolIcon {
                        id: cutIcon
                        name: "exclamationmark.triangle.fill"
                        size: 12
                        color: Theme.warning
                    }
                    Text {
                        objectName: "ocrCutNote"
                        width: parent.width - cutIcon.width - parent.spacing
                        text: detail.ocrCutText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.textSecondary
                    }
                }
                DataText { objectName: "ocrText"; text: detail.ocrTextShown; font.family: Theme.mono11.family; font.pixelSize: 13 }
                MoreButton {
                    objectName: "ocrTextMore"
                    visible: detail.ocrTextIsLong
                    expanded: detail.showFullOcrText
                    onClicked: detail.showFullOcrText = !detail.showFullOcrText
                }
            }

            Repeater {
                model: detail.isRouted ? [
                    { title: qsTr("What the model saw (per-shot prompt)"), kind: "prompt" },
                    { title: qsTr("System instructions (for this capsule)"), kind: "system" }
                ] : []
                Box {
                    id: disclosure
                    required property var modelData
                    readonly property bool isPrompt: modelData.kind === "prompt"
                    readonly property bool expanded: isPrompt ? detail.showPrompt : detail.showSystemInstructions
                    objectName: isPrompt ? "promptDisclosure" : "systemDisclosure"
                    AbstractButton {
                        width: parent.width
                        height: 20
                        background: null
                        onClicked: disclosure.isPrompt ? detail.showPrompt = !detail.showPrompt
                                                       : detail.showSystemInstructions = !detail.showSystemInstructions
                        contentItem: Row {
                            spacing: 6
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: disclosure.expanded ? "chevron.down" : "chevron.right"
                                size: 10
                                color: Theme.textSecondary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: disclosure.modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Theme.textPrimary
                            }
                        }
                    }
                    DataText {
                        visible: disclosure.expanded
                        objectName: disclosure.isPrompt ? "promptText" : "systemPromptText"
                        topPadding: 6
                        text: disclosure.expanded ? (disclosure.isPrompt ? detail.promptText : detail.systemPromptText) : ""
                        font.family: Theme.mono11.family
                        font.pixelSize: 11
                    }
                }
            }

            Box {
                title: qsTr("Metadata")
                Column {
                    id: metadata
                    width: parent.width
                    spacing: 4
                    Repeater {
                        model: [
                            { label: qsTr("Captured"), value: detail.capturedText },
                            { label: qsTr("File"), value: detail.fileName }
                        ]
                        Row {
                            required property var modelData
                            spacing: 8
                            Text { width: 70; text: parent.modelData.label; font.pixelSize: 12; color: Theme.textSecondary }
                            // A long file name wraps inside the box, anywhere
                            // if it must; past three lines the rest is elided
                            // (the whole name is the window's title).
                            Text {
                                objectName: "metadataValue"
                                width: metadata.width - 78
                                text: parent.modelData.value
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                maximumLineCount: 3
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: Theme.textPrimary
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: separator
        MenuSeparator {}
    }
    Component {
        id: menuAction
        MenuItem {
            property string kind
            property string targetID
            onTriggered: {
                if (kind === "reclassify")
                    detail.reclassify()
                else if (kind === "capsule")
                    detail.routeTo(targetID)
                else
                    detail.sendToInbox()
            }
        }
    }
}
