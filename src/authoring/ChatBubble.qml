import QtQuick
import Brisolt.Design

// One message of the composer's chat. The text arrives already converted by
// InlineMarkdown (escaped first), so it is the only rich text drawn here.
Item {
    id: root
    property string html: ""
    property bool isAssistant: true

    width: parent ? parent.width : 400
    implicitHeight: bubble.height

    Rectangle {
        id: bubble
        x: root.isAssistant ? 0 : root.width - width
        width: Math.min(label.implicitWidth, Math.min(400, root.width - 40) - 24) + 24
        height: label.height + 18
        radius: 14
        color: root.isAssistant ? Theme.surfaceElevated : Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.92)

        TextEdit {
            id: label
            x: 12
            y: 9
            width: Math.min(implicitWidth, Math.min(400, root.width - 40) - 24)
            // Links in the theme's link colour (the default blue is unreadable
            // on the dark bubble) and code spans in the monospaced face.
            text: "<style>a { color: " + (root.isAssistant ? Theme.link : Theme.brandText) + "; } code { font-family: \""
                  + Theme.mono11.family + "\", monospace; }</style>" + root.html
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            font.pixelSize: 13
            color: root.isAssistant ? Theme.textPrimary : Theme.brandText
            onLinkActivated: (link) => Qt.openUrlExternally(link)
        }
    }
}
