import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

T.Label {
    color: enabled ? Theme.textPrimary : Theme.textTertiary
    linkColor: Theme.link
}
