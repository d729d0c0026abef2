import QtQuick
import QtQuick.Layouts
import Brisolt.Authoring
import Brisolt.Design
import Brisolt.Onboarding

// Fourth step: pick a category, tick starter templates and create them; or
// design capsules with the composer; or skip.
Column {
    id: root
    signal finished()
    spacing: 32

    readonly property alias model: capsules
    CapsulesStepModel {
        id: capsules
        onFinished: root.finished()
    }

    StepHeader {
        width: root.width
        title: "Create Your First Capsules"
        subtitle: "What references would you like to collect?"
    }

    Loader {
        id: stageLoader
        width: root.width
        sourceComponent: capsules.stage === CapsulesStepModel.Categories ? categoriesStage
                       : capsules.stage === CapsulesStepModel.Specifics ? specificsStage
                       : composerStage
        // Category and back links animate; opening the composer does not.
        property int shownStage: capsules.stage
        onLoaded: {
            if (animateNext) {
                item.opacity = 0
                fadeIn.restart()
            }
            animateNext = false
        }
        property bool animateNext: false
        NumberAnimation { id: fadeIn; target: stageLoader.item; property: "opacity"; to: 1; duration: Theme.brandSpring.duration; easing: Theme.brandSpring.easing }
    }
    Connections {
        target: capsules
        function onStageChanged() { stageLoader.animateNext = capsules.stage !== CapsulesStepModel.Composer }
    }

    Component {
        id: categoriesStage
        Column {
            objectName: "categoriesStage"
            width: root.width
            spacing: 32

            GridLayout {
                width: parent.width
                columns: 2
                rowSpacing: 12
                columnSpacing: 8
                Repeater {
                    model: capsules.categories
                    delegate: Surface {
                        id: tile
                        required property var modelData
                        objectName: "categoryTile_" + modelData.id
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.minimumHeight: 110
                        Layout.preferredHeight: Math.max(110, implicitHeight)
                        size: DesignMetrics.SurfaceStandard
                        isSelected: false
                        interactive: true
                        Column {
                            width: parent.width
                            spacing: 8
                            IconTile { symbolName: tile.modelData.systemImage; size: DesignMetrics.TileSmall; tinted: true }
                            Text {
                                width: parent.width
                                text: tile.modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                // Always two lines high, so the tiles of a row line up.
                                height: Math.ceil(descriptionMetrics.lineSpacing * 2) + 2
                                text: tile.modelData.description
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: Theme.textSecondary
                                wrapMode: Text.WordWrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                FontMetrics { id: descriptionMetrics; font.pixelSize: 11 }
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: capsules.selectCategory(tile.modelData.id)
                        }
                    }
                }
            }

            LinkButton {
                objectName: "designYourOwnLink"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Or design your own with AI \u2192"
                onClicked: capsules.openComposer()
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                OnboardingSecondaryButtonStyle {
                    objectName: "skipButton"
                    text: "Skip for now"
                    onClicked: capsules.skip()
                }
                OnboardingPrimaryButtonStyle {
                    objectName: "continueButton"
                    text: "Continue"
                    isDisabled: false
                    onClicked: capsules.skip()
                }
            }
        }
    }

    Component {
        id: specificsStage
        Column {
            objectName: "specificsStage"
            width: root.width
            spacing: 16

            BackLink {
                objectName: "categoriesLink"
                text: "Categories"
                spacing: 6
                onClicked: capsules.backToCategories()
            }

            Column {
                width: parent.width
                spacing: 12
                Repeater {
                    model: capsules.specifics
                    delegate: Surface {
                        id: row
                        required property var modelData
                        readonly property bool picked: capsules.pickedSpecificIDs.indexOf(modelData.id) >= 0
                        objectName: "templateRow_" + modelData.id
                        width: parent.width
                        size: DesignMetrics.SurfaceMedium
                        isSelected: picked
                        interactive: true
                        Item {
                            width: parent.width
                            height: Math.max(rowTexts.implicitHeight, checkbox.height)
                            Column {
                                id: rowTexts
                                anchors.left: parent.left
                                anchors.right: checkbox.left
                                anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: row.modelData.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    font.bold: true
                                    color: Theme.textPrimary
                                    elide: Text.ElideRight
                                }
                                Text {
                                    width: parent.width
                                    text: row.modelData.description
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.textSecondary
                                    wrapMode: Text.WordWrap
                                }
                            }
                            BrandCheckbox {
                                id: checkbox
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                isSelected: row.picked
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: capsules.togglePick(row.modelData.id)
                        }
                    }
                }
            }

            Item {
                width: parent.width
                height: customLink.implicitHeight + 4
                LinkButton {
                    id: customLink
                    objectName: "customLink"
                    y: 4
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: capsules.customLinkText
                    onClicked: capsules.openComposer()
                }
            }

            Item {
                width: parent.width
                height: footer.implicitHeight + 8
                Row {
                    id: footer
                    y: 8
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12
                    OnboardingSecondaryButtonStyle {
                        objectName: "skipButton"
                        text: "Skip for Now"
                        onClicked: capsules.skip()
                    }
                    OnboardingPrimaryButtonStyle {
                        objectName: "createButton"
                        text: capsules.createButtonTitle
                        isDisabled: capsules.pickedCount === 0
                        enabled: capsules.pickedCount > 0
                        onClicked: capsules.createPickedCapsules()
                    }
                }
            }
        }
    }

    Component {
        id: composerStage
        Column {
            objectName: "composerStage"
            width: root.width
            spacing: 0

            Item {
                width: parent.width
                height: backRow.implicitHeight + 8
                BackLink {
                    id: backRow
                    objectName: "composerBackLink"
                    text: "Back"
                    spacing: 4
                    onClicked: capsules.backFromComposer()
                }
            }

            // A card of its own inside the rounded panel.
            CapsuleComposerView {
                objectName: "capsuleComposer"
                width: parent.width
                height: 560
                radius: 14
                border.width: 1
                border.color: Theme.strokeSubtle
                viewModel: CapsuleComposerViewModel {
                    categoryName: capsules.composerCategoryName
                    categoryContext: capsules.composerCategoryContext
                    onSaved: (capsuleList) => capsules.saveComposedCapsules(capsuleList)
                    onCancelled: capsules.backFromComposer()
                }
            }
        }
    }

    component LinkButton: Item {
        id: link
        property string text
        signal clicked()
        implicitWidth: linkRow.implicitWidth
        implicitHeight: linkRow.implicitHeight
        Row {
            id: linkRow
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "sparkles"
                size: 13
                color: Theme.brand
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: link.text
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.brand
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: link.clicked()
        }
    }

    component BackLink: Item {
        id: back
        property string text
        property real spacing: 6
        signal clicked()
        width: parent ? parent.width : implicitWidth
        implicitWidth: backRowContent.implicitWidth
        implicitHeight: backRowContent.implicitHeight
        Row {
            id: backRowContent
            spacing: back.spacing
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.left"
                size: 12
                color: Theme.textSecondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: back.text
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.textSecondary
            }
        }
        MouseArea {
            width: backRowContent.implicitWidth
            height: backRowContent.implicitHeight
            cursorShape: Qt.PointingHandCursor
            onClicked: back.clicked()
        }
    }
}
