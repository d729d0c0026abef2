import QtQuick
import Brisolt.Design
import Brisolt.Settings

// What the recorded language-model calls cost, with their breakdown and a
// way to clear the log.
SettingsSection {
    id: panel
    objectName: "aiUsagePanel"
    title: "AI usage (debug)"

    AIUsagePanelModel { id: usage }

    component Value: Text {
        textFormat: Text.PlainText
        font: Theme.ui13
        color: Theme.textSecondary
    }

    SettingsRow {
        visible: usage.count > 0
        label: "Calls"
        Value { objectName: "callsText"; text: usage.callsText }
    }
    SettingsRow {
        visible: usage.count > 0
        label: "Total cost"
        Value { objectName: "totalCostText"; text: usage.totalCostText }
    }
    SettingsRow {
        visible: usage.count > 0
        label: "Avg per call"
        Value { text: usage.averageCostText }
    }
    SettingsRow {
        visible: usage.count > 0
        label: "Avg tokens"
        Value { text: usage.averageTokensText }
    }
    SettingsRow {
        visible: usage.count > 0
        BorderedButton {
            objectName: "breakdownButton"
            text: usage.breakdownTitle
            leftPadding: 30
            onClicked: usage.showingDetail = true
            SymbolIcon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "list.bullet.rectangle"
                size: 13
                color: Theme.textPrimary
            }
        }
    }
    SettingsRow {
        visible: usage.count > 0
        BorderedButton {
            id: clearButton
            objectName: "clearUsageButton"
            text: "Clear usage log"
            onClicked: usage.confirmingClear = true
            contentItem: Text {
                text: clearButton.text
                textFormat: Text.PlainText
                font: Theme.ui13
                color: Theme.danger
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
    SettingsCaption {
        visible: usage.count === 0
        objectName: "usageEmptyText"
        topPadding: 8
        text: "No Anthropic API calls logged yet. Route a screenshot to a capsule, or design a capsule in the composer, to start measuring real cost."
    }
    SettingsCaption {
        objectName: "pricingCaption"
        // The word joiner keeps the file's name on one line.
        text: "Per docs/\u2060Pricing.md: target ~£0.00088 per routing post-1024px-optimisation, ~£0.0026 per composer turn. Use this panel to validate the £10 = 1,000 credits ratio."
    }

    ConfirmationDialog {
        id: confirmClear
        objectName: "clearUsageDialog"
        title: "Clear all usage logs?"
        message: "Removes every entry of the usage log. Doesn't affect screenshots, capsules, or your Anthropic console — just the local debug log."
        confirmText: "Clear"
        destructive: true
        onAccepted: usage.clearLogs()
        onClosed: usage.confirmingClear = false
    }
    Connections {
        target: usage
        function onConfirmingClearChanged() { if (usage.confirmingClear) confirmClear.open() }
        function onShowingDetailChanged() { if (usage.showingDetail) detail.open(); else detail.close() }
    }
    AIUsageDetailView {
        id: detail
        logs: usage.breakdown
        onDismiss: usage.showingDetail = false
    }
}
