/*
 * Gives each elevation level a fixed shadow; from Level0 to Level5 the blur and downward offset
 * grow. Level6 is yellow, and an unlisted value gets an empty shadow.
 */
#include "hud/Elevation.h"

namespace brisolt {

Elevation::Shadow Elevation::shadow(Level level)
{
    auto black = [](double opacity) { return QColor::fromRgbF(0, 0, 0, opacity); };
    switch (level) {
    case Level0: return {black(0.15), 3, 0, 1};
    case Level1: return {black(0.2), 6, 0, 2};
    case Level2: return {black(0.3), 8, 0, 4};
    case Level3: return {black(0.3), 24, 0, 8};
    case Level4: return {black(0.4), 48, 0, 16};
    case Level5: return {black(0.4), 64, 0, 24};
    case Level6: return {QColor::fromRgbF(1, 1, 0, 0.4), 30, 0, 10};
    }
    return {};
}

} // namespace brisolt
