import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Settings

// The Prompts tab: read-only previews of what the two classifiers are told
// for one capsule.
Column {
    id: tab
    objectName: "promptsSettings"
    padding: 24
    spacing: 16

    PromptsSettingsModel { id: prompts }

    Rectangle {
        width: tab.width - 48
        height: info.implicitHeight + 20
        radius: 8
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.04)
        Row {
            id: info
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 8
            SymbolIcon {
                name: "lock.shield"
                size: 16
                color: Theme.success
            }
            Text {
                width: parent.width - 24
                text: "Capsule classification only runs when you route a shot. Shots that need screening are never sent to any LLM."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
        }
    }

    Text {
        objectName: "noCapsulesHint"
        visible: !prompts.hasCapsules
        width: tab.width - 48
        padding: 16
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "Create a capsule in the Capsules tab to see its prompt."
        textFormat: Text.PlainText
        font: Theme.ui13
        color: Theme.textSecondary
    }

    Row {
        visible: prompts.hasCapsules
        spacing: 10
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Inspecting capsule"
            textFormat: Text.PlainText
            font: Theme.ui13
            color: Theme.textPrimary
        }
        ComboBox {
            id: picker
            objectName: "capsulePicker"
            anchors.verticalCenter: parent.verticalCenter
            width: 240
            model: prompts.capsuleOptions
            textRole: "name"
            currentIndex: prompts.pickerIndex
            displayText: currentIndex < 0 ? "" : currentText
            onActivated: (i) => prompts.pick(i)
            font: Theme.ui13
            delegate: ItemDelegate {
                id: promptRow
                required property var modelData
                required property int index
                width: picker.width
                highlighted: picker.highlightedIndex === promptRow.index
                contentItem: Text {
                    text: promptRow.modelData.name
                    textFormat: Text.PlainText
                    font: Theme.ui13
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                }
            }
            contentItem: Text {
                leftPadding: 10
                rightPadding: picker.indicator.width
                text: picker.displayText
                textFormat: Text.PlainText
                font: Theme.ui13
                color: Theme.textPrimary
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                implicitHeight: 28
                radius: 6
                color: Theme.surfaceElevated
                border.width: 1
                border.color: Theme.strokeStandard
            }
        }
    }

    Repeater {
        model: prompts.sections
        delegate: Rectangle {
            id: card
            required property var modelData
            required property int index
            property bool showSystem: true
            property bool showUser: false
            objectName: "promptSection" + index
            width: tab.width - 48
            height: cardBody.implicitHeight + 24
            radius: 10
            color: Theme.dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(1, 1, 1, 0.75)
            border.width: 1
            border.color: Theme.strokeSubtle

            Column {
                id: cardBody
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8

                Item {
                    width: parent.width
                    height: Math.max(cardTitle.implicitHeight, copyButton.height)
                    Text {
                        id: cardTitle
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    AbstractButton {
                        id: copyButton
                        objectName: "copySystemPromptButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22
                        height: 22
                        hoverEnabled: true
                        Accessible.name: "Copy system prompt"
                        ToolTip.visible: hovered
                        ToolTip.text: "Copy system prompt"
                        ToolTip.delay: 500
                        onClicked: prompts.copySystemPrompt(card.index)
                        contentItem: SymbolIcon {
                            name: "doc.on.doc"
                            size: 13
                            color: copyButton.hovered ? Theme.textPrimary : Theme.textSecondary
                        }
                    }
                }
                SettingsCaption {
                    topPadding: 0
                    bottomPadding: 0
                    text: card.modelData.when
                }

                Disclosure {
                    title: "System prompt"
                    detail: card.modelData.systemPromptLength + " chars"
                    open: card.showSystem
                    onToggled: card.showSystem = !card.showSystem
                }
                PromptBlock {
                    visible: card.showSystem
                    text: card.modelData.systemPrompt
                }
                Disclosure {
                    title: "User-message template"
                    open: card.showUser
                    onToggled: card.showUser = !card.showUser
                }
                PromptBlock {
                    visible: card.showUser
                    text: card.modelData.userPromptTemplate
                }
            }
        }
    }

    component Disclosure: AbstractButton {
        id: disclosure
        property string title
        property string detail
        property bool open: false
        signal toggled()
        width: parent.width
        height: 22
        onClicked: toggled()
        contentItem: Row {
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: disclosure.open ? "chevron.down" : "chevron.right"
                size: 11
                color: Theme.textSecondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: disclosure.title
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: disclosure.detail !== ""
                text: disclosure.detail
                textFormat: Text.PlainText
                font: Theme.mono11
                color: Theme.textSecondary
            }
        }
    }

    component PromptBlock: Rectangle {
        id: block
        property alias text: body.text
        width: parent.width
        height: body.implicitHeight + 20
        radius: 6
        color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g, Theme.textSecondary.b, 0.08)
        TextEdit {
            id: body
            x: 10
            y: 10
            width: parent.width - 20
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font: Theme.mono11
            color: Theme.textPrimary
            selectionColor: Theme.brand
        }
    }
}
