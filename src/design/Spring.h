#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace brisolt {

// A critically-or-under-damped spring expressed the way designers give it:
// `response` is the period of the undamped oscillation in seconds and
// `dampingFraction` the share of critical damping. Qt Quick animations want a
// duration and an easing curve, so a spring is turned into both: the curve is
// the spring's step response and the duration the time it needs to settle
// within 0.1 % of its target.
//
//   Behavior on scale { NumberAnimation { duration: Theme.brandSpringFast.duration
//                                         easing: Theme.brandSpringFast.easing } }
class Spring {
    Q_GADGET
    QML_VALUE_TYPE(spring)
    Q_PROPERTY(double response MEMBER response CONSTANT)
    Q_PROPERTY(double dampingFraction MEMBER dampingFraction CONSTANT)
    Q_PROPERTY(double blendDuration MEMBER blendDuration CONSTANT)
    Q_PROPERTY(int duration READ duration CONSTANT)
    Q_PROPERTY(QEasingCurve easing READ easing CONSTANT)
public:
    double response = 0.5;
    double dampingFraction = 0.85;
    double blendDuration = 0;

    // Milliseconds until the motion stays within 0.1 % of the target.
    int duration() const;
    QEasingCurve easing() const;

    // Displacement towards the target (0 at rest, 1 at the target) after
    // `seconds`, starting at rest.
    double valueAt(double seconds) const;

    friend bool operator==(const Spring &, const Spring &) = default;
};

} // namespace brisolt
