/*
 * Stores the clock's current milliseconds under one defaults key when onboarding is recorded, then
 * hands back the elapsed time exactly once by removing the key on read.
 */
#include "OnboardingCompletion.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace brisolt::OnboardingCompletion {

void record(UserDefaults &defaults, const Clock &clock)
{
    defaults.setInteger(QString::fromLatin1(kCompletedAtKey), clock.nowMs());
}

std::optional<qint64> consumeMsSince(UserDefaults &defaults, const Clock &clock)
{
    const QString key = QString::fromLatin1(kCompletedAtKey);
    const qint64 completedAt = defaults.integer(key).value_or(0);
    // A missing key, zero or a negative value counts as nothing stored, and the key is not
    // removed.
    if (completedAt < 1)
        return std::nullopt;
    defaults.remove(key);
    // A clock that has moved back gives 0 rather than a negative span.
    return std::max<qint64>(0, clock.nowMs() - completedAt);
}

} // namespace brisolt::OnboardingCompletion
