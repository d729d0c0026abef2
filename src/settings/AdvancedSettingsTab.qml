import QtQuick
import Brisolt.Design
import Brisolt.Settings

// Placeholder page until this tab is built.
Column {
    padding: 24
    spacing: 16
    SettingsSection {
        width: parent.width - 48
        title: "AdvancedSettingsTab"
        SettingsRow { label: "Coming soon" }
    }
}
