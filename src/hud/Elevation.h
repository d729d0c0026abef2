#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace brisolt {

// The seven drop shadows from which every raised surface picks one, so that
// depth reads the same across the program.
//   QML:  ElevationShadow { anchors.fill: thumbnail; level: Elevation.Level3; radius: 10 }
//   C++:  Elevation::shadow(Elevation::Level3)
class Elevation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum Level { Level0, Level1, Level2, Level3, Level4, Level5, Level6 };
    Q_ENUM(Level)

    struct Shadow {
        QColor color; // opacity applied
        double blur = 0;
        double offsetX = 0;
        double offsetY = 0; // downwards
        friend bool operator==(const Shadow &, const Shadow &) = default;
    };

    static Shadow shadow(Level level);

    Q_INVOKABLE QColor color(int level) const { return shadow(checked(level)).color; }
    Q_INVOKABLE double blur(int level) const { return shadow(checked(level)).blur; }
    Q_INVOKABLE double offsetX(int level) const { return shadow(checked(level)).offsetX; }
    Q_INVOKABLE double offsetY(int level) const { return shadow(checked(level)).offsetY; }

private:
    static Level checked(int level) { return static_cast<Level>(qBound(0, level, int(Level6))); }
};

} // namespace brisolt
