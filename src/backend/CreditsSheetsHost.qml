import QtQuick
import QtQuick.Controls
import Brisolt.Backend
import Brisolt.Design

// The two credits sheets as modal overlays of the window this sits in, shown
// while their flags are up. Return and Escape go to the sheet on top.
Item {
    id: root
    // A CreditsSheets; the program's own unless a test hands in another.
    property QtObject sheets: CreditsSheets

    component Sheet: Popup {
        parent: Overlay.overlay
        // Never taller than the window: a sheet given less height scrolls its body.
        height: parent ? WindowFit.fitted(Qt.size(implicitWidth, implicitHeight), Qt.size(parent.width, parent.height), 0).height
                       : implicitHeight
        // In the middle of the window, but clear of the capture card that
        // floats above it, which would hide part of it; placed as it opens.
        readonly property point place: parent && visible ? WindowFit.sheetPlace(parent, Qt.size(width, height)) : Qt.point(0, 0)
        x: place.x
        y: place.y
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        padding: 0
        background: Item {}
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
        onOpened: contentItem.forceActiveFocus()
    }

    Sheet {
        id: outOfCredits
        objectName: "outOfCreditsSheet"
        visible: root.sheets.showOutOfCreditsModal
        contentItem: OutOfCreditsModal {
            onRequestTopUp: root.sheets.requestTopUpFromOutOfCredits()
            onDismiss: root.sheets.dismissOutOfCredits()
        }
    }

    Sheet {
        id: explainer
        objectName: "topUpExplainerSheet"
        visible: explainerLoader.item !== null
        contentItem: Loader {
            id: explainerLoader
            focus: true
            // The sheet takes the height the popup has, which the window caps.
            onLoaded: item.height = Qt.binding(() => explainerLoader.height)
        }
    }

    // Each showing gets its own sheet over its own model; the sheet goes
    // before its model does.
    function followExplainer() {
        if (root.sheets.explainer)
            explainerLoader.setSource("TopUpExplainerSheet.qml", { explainer: root.sheets.explainer })
        else
            explainerLoader.source = ""
    }
    Connections {
        target: root.sheets
        function onExplainerChanged() { root.followExplainer() }
    }
    Component.onCompleted: followExplainer()
}
