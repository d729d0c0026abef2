import QtQuick
import Brisolt.Design
import Brisolt.Settings

// The General tab: library folder and retention, capture, notifications.
Column {
    id: tab
    objectName: "generalSettings"
    padding: 24
    spacing: 22

    GeneralSettingsModel { id: general }

    SettingsSection {
        width: tab.width - 48
        title: "Library"
        SettingsRow {
            label: "Watched folder"
            id: folderRow
            Text {
                objectName: "watchedFolderText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, folderRow.controlWidth - changeButton.width - 8)
                text: general.watchedFolderText
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font: Theme.mono11
                color: Theme.textSecondary
            }
            BorderedButton {
                id: changeButton
                objectName: "changeFolderButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Change…"
                onClicked: general.pickWatchedFolder()
            }
        }
        SettingsRow {
            label: "Delete ephemerals after"
            SettingsStepper {
                objectName: "retentionStepper"
                value: general.retentionDays
                from: general.retentionMinimum
                to: general.retentionMaximum
                valueText: general.retentionText
                onStepped: (v) => general.setRetentionDays(v)
            }
        }
    }

    SettingsSection {
        width: tab.width - 48
        title: "Capture"
        SettingsRow {
            visible: general.previewSettingAvailable
            label: "Skip the system preview thumbnail"
            BrandSwitch {
                objectName: "skipPreviewSwitch"
                isOn: general.skipPreview
                onClicked: general.setSkipPreview(isOn)
            }
        }
        SettingsCaption {
            visible: general.previewSettingAvailable
            text: "The system normally shows a thumbnail in the bottom-right after a capture. Skipping it makes Brisolt's HUD pop instantly — drag straight from Brisolt when you need to send a shot somewhere."
        }
        SettingsRow {
            label: "Auto-skip after"
            divider: general.previewSettingAvailable
            SettingsStepper {
                objectName: "autoSkipStepper"
                value: general.autoSkipSeconds
                from: general.autoSkipMinimum
                to: general.autoSkipMaximum
                valueText: general.autoSkipText
                monospacedDigits: true
                onStepped: (v) => general.setAutoSkipSeconds(v)
            }
        }
        SettingsCaption {
            text: general.autoSkipCaption
        }
    }

    SettingsSection {
        width: tab.width - 48
        title: "Notifications"
        SettingsRow {
            label: "Weekly review reminder"
            BrandSwitch {
                objectName: "reminderSwitch"
                isOn: general.notificationsEnabled
                onClicked: general.setNotificationsEnabled(isOn)
            }
        }
        SettingsCaption {
            text: "Brisolt can nudge you once a week to review recent screenshots. Never more often than that."
        }
    }
}
