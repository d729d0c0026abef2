import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

// A turning arc in the brand colour.
T.BusyIndicator {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 2

    contentItem: Item {
        implicitWidth: 20
        implicitHeight: 20
        opacity: control.running ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { OpacityAnimator { duration: 200 } }
        Canvas {
            id: arc
            anchors.fill: parent
            renderStrategy: Canvas.Immediate
            property color tint: Theme.brand
            onTintChanged: requestPaint()
            onWidthChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = Math.min(width, height) / 2 - 1.5
                ctx.lineWidth = 2.5
                ctx.lineCap = "round"
                ctx.strokeStyle = tint
                ctx.globalAlpha = 0.2
                ctx.beginPath(); ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI); ctx.stroke()
                ctx.globalAlpha = 1
                ctx.beginPath(); ctx.arc(width / 2, height / 2, r, 0, 1.4 * Math.PI); ctx.stroke()
            }
            RotationAnimator on rotation {
                running: control.running && control.visible
                from: 0; to: 360; duration: 900
                loops: Animation.Infinite
            }
        }
    }
}
