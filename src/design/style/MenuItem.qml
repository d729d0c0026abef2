import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Brisolt.Design

// One row of a menu: an optional icon (icon.name is a symbol of the icon
// table, drawn in the row's text colour), the title, an optional hint at the
// end, a check mark when checked, an arrow for a submenu. A "destructive" row
// is drawn in the danger colour.
T.MenuItem {
    id: control
    property bool destructive: false
    // Shown at the end of the row, e.g. the key of its command.
    property string hint
    readonly property color textColor: !enabled ? Theme.textTertiary
                                       : destructive ? Theme.danger
                                       : Theme.textPrimary

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    horizontalPadding: 8
    // A row outlives its menu until it is collected, and as its parts go,
    // the ids below read as null to the bindings still running (the hint's
    // and the arrow's places re-run as their own sizes fall to nothing):
    // each guards its id.
    rightPadding: horizontalPadding + (hint.length > 0 && hintLabel ? hintLabel.implicitWidth + 24 : 0)
    verticalPadding: 5
    spacing: 8
    font: Theme.ui13

    readonly property bool hasIcon: icon.name.length > 0 || String(icon.source).length > 0
    readonly property real checkSpace: control.checkable ? 18 : 0

    // Laid out by hand rather than by a Row, so that its width is known the
    // moment the row is made: a menu filled just before it opens can then be
    // placed by its width, before a Row would have measured itself.
    contentItem: Item {
        readonly property real titleX: control.checkSpace + (control.hasIcon ? 16 + control.spacing : 0)
        implicitWidth: titleX + (title ? title.width : 0) + (control.subMenu ? 16 : 0)
        implicitHeight: Math.max(16, title.implicitHeight)
        SymbolIcon {
            visible: control.hasIcon && control.icon.name.length > 0
            x: control.checkSpace
            anchors.verticalCenter: parent.verticalCenter
            name: control.icon.name
            size: 14
            width: 16
            height: 16
            color: control.textColor
        }
        // An icon given by file rather than by symbol name, in the same colour.
        IconImage {
            visible: control.hasIcon && control.icon.name.length === 0 && String(control.icon.source).length > 0
            x: control.checkSpace
            anchors.verticalCenter: parent.verticalCenter
            source: control.icon.source
            sourceSize: Qt.size(16, 16)
            width: 16
            height: 16
            color: control.textColor
        }
        // Titles made from names double their "&" so that none becomes a
        // mnemonic: shown as menus show them, "&&" as one "&" and a
        // mnemonic's marker hidden. Plain text, since names are the user's,
        // and cut short at a bound of its own: a menu is as wide as its
        // widest row, and a long name would carry it past a small window.
        Text {
            id: title
            x: parent ? parent.titleX : 0
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 320)
            text: control.text.replace(/&(&?)/g, "$1")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: control.font
            color: control.textColor
        }
    }

    // The hint sits in the right padding, at the row's end.
    Text {
        id: hintLabel
        visible: control.hint.length > 0
        x: control ? control.width - control.horizontalPadding - width : 0
        y: control ? (control.height - height) / 2 : 0
        text: control.hint
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.textTertiary
    }

    indicator: SymbolIcon {
        x: control ? control.leftPadding : 0
        y: control ? control.topPadding + (control.availableHeight - height) / 2 : 0
        visible: control ? control.checked : false
        name: "checkmark"
        size: 13
        width: 14
        height: 14
        color: control.textColor
    }

    arrow: SymbolIcon {
        x: control ? control.width - width - control.rightPadding : 0
        y: control ? control.topPadding + (control.availableHeight - height) / 2 : 0
        visible: control ? control.subMenu : false
        name: "chevron.right"
        size: 11
        width: 12
        height: 12
        color: control.textColor
    }

    background: Rectangle {
        implicitWidth: 180
        implicitHeight: 26
        radius: 5
        color: control.down ? Theme.glass3
             : control.highlighted ? (control.destructive ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.14) : Theme.glass2)
             : "transparent"
    }
}
