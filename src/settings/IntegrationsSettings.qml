import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Settings

// The Integrations tab: the user's own API key and which classifier runs.
Column {
    id: tab
    objectName: "integrationsSettings"
    padding: 24
    spacing: 22

    IntegrationsSettingsModel { id: keys }
    // Another tab chosen: the field is left, even where it kept the focus.
    onVisibleChanged: if (!visible) keys.commit()

    SettingsSection {
        width: tab.width - 48
        title: "Cloud classification (recommended)"
        SettingsRow {
            label: "Anthropic API key"
            TextField {
                id: keyField
                objectName: "apiKeyField"
                width: 300
                echoMode: TextInput.Password
                text: keys.apiKeyText
                font: Theme.ui13
                color: Theme.textPrimary
                placeholderTextColor: Theme.textTertiary
                selectByMouse: true
                // Stored when editing ends, not per keystroke: a locked
                // keyring asks to be unlocked at every write.
                onTextEdited: keys.edit(text)
                onEditingFinished: keys.commit()
                // A paste with a line break is refused: show the text from before it.
                Connections {
                    target: keys
                    function onApiKeyTextChanged() {
                        if (keyField.text !== keys.apiKeyText)
                            keyField.text = keys.apiKeyText
                    }
                }
                leftPadding: 8
                verticalAlignment: TextInput.AlignVCenter
                background: Rectangle {
                    implicitHeight: 28
                    radius: 6
                    color: Theme.surfaceElevated
                    border.width: 1
                    border.color: keyField.activeFocus ? Theme.brand : Theme.strokeStandard
                }
            }
        }
        Row {
            objectName: "keyStatus"
            spacing: 6
            topPadding: 6
            bottomPadding: 4
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: keys.statusSymbol
                size: 13
                color: keys.usesCloud ? Theme.success : keys.nothingClassifies ? Theme.warning : Theme.textSecondary
            }
            Text {
                objectName: "keyStatusText"
                anchors.verticalCenter: parent.verticalCenter
                text: keys.statusText
                textFormat: Text.PlainText
                font: Theme.ui11
                color: keys.usesCloud ? Theme.success : Theme.textSecondary
            }
        }
        SettingsCaption {
            objectName: "keyError"
            visible: keys.errorText !== ""
            text: keys.errorText
            color: Theme.danger
        }
        Column {
            width: parent.width
            spacing: 4
            bottomPadding: 4
            SettingsCaption {
                text: "Brisolt only calls the API when you explicitly route a screenshot to a capsule. Shots that need screening stay 100% local."
            }
            SettingsCaption {
                text: "Cost: roughly $0.001 per routed shot. Images are sent to Anthropic's servers only at routing time."
            }
        }
    }
}
