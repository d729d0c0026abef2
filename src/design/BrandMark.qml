import QtQuick
import Brisolt.Design

Image {
    property real size: 64
    width: size
    height: size
    source: Theme.image("BrisoltBox")
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
    smooth: true
}
