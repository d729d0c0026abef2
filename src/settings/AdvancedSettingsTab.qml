import QtQuick
import Brisolt.App
import Brisolt.Design
import Brisolt.Settings

// The Advanced tab: the system screenshot location, onboarding, the library
// index, the capture card, privacy, then the diagnostic panels and the
// capture-card tuning. Everything acts at once.
Column {
    id: tab
    objectName: "advancedSettings"
    padding: 24
    spacing: 22

    AdvancedSettingsModel { id: advanced }

    component DangerButton: BorderedButton {
        id: danger
        contentItem: Text {
            text: danger.text
            textFormat: Text.PlainText
            font: Theme.ui13
            color: Theme.danger
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    SettingsSection {
        width: tab.width - 48
        title: "System screenshot default"
        SettingsRow {
            visible: advanced.didChangeScreenshotLocation
            label: "Current"
            Text {
                text: "Brisolt folder"
                textFormat: Text.PlainText
                font: Theme.ui13
                color: Theme.textSecondary
            }
        }
        SettingsRow {
            visible: advanced.didChangeScreenshotLocation
            BorderedButton {
                objectName: "restoreLocationButton"
                text: "Restore original location"
                onClicked: advanced.restoreScreenshotLocation()
            }
        }
        SettingsCaption {
            visible: advanced.didChangeScreenshotLocation && advanced.hasRestoreError
            objectName: "restoreErrorText"
            text: advanced.restoreError
            color: Theme.danger
        }
        Text {
            visible: !advanced.didChangeScreenshotLocation
            objectName: "locationUnchangedText"
            width: parent.width
            topPadding: 10
            bottomPadding: 10
            text: "The system screenshot default is unchanged."
            textFormat: Text.PlainText
            font: Theme.ui13
            color: Theme.textSecondary
        }
    }

    SettingsSection {
        width: tab.width - 48
        title: "Onboarding"
        SettingsRow {
            BorderedButton {
                objectName: "rerunOnboardingButton"
                text: "Re-run onboarding"
                onClicked: advanced.showingOnboardingReset = true
            }
        }
    }

    SettingsSection {
        width: tab.width - 48
        title: "Library"
        SettingsRow {
            DangerButton {
                objectName: "resetLibraryButton"
                text: "Reset library (delete all indexed data)"
                onClicked: advanced.showingLibraryReset = true
            }
        }
    }

    SettingsSection {
        width: tab.width - 48
        title: "Capture HUD (debug)"
        SettingsRow {
            BorderedButton {
                objectName: "showHUDButton"
                text: "Show HUD for most recent screenshot"
                onClicked: advanced.showHUDForMostRecentShot()
            }
        }
        SettingsCaption {
            text: "Diagnostic: forces the HUD to appear with the most recent shot in the library. Use to verify the HUD itself is working independently of the folder watcher."
        }
    }

    SettingsSection {
        width: tab.width - 48
        title: "Privacy"
        SettingsRow {
            label: "Send anonymous usage data"
            BrandSwitch {
                objectName: "analyticsSwitch"
                isOn: PreferencesService.analyticsOptedIn
                onClicked: PreferencesService.analyticsOptedIn = isOn
            }
        }
        SettingsCaption {
            // A fixed text of ours whose one bold word is its only markup;
            // the word joiner keeps the file's name on one line.
            objectName: "privacyCaption"
            textFormat: Text.MarkdownText
            text: "Helps us understand how Brisolt is used so we can improve it. We send named events tied to your actions, bucketed counts of your library, and the names you give your **capsules** (so we can see what kinds of references people collect). We never send: folder names (folders are private), the screenshots themselves, what's in them, or what you search for. See docs/\u2060Analytics.md for the full list. You can turn this off at any time — when it's off, no events leave your computer."
        }
    }

    AIUsagePanel { width: tab.width - 48 }
    BackendDebugPanel { width: tab.width - 48 }

    HudTuningSectionView { width: tab.width - 48; section: HudTuningSection.Entrance }
    HudTuningSectionView { width: tab.width - 48; section: HudTuningSection.Stack }
    HudTuningSectionView { width: tab.width - 48; section: HudTuningSection.PanelExit }
    HudTuningSectionView { width: tab.width - 48; section: HudTuningSection.Timer }

    ConfirmationDialog {
        id: onboardingReset
        objectName: "rerunOnboardingDialog"
        title: "Re-run onboarding?"
        message: "Your screenshots stay where they are. You'll see the welcome flow next launch."
        confirmText: "Re-run"
        destructive: true
        onAccepted: advanced.rerunOnboarding()
        onClosed: advanced.showingOnboardingReset = false
    }
    ConfirmationDialog {
        id: libraryReset
        objectName: "resetLibraryDialog"
        title: "Delete the library?"
        message: "Removes every screenshot record from Brisolt. The original files on disk are untouched."
        confirmText: "Delete"
        destructive: true
        onAccepted: advanced.resetLibrary()
        onClosed: advanced.showingLibraryReset = false
    }
    Connections {
        target: advanced
        function onShowingOnboardingResetChanged() { if (advanced.showingOnboardingReset) onboardingReset.open() }
        function onShowingLibraryResetChanged() { if (advanced.showingLibraryReset) libraryReset.open() }
    }
}
