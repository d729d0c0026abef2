import QtQuick
import QtQuick.Layouts
import Brisolt.Design

// Every design component on one page, for the load test and for a look.
Rectangle {
    id: page
    width: 1180
    height: 1060
    color: Theme.appBackground

    property int primaryClicks: 0
    property int disabledClicks: 0

    Column {
        id: left
        x: 24
        y: 24
        spacing: 20
        width: 880

        BrandHero { width: parent.width; context: DesignMetrics.Home }
        BrandHero { objectName: "sectionHero"; width: parent.width; context: DesignMetrics.Section; name: "Website Inspo" }

        GlassPanel {
            objectName: "panel"
            size: DesignMetrics.Large
            padding: DesignMetrics.Standard
            ProgressDots { objectName: "dots"; total: 5; active: 2; Layout.alignment: Qt.AlignHCenter }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                EyebrowLabel { symbolName: "sparkles"; text: "Capsules"; Layout.alignment: Qt.AlignHCenter }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Welcome to Brisolt"
                    font: Theme.brand40
                    color: Theme.textPrimary
                }
                SecondaryBodyText {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Brisolt watches a folder of its own and files every new screenshot where it belongs."
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Surface {
                    objectName: "interactiveSurface"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 84
                    interactive: true
                    RowLayout {
                        spacing: 12
                        IconTile { symbolName: "tray.full"; size: DesignMetrics.TileLarge; tinted: true }
                        BrandRadio { isSelected: true }
                        BrandRadio { isSelected: false }
                    }
                }
                Surface {
                    objectName: "selectedSurface"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 84
                    size: DesignMetrics.SurfaceMedium
                    isSelected: true
                    RowLayout {
                        spacing: 12
                        IconTile { symbolName: "folder.fill"; size: DesignMetrics.TileMedium }
                        IconTile { objectName: "smallTile"; emoji: "🗂"; size: DesignMetrics.TileSmall }
                        IconTile { size: DesignMetrics.TileSmall; tinted: true }
                        BrandCheckbox { isSelected: true }
                        BrandCheckbox { isSelected: false }
                        BrandSwitch { objectName: "switch"; isOn: true }
                        BrandSwitch { isOn: false }
                    }
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12
                OnboardingSecondaryButtonStyle { text: "Skip for now" }
                OnboardingPrimaryButtonStyle {
                    objectName: "primary"
                    text: "Continue"
                    onClicked: page.primaryClicks++
                }
                OnboardingPrimaryButtonStyle {
                    objectName: "disabledPrimary"
                    text: "Continue"
                    isDisabled: true
                    onClicked: page.disabledClicks++
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16
                OnboardingGhostButtonStyle { text: "Choose Folder" }
                SignInButtonStyle { objectName: "signIn"; text: "Continue" }
                BrandMark { size: 40 }
            }
        }
    }

    Column {
        x: left.x + left.width + 24
        y: 24
        spacing: 16
        BrandHero {
            width: 240
            context: DesignMetrics.Empty
            subtitle: "Nothing here yet. Screenshots you file will show up here."
        }
        Grid {
            columns: 6
            spacing: 10
            Repeater {
                model: ["tray.full", "xmark", "ellipsis", "photo", "moon", "sun.max", "gearshape", "trash",
                        "magnifyingglass", "wifi.exclamationmark", "bolt.slash.fill", "checkmark.circle.fill"]
                SymbolIcon { name: modelData; size: 20; color: Theme.textSecondary }
            }
        }
        Row {
            spacing: 8
            CachedThumbnail { objectName: "thumbMissing"; width: 100; height: 70; url: "file:///nonexistent/shot.png" }
            CachedThumbnail { width: 100; height: 70 }
        }
        Repeater {
            model: ["Brand", "BrandGlass", "Surface", "SurfaceElevated", "Warning", "Danger"]
            Rectangle {
                objectName: modelData === "Brand" ? "brandSwatch" : ""
                width: 200; height: 22; radius: 6
                color: Theme.colors[modelData]
                border.color: Theme.strokeSubtle
                Text { anchors.centerIn: parent; text: modelData; color: Theme.textPrimary; font: Theme.ui11 }
            }
        }
    }
}
