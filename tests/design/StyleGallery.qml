// Plain controls for the style test; every one must take the theme.
import QtQuick
import QtQuick.Controls
import Brisolt.Design
Rectangle {
    width: 480; height: 360
    color: "#808080"
    Column {
        x: 10; y: 10; spacing: 6
        Button { text: "Cancel" }
        Button { text: "Delete"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; objectName: "destructive" }
        Button { text: "Save"; highlighted: true; enabled: false }
        ToolButton { text: "Tool"; icon.name: "gearshape" }
        TextField { placeholderText: "Search" }
        ComboBox { model: ["One", "Two"] }
        Switch { text: "Off" }
        CheckBox { text: "Check"; checked: true }
        Label { text: "Label" }
    }
    // On and off states on the surface they usually sit on.
    Rectangle {
        x: 260; y: 120; width: 210; height: 150; radius: 8
        color: Theme.surface
        Column {
            x: 10; y: 8; spacing: 2
            Row { Switch { text: "On"; checked: true } Switch { text: "Off" } }
            Row { CheckBox { text: "Ticked"; checked: true } CheckBox { text: "Empty" } }
            Row { RadioButton { text: "Chosen"; checked: true } RadioButton { text: "Other" } }
            Row {
                spacing: 6; topPadding: 4
                BrandSwitch { isOn: true } BrandSwitch {} BrandCheckbox { isSelected: true } BrandCheckbox {}
                BrandRadio { isSelected: true } BrandRadio {}
            }
        }
    }
    Menu {
        objectName: "menu"; x: 260; y: 10
        MenuItem { text: "Light"; checkable: true; checked: true; icon.name: "sun.max" }
        MenuItem { text: "Dark"; checkable: true; icon.name: "moon" }
        MenuSeparator {}
        MenuItem { text: "Delete"; destructive: true }
    }
    Item {
        objectName: "tipAnchor"; x: 300; y: 300; width: 100; height: 20
        ToolTip.text: "A tip"
        ToolTip.delay: 0
    }
    Dialog { objectName: "dialog"; title: "Delete this screenshot?"; x: 20; y: 200; width: 220
             standardButtons: Dialog.Ok | Dialog.Cancel }
}
