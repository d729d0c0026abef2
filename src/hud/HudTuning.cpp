/*
 * Holds the range and fallback of each tuning value, with the preferences getter, setter and
 * change signal that store it, and answers lookups by value. read clamps what is stored into
 * range, or returns the fallback when there are no preferences or the stored number is not finite;
 * stored and store reach the preferences through the member pointers unchanged.
 */
#include "hud/HudTuning.h"

#include "app/PreferencesService.h"

#include <algorithm>
#include <cmath>

namespace brisolt {

namespace {

using P = PreferencesService;
using V = HudTuning::Value;

// In the order of HudTuning::Value.
const std::array<HudTuning::Spec, HudTuning::count> kSpecs{{
    {V::EntranceSlideX, "brisolt.hudEntranceSlideX", 0, 250, 0, &P::hudEntranceSlideX, &P::setHudEntranceSlideX,
     &P::hudEntranceSlideXChanged},
    {V::EntranceSlideY, "brisolt.hudEntranceSlideY", 0, 250, 110, &P::hudEntranceSlideY, &P::setHudEntranceSlideY,
     &P::hudEntranceSlideYChanged},
    {V::EntranceSpringResponse, "brisolt.hudEntranceSpringResponse", 0.1, 0.8, 0.2, &P::hudEntranceSpringResponse,
     &P::setHudEntranceSpringResponse, &P::hudEntranceSpringResponseChanged},
    {V::EntranceSpringDamping, "brisolt.hudEntranceSpringDamping", 0.5, 1.0, 1.0, &P::hudEntranceSpringDamping,
     &P::setHudEntranceSpringDamping, &P::hudEntranceSpringDampingChanged},
    {V::EntranceFadeDuration, "brisolt.hudEntranceFadeDuration", 0, 1.0, 0.4, &P::hudEntranceFadeDuration, &P::setHudEntranceFadeDuration,
     &P::hudEntranceFadeDurationChanged},
    {V::StackOffsetXPerDepth, "brisolt.hudStackOffsetXPerDepth", -30, 0, -8, &P::hudStackOffsetXPerDepth, &P::setHudStackOffsetXPerDepth,
     &P::hudStackOffsetXPerDepthChanged},
    {V::StackRotationPerDepth, "brisolt.hudStackRotationPerDepth", -10, 0, -1.8, &P::hudStackRotationPerDepth,
     &P::setHudStackRotationPerDepth, &P::hudStackRotationPerDepthChanged},
    {V::StackTintPerDepth, "brisolt.hudStackTintPerDepth", 0, 0.2, 0.05, &P::hudStackTintPerDepth, &P::setHudStackTintPerDepth,
     &P::hudStackTintPerDepthChanged},
    {V::PanelExitSlideX, "brisolt.hudPanelExitSlideX", 0, 250, 0, &P::hudPanelExitSlideX, &P::setHudPanelExitSlideX,
     &P::hudPanelExitSlideXChanged},
    {V::PanelExitSlideY, "brisolt.hudPanelExitSlideY", 0, 250, 110, &P::hudPanelExitSlideY, &P::setHudPanelExitSlideY,
     &P::hudPanelExitSlideYChanged},
    {V::PanelExitSpringResponse, "brisolt.hudPanelExitSpringResponse", 0.1, 0.8, 0.2, &P::hudPanelExitSpringResponse,
     &P::setHudPanelExitSpringResponse, &P::hudPanelExitSpringResponseChanged},
    {V::PanelExitSpringDamping, "brisolt.hudPanelExitSpringDamping", 0.5, 1.0, 1.0, &P::hudPanelExitSpringDamping,
     &P::setHudPanelExitSpringDamping, &P::hudPanelExitSpringDampingChanged},
    {V::PanelExitFadeDuration, "brisolt.hudPanelExitFadeDuration", 0, 1.0, 0.34, &P::hudPanelExitFadeDuration,
     &P::setHudPanelExitFadeDuration, &P::hudPanelExitFadeDurationChanged},
    {V::TimerWarmupDelay, "brisolt.hudTimerWarmupDelay", 0, 1.5, 0.6, &P::hudTimerWarmupDelay, &P::setHudTimerWarmupDelay,
     &P::hudTimerWarmupDelayChanged},
}};

} // namespace

const std::array<HudTuning::Spec, HudTuning::count> &HudTuning::specs()
{
    return kSpecs;
}

const HudTuning::Spec &HudTuning::spec(Value value)
{
    // The value must be one of the enum's; kSpecs keeps the enum's order, so its number is its
    // row.
    return kSpecs[std::size_t(value)];
}

double HudTuning::clamped(Value value, double stored)
{
    const Spec &s = spec(value);
    // A NaN would pass std::clamp untouched, so it is caught first: NaN for StackTintPerDepth
    // gives 0.05, while 0.5 clamps to 0.2 and -40 for StackOffsetXPerDepth to -30.
    if (!std::isfinite(stored))
        return s.fallback;
    return std::clamp(stored, s.minimum, s.maximum);
}

double HudTuning::read(const PreferencesService *prefs, Value value)
{
    // Without preferences, the fallback: EntranceSlideY is then 110.
    if (!prefs)
        return spec(value).fallback;
    return clamped(value, stored(*prefs, value));
}

double HudTuning::stored(const PreferencesService &prefs, Value value)
{
    // Calls the spec's getter on prefs through the member pointer, with no clamping.
    return (prefs.*spec(value).get)();
}

// Hands the number to the spec's setter as given; this function does not clamp, read does.
void HudTuning::store(PreferencesService &prefs, Value value, double number)
{
    (prefs.*spec(value).set)(number);
}

} // namespace brisolt
