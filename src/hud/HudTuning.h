#pragma once

#include <array>

namespace brisolt {

class PreferencesService;

// The fourteen values that tune how the capture card moves, with the range
// each may take and the value it falls back to. The settings sliders offer
// exactly these ranges and the card clamps what it reads to them, so a value
// edited into the defaults file by hand can never give a spring without
// response or a negative slide.
class HudTuning {
public:
    enum class Value {
        EntranceSlideX,
        EntranceSlideY,
        EntranceSpringResponse,
        EntranceSpringDamping,
        EntranceFadeDuration,
        StackOffsetXPerDepth,
        StackRotationPerDepth,
        StackTintPerDepth,
        PanelExitSlideX,
        PanelExitSlideY,
        PanelExitSpringResponse,
        PanelExitSpringDamping,
        PanelExitFadeDuration,
        TimerWarmupDelay,
    };
    static constexpr int count = 14;

    struct Spec {
        Value value;
        const char *key; // in the defaults
        double minimum;
        double maximum;
        double fallback;
        double (PreferencesService::*get)() const;
        void (PreferencesService::*set)(double);
        void (PreferencesService::*changed)();
    };

    static const std::array<Spec, count> &specs();
    static const Spec &spec(Value value);

    // Within the range; anything that is not a finite number is the fallback.
    static double clamped(Value value, double stored);
    // What the card uses: the stored value clamped, or the fallback without preferences.
    static double read(const PreferencesService *prefs, Value value);
    // The value as stored, unclamped: the settings show what is really there.
    static double stored(const PreferencesService &prefs, Value value);
    static void store(PreferencesService &prefs, Value value, double number);
};

} // namespace brisolt
