#pragma once

#include <QtGlobal>
#include <optional>

namespace brisolt {

class Clock;
class UserDefaults;

// When the first-run flow was finished, kept until the first route after it
// reads it once, so that route can report how long it took to get there.
namespace OnboardingCompletion {

inline constexpr const char *kCompletedAtKey = "brisolt.onboardingCompletedAtMs";

void record(UserDefaults &defaults, const Clock &clock);
// The milliseconds since completion, once; nothing when none is stored.
std::optional<qint64> consumeMsSince(UserDefaults &defaults, const Clock &clock);

} // namespace OnboardingCompletion
} // namespace brisolt
