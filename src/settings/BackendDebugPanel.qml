import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Settings

// The backend account: routing through the backend, the development
// identity (only in builds with developer switches), the credits balance,
// a test top-up and sign-out.
SettingsSection {
    id: panel
    objectName: "backendDebugPanel"
    title: "Backend integration (debug)"

    BackendDebugPanelModel { id: account }
    // The section comes into view with the tab.
    Component.onCompleted: account.loadOnAppear()
    onVisibleChanged: if (visible) account.loadOnAppear()

    component Caption: SettingsCaption {}
    component Small: BorderedButton { small: true }

    SettingsRow {
        label: "Use backend for routing"
        BrandSwitch {
            objectName: "useBackendSwitch"
            isOn: account.useBackend
            onClicked: account.useBackend = isOn
        }
    }
    Caption {
        visible: !account.useBackend
        text: "Off: routing uses your Anthropic API key directly (BYOK). Backend integration is the post-launch default; flip on to test."
    }

    SettingsRow {
        visible: account.useBackend && account.developerSwitches
        label: "Use dev-auth (x-dev-user-id header)"
        BrandSwitch {
            objectName: "useDevAuthSwitch"
            isOn: account.useDevAuth
            onClicked: account.useDevAuth = isOn
        }
    }
    SettingsRow {
        id: devIdRow
        visible: account.showsDevIdentity
        Row {
            width: devIdRow.controlWidth
            spacing: 8
            TextField {
                id: devIdField
                objectName: "devUserIdField"
                width: parent.width - saveButton.width - 8
                placeholderText: "Dev user-id (UUID)"
                text: account.devUserIdInput
                onTextEdited: account.devUserIdInput = text
                font.family: Theme.mono11.family
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                selectByMouse: true
            }
            BorderedButton {
                id: saveButton
                objectName: "saveDevIdButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Save"
                enabled: account.canSaveDevUserId
                onClicked: account.saveDevUserId()
            }
        }
    }
    SettingsRow {
        id: activeIdRow
        visible: account.showsDevIdentity
        Row {
            width: activeIdRow.controlWidth
            Text {
                width: parent.width / 2
                text: "Active dev id"
                textFormat: Text.PlainText
                font: Theme.mono11
                color: Theme.textPrimary
            }
            Text {
                objectName: "activeDevIdText"
                width: parent.width / 2
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideMiddle
                text: account.activeDevIdText
                textFormat: Text.PlainText
                font: Theme.mono11
                color: Theme.textSecondary
            }
        }
    }
    SettingsRow {
        visible: account.useBackend
        label: "Authenticated"
        Text {
            objectName: "authenticatedText"
            text: account.authenticatedText
            textFormat: Text.PlainText
            font: Theme.ui13
            color: Theme.textSecondary
        }
    }

    SettingsRow {
        visible: account.useBackend && account.isSignedIn
        label: "Balance"
        Row {
            spacing: 6
            Text {
                objectName: "balanceText"
                anchors.verticalCenter: parent.verticalCenter
                text: account.balanceText
                textFormat: Text.PlainText
                font: Theme.ui13
                color: account.balanceTone === BackendDebugPanelModel.Red ? Theme.danger
                     : account.balanceTone === BackendDebugPanelModel.Orange ? Theme.warning
                     : Theme.textPrimary
            }
            BusyIndicator {
                visible: account.isLoading
                running: visible
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            AbstractButton {
                objectName: "refreshBalanceButton"
                visible: !account.isLoading
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                onClicked: account.refreshBalance()
                contentItem: SymbolIcon { name: "arrow.clockwise"; size: 14; color: Theme.textSecondary }
            }
        }
    }
    Caption {
        visible: account.useBackend && account.isSignedIn && account.hasLastError
        objectName: "balanceErrorText"
        text: account.lastError
        color: Theme.danger
    }

    // Top-up controls, one set per state of the checkout.
    SettingsRow {
        visible: account.useBackend && account.isSignedIn && account.topUpState === "idle"
        BorderedButton {
            objectName: "topUpButton"
            text: "Top up £10 (+1,000 credits)"
            onClicked: account.topUp()
        }
    }
    SettingsRow {
        visible: account.useBackend && account.isSignedIn && account.topUpState === "creatingSession"
        Row {
            spacing: 6
            BusyIndicator { width: 16; height: 16; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Creating Stripe session…"
                textFormat: Text.PlainText
                font: Theme.ui11
                color: Theme.textSecondary
            }
        }
    }
    SettingsRow {
        id: waitingRow
        visible: account.useBackend && account.isSignedIn && account.topUpState === "waiting"
        Column {
            width: waitingRow.controlWidth
            spacing: 4
            Row {
                width: parent.width
                spacing: 6
                BusyIndicator { width: 16; height: 16; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    width: parent.width - 22
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Complete payment in your browser. Credits will appear when the webhook lands (usually a few seconds)."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.ui11
                    color: Theme.textSecondary
                }
            }
            Small { objectName: "cancelPollingButton"; text: "Cancel polling"; onClicked: account.cancelTopUp() }
        }
    }
    SettingsRow {
        id: succeededRow
        visible: account.useBackend && account.isSignedIn && account.topUpState === "succeeded"
        Item {
            width: succeededRow.controlWidth
            height: 24
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                SymbolIcon { name: "checkmark.circle.fill"; size: 14; color: Theme.success; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "toppedUpText"
                    text: account.toppedUpText
                    textFormat: Text.PlainText
                    font: Theme.ui13
                    color: Theme.success
                }
            }
            Small {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                objectName: "topUpDoneButton"
                text: "Done"
                onClicked: account.cancelTopUp()
            }
        }
    }
    SettingsRow {
        id: failedRow
        visible: account.useBackend && account.isSignedIn && account.topUpState === "failed"
        Column {
            width: failedRow.controlWidth
            spacing: 4
            Text {
                width: parent.width
                text: account.topUpFailedText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.ui11
                color: Theme.danger
            }
            Small { objectName: "retryTopUpButton"; text: "Retry"; onClicked: account.retryTopUp() }
        }
    }
    SettingsRow {
        visible: account.useBackend && account.isSignedIn
        BorderedButton {
            id: signOutButton
            objectName: "signOutButton"
            text: "Sign out (clear all auth state)"
            onClicked: account.signOut()
            contentItem: Text {
                text: signOutButton.text
                textFormat: Text.PlainText
                font: Theme.ui13
                color: Theme.danger
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
    Caption {
        visible: account.useBackend
        objectName: "endpointCaption"
        text: account.endpointCaption
    }
}
