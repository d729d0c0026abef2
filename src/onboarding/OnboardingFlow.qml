import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design
import Brisolt.Onboarding

// The first-run flow: the current step on its glass panel, the progress dots
// under it. Each step is built anew when the flow moves on.
Item {
    id: root
    objectName: "onboardingFlow"
    implicitWidth: 1100
    implicitHeight: 760
    // The window hosting the flow keeps at least this size while the flow is in it,
    // and grows when a step's panel needs more: the composer inside the capsules
    // step is taller than the other panels, and would lose its top and the dots.
    readonly property int minimumContentWidth: 1100
    readonly property int minimumContentHeight: Math.max(760, Math.ceil(panelHeight + dotsGap + dotsHeight + 2 * panelMargin))

    readonly property alias model: flow
    OnboardingFlowModel { id: flow }

    // Restyles the window while the flow is in it; gives it back when the flow goes.
    WindowConfigurator { id: chrome; mode: WindowConfigurator.Onboarding }

    readonly property real dotsGap: 12
    readonly property real dotsHeight: 6
    // Room above and below a panel that makes the window grow, so the panel
    // and its shadow stand clear of the window's edges.
    readonly property real panelMargin: 40
    readonly property real panelHeight: stack.currentItem ? stack.currentItem.panelHeight : 0

    // A window shorter than the flow (on a low screen) scrolls it: with the
    // wheel or the bar, since dragging the background moves the window.
    Flickable {
        id: scroller
        objectName: "onboardingScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, root.minimumContentHeight)
        interactive: false
        clip: true
        ScrollBar.vertical: ScrollBar {
            objectName: "onboardingScrollBar"
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        // Dragging any empty part of the flow moves the window.
        MouseArea {
            width: scroller.contentWidth
            height: scroller.contentHeight
            onPressed: (mouse) => chrome.backgroundPressed(Qt.point(mouse.x, mouse.y))
            onPositionChanged: (mouse) => chrome.backgroundDragged(Qt.point(mouse.x, mouse.y))
            onReleased: chrome.backgroundReleased()
            onCanceled: chrome.backgroundReleased()
        }

        StackView {
            id: stack
            width: scroller.contentWidth
            height: scroller.contentHeight
            initialItem: root.stepPage(flow.step)

            replaceEnter: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "scale"; from: 0.98; to: 1; duration: Theme.brandSpring.duration; easing: Theme.brandSpring.easing }
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.brandSpring.duration; easing: Theme.brandSpring.easing }
                }
            }
            replaceExit: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "scale"; from: 1; to: 1.02; duration: Theme.brandSpring.duration; easing: Theme.brandSpring.easing }
                    NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.brandSpring.duration; easing: Theme.brandSpring.easing }
                }
            }
        }

        ProgressDots {
            id: dots
            objectName: "progressDots"
            anchors.horizontalCenter: parent.horizontalCenter
            total: 5
            active: flow.step
            // Centred with the panel as one column, the dots 12 under it.
            y: (stack.height - root.panelHeight - root.dotsGap - root.dotsHeight) / 2 + root.panelHeight + root.dotsGap
            // Slides with the panel from step to step, but takes its first place at once.
            Behavior on y { enabled: root.placed; NumberAnimation { duration: Theme.brandSpring.duration; easing: Theme.brandSpring.easing } }
        }
    }

    WheelHandler {
        enabled: scroller.contentHeight > scroller.height
        onWheel: (event) => {
            const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
            scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height, scroller.contentY - step))
        }
    }

    Connections {
        target: flow
        function onStepChanged() { stack.replace(root.stepPage(flow.step)) }
    }

    function stepPage(step) {
        return pages[step]
    }
    readonly property list<Component> pages: [welcomePage, howItWorksPage, preferencesPage, capsulesPage, tryItPage]

    component StepPage: Item {
        id: page
        default property alias content: panel.content
        readonly property real panelHeight: panel.height
        GlassPanel {
            id: panel
            x: (page.width - width) / 2
            y: (page.height - height - root.dotsGap - root.dotsHeight) / 2
            height: implicitHeight
        }
        // Taken once: a page on its way out keeps the size it came with.
        Component.onCompleted: {
            panel.size = flow.panelSize
            panel.padding = flow.panelPadding
        }
    }

    Component {
        id: welcomePage
        StepPage {
            objectName: "welcomePage"
            WelcomeStep { Layout.fillWidth: true; onContinued: flow.advance() }
        }
    }
    Component {
        id: howItWorksPage
        StepPage {
            objectName: "howItWorksPage"
            HowItWorksStep { Layout.fillWidth: true; onContinued: flow.advance() }
        }
    }
    Component {
        id: preferencesPage
        StepPage {
            objectName: "preferencesPage"
            ScreenshotPreferencesStep { Layout.fillWidth: true; onContinued: flow.advance() }
        }
    }
    Component {
        id: capsulesPage
        StepPage {
            objectName: "capsulesPage"
            CapsulesStep { Layout.fillWidth: true; onFinished: flow.advance() }
        }
    }
    Component {
        id: tryItPage
        StepPage {
            objectName: "tryItPage"
            TryItStep { Layout.fillWidth: true; onFinished: flow.finish() }
        }
    }

    property bool placed: false
    Component.onCompleted: {
        flow.markStarted()
        Qt.callLater(() => root.placed = true)
    }
}
