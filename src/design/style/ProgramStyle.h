#pragma once

#include <QQuickStyle>

namespace brisolt {

// The standard controls take the program's own style. Call it before the first
// QML that imports QtQuick.Controls loads, in every executable whose windows
// should look as the program's do; it needs the style's plugin linked and
// imported (Q_IMPORT_QML_PLUGIN(Brisolt_StylePlugin)).
inline void useProgramStyle()
{
    QQuickStyle::setStyle(QStringLiteral("Brisolt.Style"));
}

} // namespace brisolt
