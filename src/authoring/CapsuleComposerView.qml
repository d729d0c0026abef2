import QtQuick
import QtQuick.Controls
import Brisolt.Authoring
import Brisolt.Design

// The capsule composer sheet: a chat in which the language model proposes
// capsules, and a button that saves the latest proposal. All decisions are
// the view model's; hosts connect its saved() and cancelled() signals.
Rectangle {
    id: root
    property CapsuleComposerViewModel viewModel: CapsuleComposerViewModel {}

    width: 560
    height: 680
    color: Theme.surface

    Component.onCompleted: {
        viewModel.refreshTransport()
        viewModel.seedGreeting()
    }
    onVisibleChanged: if (visible) viewModel.refreshTransport()

    Column {
        anchors.fill: parent
        spacing: 0

        // Header
        Item {
            width: parent.width
            height: title.implicitHeight + 28
            Text {
                id: title
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "New capsule"
                textFormat: Text.PlainText
                font: Theme.brand20
                color: Theme.textPrimary
            }
            Rectangle {
                objectName: "closeButton"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                radius: 11
                color: Theme.surfaceElevated
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 11
                    color: Theme.textSecondary
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.viewModel.cancel()
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }

        // Body: the chat, or the sign-in panel while no model can be reached.
        Item {
            width: parent.width
            height: root.height - y

            Column {
                objectName: "signInPanel"
                visible: root.viewModel.showsSignIn
                anchors.centerIn: parent
                width: parent.width
                spacing: 12
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "person.crop.circle.badge.questionmark"
                    size: 32
                    color: Theme.brand
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Sign in to use AI composer"
                    textFormat: Text.PlainText
                    font: Theme.brand16
                    color: Theme.textPrimary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(380, parent.width - 40)
                    text: "AI-assisted capsule creation needs an account (or your own Anthropic API key — Settings → Integrations)."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 13
                    color: Theme.textSecondary
                }
            }

            Column {
                objectName: "chat"
                visible: !root.viewModel.showsSignIn
                anchors.fill: parent
                spacing: 0

                Flickable {
                    id: transcript
                    objectName: "transcript"
                    width: parent.width
                    height: parent.height - inputBar.height
                    clip: true
                    contentWidth: width
                    contentHeight: entries.height + 40
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}

                    Column {
                        id: entries
                        x: 20
                        y: 20
                        width: transcript.width - 40
                        spacing: 12

                        Repeater {
                            model: root.viewModel.transcript
                            delegate: Loader {
                                required property string kind
                                required property string html
                                required property string countLabel
                                required property var capsules
                                width: entries.width
                                sourceComponent: kind === "proposal" ? proposalView : bubbleView

                                Component {
                                    id: bubbleView
                                    ChatBubble {
                                        width: entries.width
                                        html: parent ? parent.html : ""
                                        isAssistant: parent ? parent.kind === "assistant" : true
                                    }
                                }
                                Component {
                                    id: proposalView
                                    InlineProposal {
                                        width: entries.width
                                        capsules: parent ? parent.capsules : []
                                        countLabel: parent ? parent.countLabel : ""
                                    }
                                }
                            }
                        }
                        ThinkingBubble {
                            objectName: "thinking"
                            width: entries.width
                            visible: root.viewModel.stage === CapsuleComposerViewModel.Thinking
                        }
                        ErrorBubble {
                            objectName: "error"
                            width: entries.width
                            visible: root.viewModel.stage === CapsuleComposerViewModel.Error
                            message: root.viewModel.errorMessage
                            onDismissed: root.viewModel.dismissError()
                        }
                    }

                    NumberAnimation {
                        id: scroller
                        target: transcript
                        property: "contentY"
                        duration: 180
                        easing.type: Easing.OutCubic
                    }
                    function scrollToBottom() {
                        scroller.stop()
                        scroller.to = Math.max(0, contentHeight - height)
                        scroller.start()
                    }
                    onContentHeightChanged: scrollToBottom()
                    Connections {
                        target: root.viewModel
                        function onScrollTargetChanged() { transcript.scrollToBottom() }
                    }
                }

                // Input bar
                Column {
                    id: inputBar
                    width: parent.width
                    Rectangle {
                        width: parent.width
                        height: 0.5
                        color: Theme.border
                    }
                    Row {
                        x: 12
                        width: parent.width - 24
                        height: Math.max(field.height, 34) + 24
                        spacing: 8

                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - send.width - save.width - 16
                            height: field.height
                            radius: 8
                            color: Theme.surfaceElevated

                            TextArea {
                                id: field
                                objectName: "draftField"
                                width: parent.width
                                height: Math.min(contentHeight, 4 * font.pixelSize * 1.3) + 16
                                leftPadding: 12
                                rightPadding: 12
                                topPadding: 8
                                bottomPadding: 8
                                background: null
                                wrapMode: TextEdit.Wrap
                                textFormat: TextEdit.PlainText
                                font.pixelSize: 13
                                color: Theme.textPrimary
                                placeholderText: root.viewModel.placeholder
                                placeholderTextColor: Theme.textTertiary
                                enabled: root.viewModel.stage !== CapsuleComposerViewModel.Thinking
                                text: root.viewModel.draft
                                onTextChanged: if (text !== root.viewModel.draft) root.viewModel.draft = text
                                // Return sends; Shift+Return starts a new line.
                                Keys.onReturnPressed: (event) => submit(event)
                                Keys.onEnterPressed: (event) => submit(event)
                                function submit(event) {
                                    if (event.modifiers & Qt.ShiftModifier)
                                        event.accepted = false
                                    else
                                        root.viewModel.send()
                                }
                            }
                        }

                        Rectangle {
                            id: send
                            objectName: "sendButton"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 34
                            height: 34
                            radius: 17
                            color: Theme.brand
                            opacity: root.viewModel.canSend ? 1.0 : 0.4
                            SymbolIcon {
                                anchors.centerIn: parent
                                name: "arrow.up"
                                size: 13
                                color: Theme.brandText
                            }
                            MouseArea {
                                anchors.fill: parent
                                enabled: root.viewModel.canSend
                                onClicked: root.viewModel.send()
                            }
                        }

                        Rectangle {
                            id: save
                            objectName: "saveButton"
                            anchors.verticalCenter: parent.verticalCenter
                            width: saveRow.width + 24
                            height: 34
                            radius: 8
                            color: Theme.brand
                            opacity: root.viewModel.canSave ? 1.0 : 0.3
                            Row {
                                id: saveRow
                                anchors.centerIn: parent
                                spacing: 4
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "checkmark"
                                    size: 11
                                    color: Theme.brandText
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: root.viewModel.saveButtonTitle
                                    textFormat: Text.PlainText
                                    font: Theme.ui12b
                                    color: Theme.brandText
                                }
                            }
                            MouseArea {
                                id: saveArea
                                anchors.fill: parent
                                hoverEnabled: true
                                enabled: root.viewModel.canSave
                                onClicked: root.viewModel.saveProposal()
                            }
                            ToolTip.visible: saveHover.hovered
                            ToolTip.text: root.viewModel.saveTooltip
                            HoverHandler { id: saveHover }
                        }
                    }
                }
            }
        }
    }
}
