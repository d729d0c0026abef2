import QtQuick
import Brisolt.Design
import Brisolt.Onboarding

// Third step: where screenshots go, and up to two switches. "Continue" saves it all.
Column {
    id: root
    signal continued()
    spacing: 32

    readonly property alias model: prefsStep
    ScreenshotPreferencesStepModel {
        id: prefsStep
        onContinued: root.continued()
    }

    FolderChooserDialog {
        id: folderDialog
        title: "Choose Folder"
        acceptLabel: "Watch this folder"
        currentFolder: prefsStep.dialogFolder
        onAccepted: prefsStep.folderChosen(selectedFolder)
    }

    StepHeader {
        width: root.width
        title: "Update Screenshot Preferences"
        subtitle: "Required for the smoothest workflow."
    }

    Column {
        width: root.width
        spacing: 12

        Surface {
            width: parent.width
            size: DesignMetrics.SurfaceStandard
            Column {
                id: folderSection
                width: parent.width
                spacing: 0

                Row {
                    width: parent.width
                    spacing: 14
                    IconTile { symbolName: "folder.fill"; size: DesignMetrics.TileLarge; tinted: false }
                    Column {
                        spacing: 2
                        Text {
                            text: "Destination & Watch Folder"
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            font.bold: true
                            color: Theme.textPrimary
                        }
                        Text {
                            text: "The default folder your screenshots will live in."
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.textSecondary
                        }
                    }
                }

                Item { width: 1; height: 14 }
                Column {
                    x: 58
                    width: parent.width - 58
                    spacing: 14
                    FolderOption {
                        objectName: "createNewOption"
                        choice: ScreenshotPreferencesStepModel.CreateNew
                        title: "Create New Folder"
                        badge: "(Recommended)"
                        caption: "~/Brisolt"
                        captionIsPath: true
                    }
                    FolderOption {
                        objectName: "useExistingOption"
                        choice: ScreenshotPreferencesStepModel.UseExisting
                        title: "Use Existing Folder"
                        caption: prefsStep.customFolderPath !== "" ? prefsStep.customFolderPath
                                                                   : "Pick any folder, we'll watch it for new shots."
                        captionIsPath: prefsStep.customFolderPath !== ""
                        showsChooseButton: true
                    }
                }
                Item { width: 1; height: 16 }
                Text {
                    x: 58
                    width: parent.width - 58
                    text: "If you use an existing folder, pre-existing files will not be automatically processed."
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.italic: true
                    color: Theme.textTertiary
                    wrapMode: Text.WordWrap
                }
            }
        }

        ToggleRow {
            objectName: "launchAtLoginRow"
            symbol: "power"
            title: "Launch Brisolt on Startup"
            caption: "Keeps Brisolt running so it catches every screenshot."
            isOn: prefsStep.launchAtLogin
            onToggled: (on) => prefsStep.launchAtLogin = on
        }
        ToggleRow {
            objectName: "showCapturesInstantlyRow"
            visible: prefsStep.offersShowCapturesInstantly
            symbol: "bolt.fill"
            title: "Show Captures Instantly"
            caption: "Skips the system's preview thumbnail so the Brisolt HUD pops right away."
            isOn: prefsStep.showCapturesInstantly
            onToggled: (on) => prefsStep.showCapturesInstantly = on
        }
    }

    Text {
        objectName: "locationNotice"
        visible: prefsStep.locationNotice !== ""
        width: root.width
        text: prefsStep.locationNotice
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    Text {
        objectName: "errorText"
        visible: prefsStep.hasError
        width: root.width
        text: prefsStep.errorMessage
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: "red"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    OnboardingPrimaryButtonStyle {
        objectName: "continueButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Continue"
        isDisabled: prefsStep.isWorking
        enabled: !prefsStep.isWorking
        onClicked: prefsStep.continueTapped()
    }

    component FolderOption: Item {
        id: option
        property int choice
        property string title
        property string badge
        property string caption
        property bool captionIsPath
        property bool showsChooseButton: false
        readonly property bool selected: prefsStep.folderChoice === choice

        width: parent.width
        implicitHeight: Math.max(optionRow.implicitHeight, chooseButton.visible ? chooseButton.implicitHeight : 0)
        height: implicitHeight

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: prefsStep.folderChoice = option.choice
        }
        Row {
            id: optionRow
            spacing: 12
            BrandRadio {
                y: 2
                isSelected: option.selected
            }
            Column {
                spacing: 2
                Row {
                    spacing: 6
                    Text {
                        id: optionTitle
                        text: option.title
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.textPrimary
                    }
                    Text {
                        visible: option.badge !== ""
                        anchors.baseline: optionTitle.baseline
                        text: option.badge
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.textTertiary
                    }
                }
                Text {
                    width: Math.min(implicitWidth, option.width - 30 - (chooseButton.visible ? chooseButton.width + 12 : 0))
                    text: option.caption
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.family: option.captionIsPath ? "monospace" : Qt.application.font.family
                    font.pixelSize: option.captionIsPath ? 11 : 12
                    color: option.captionIsPath ? Theme.textTertiary : Theme.textSecondary
                }
            }
        }
        OnboardingGhostButtonStyle {
            id: chooseButton
            objectName: "chooseFolderButton"
            visible: option.showsChooseButton && option.selected
            anchors.right: parent.right
            anchors.top: parent.top
            text: "Choose Folder"
            onClicked: folderDialog.open()
        }
    }

    component ToggleRow: Surface {
        id: toggle
        property string symbol
        property string title
        property string caption
        property bool isOn
        signal toggled(bool on)

        width: parent.width
        size: DesignMetrics.SurfaceStandard
        Item {
            width: parent.width
            height: Math.max(tile.height, texts.implicitHeight, brandSwitch.implicitHeight)
            IconTile {
                id: tile
                anchors.verticalCenter: parent.verticalCenter
                symbolName: toggle.symbol
                size: DesignMetrics.TileMedium
                tinted: false
            }
            Column {
                id: texts
                anchors.left: tile.right
                anchors.leftMargin: 16
                anchors.right: brandSwitch.left
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: toggle.title
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.textPrimary
                }
                Text {
                    width: parent.width
                    text: toggle.caption
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.textSecondary
                    wrapMode: Text.WordWrap
                }
            }
            BrandSwitch {
                id: brandSwitch
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                isOn: toggle.isOn
                onIsOnChanged: if (isOn !== toggle.isOn) toggle.toggled(isOn)
            }
        }
    }
}
