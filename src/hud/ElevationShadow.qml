import QtQuick
import Brisolt.Design
import Brisolt.Hud

// One shadow of the elevation scale for the item it is laid over. Place it
// behind the caster with the caster's geometry: it adds no size, padding or
// clipping of its own, so the caster lays out the same with or without it.
SoftShadow {
    property int level: Elevation.Level0
    color: Elevation.color(level)
    blur: Elevation.blur(level)
    offsetX: Elevation.offsetX(level)
    offsetY: Elevation.offsetY(level)
}
