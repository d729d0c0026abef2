import QtQuick
import Brisolt.Design

// The header band of the library: the breathing dot field, the brand pill and
// the wordmark (home), a section title or an empty-state subtitle.
Item {
    id: root
    property int context: DesignMetrics.Home
    property string name: ""
    // Empty string or undefined = no subtitle.
    property var subtitle: undefined
    readonly property bool hasSubtitle: subtitle !== undefined && subtitle !== null && subtitle !== ""

    implicitHeight: DesignMetrics.heroHeight(context)
    height: implicitHeight

    DotGridBackground {
        anchors.fill: parent
        spacing: DesignMetrics.heroSpacing(root.context)
        clearRadius: DesignMetrics.heroClearRadius(root.context)
        softRadius: DesignMetrics.heroSoftRadius(root.context)
        color: Theme.textPrimary
    }

    Column {
        anchors.centerIn: parent
        spacing: 12

        Image {
            id: pill
            anchors.horizontalCenter: parent.horizontalCenter
            source: Theme.image("BrandIcon")
            width: DesignMetrics.heroPillWidth(root.context)
            height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : width / 2
            sourceSize.width: width * 2
            fillMode: Image.PreserveAspectFit
            smooth: true
        }

        Column {
            visible: root.context === DesignMetrics.Home
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Brisolt")
                font.family: Theme.brandFamily
                font.pixelSize: 28
                font.weight: Font.DemiBold
                font.letterSpacing: -0.5
                color: Theme.textPrimary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 420, root.width)
                text: qsTr("A home for the screenshots you \nactually want to keep.")
                font: Theme.ui13
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }
        }

        Text {
            visible: root.context === DesignMetrics.Section
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width)
            text: root.name
            textFormat: Text.PlainText
            font.family: Theme.brandFamily
            font.pixelSize: 28
            font.weight: Font.DemiBold
            font.letterSpacing: -0.5
            color: Theme.textPrimary
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Text {
            visible: root.context === DesignMetrics.Empty && root.hasSubtitle
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 360, root.width)
            text: root.hasSubtitle ? root.subtitle : ""
            textFormat: Text.PlainText
            font: Theme.ui13
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
