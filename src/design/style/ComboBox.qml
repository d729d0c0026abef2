import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Brisolt.Design

T.ComboBox {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    leftPadding: 10
    rightPadding: 10 + (indicator ? indicator.width + spacing : 0)
    spacing: 6
    font: Theme.ui13

    delegate: MenuItem {
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole]) : modelData
        checkable: true
        checked: control.currentIndex === index
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
    }

    indicator: SymbolIcon {
        x: control.width - width - 10
        y: control.topPadding + (control.availableHeight - height) / 2
        name: "chevron.down"
        size: 11
        width: 12
        height: 12
        color: control.enabled ? Theme.textSecondary : Theme.textTertiary
    }

    contentItem: T.TextField {
        text: control.editable ? control.editText : control.displayText
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        selectByMouse: control.selectTextByMouse
        font: control.font
        color: control.enabled ? Theme.textPrimary : Theme.textTertiary
        selectionColor: Theme.brandGlassStrong
        selectedTextColor: Theme.textPrimary
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 28
        radius: 6
        color: !control.enabled ? Theme.glass1 : control.down ? Theme.glass3 : control.hovered ? Theme.glass3 : Theme.glass2
        border.width: control.visualFocus || control.activeFocus && control.editable ? 2 : 1
        border.color: control.visualFocus || control.activeFocus && control.editable ? Theme.brand : Theme.strokeStandard
    }

    popup: T.Popup {
        y: control.height + 4
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 5
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            T.ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: MenuSurface {}
    }
}
