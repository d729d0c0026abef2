#include "Spring.h"

#include <cmath>
#include <numbers>

namespace brisolt {

namespace {

// QEasingCurve's custom curves are plain function pointers, so each spring the
// program uses gets its own instantiation with the constants baked in
// (response and damping in thousandths).
template<int ResponseMs, int DampingMilli>
qreal springCurve(qreal progress)
{
    const Spring spring{ResponseMs / 1000.0, DampingMilli / 1000.0, 0};
    if (progress >= 1)
        return 1;
    return spring.valueAt(progress * spring.duration() / 1000.0);
}

QEasingCurve::EasingFunction curveFor(const Spring &s)
{
    const int r = int(std::lround(s.response * 1000));
    const int d = int(std::lround(s.dampingFraction * 1000));
    if (r == 500 && d == 850)
        return &springCurve<500, 850>;
    if (r == 300 && d == 850)
        return &springCurve<300, 850>;
    if (r == 250 && d == 850)
        return &springCurve<250, 850>;
    if (r == 200 && d == 825)
        return &springCurve<200, 825>;
    return nullptr;
}

} // namespace

double Spring::valueAt(double t) const
{
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = dampingFraction;
    if (zeta >= 1) {
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    }
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * t);
    return 1 - decay * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

int Spring::duration() const
{
    // The envelope e^(-ζωt) bounds the error; 0.1 % of the distance is where
    // the eye stops seeing movement.
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = std::min(dampingFraction, 1.0);
    const double seconds = -std::log(0.001) / (zeta * omega);
    return int(std::ceil(seconds * 1000));
}

QEasingCurve Spring::easing() const
{
    QEasingCurve curve;
    if (auto fn = curveFor(*this))
        curve.setCustomType(fn);
    else
        curve.setType(QEasingCurve::OutCubic);
    return curve;
}

} // namespace brisolt
