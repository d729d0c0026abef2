/*
 * Backs the program's reporter with the real services: each call forwards unchanged to Analytics,
 * CrashReporter or OnboardingCompletion. program() hands out one shared instance.
 */
#include "PipelineReporter.h"

#include "app/OnboardingCompletion.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "telemetry/Analytics.h"

namespace brisolt {

namespace {

class ProgramReporter final : public PipelineReporter {
public:
    void track(const AnalyticsEvent &event) override { Analytics::track(event); }
    void capture(const CrashReporter::Error &error, CrashReportTag tag, const CrashReporter::Context &context) override
    {
        CrashReporter::capture(error, tag, context);
    }
    void capture(const QString &message, CrashReporter::Level level, CrashReportTag tag, const CrashReporter::Context &context) override
    {
        CrashReporter::capture(message, level, tag, context);
    }
    std::optional<qint64> consumeMsSinceOnboarding() override
    {
        // Reads against the standard user defaults and the system clock, with nothing injected; a
        // test replaces the whole reporter rather than these two.
        return OnboardingCompletion::consumeMsSince(UserDefaults::standard(), Clock::system());
    }
};

} // namespace

PipelineReporter &PipelineReporter::program()
{
    // Built on the first call, once, as C++ guarantees for a function-local static, and kept until
    // the program exits.
    static ProgramReporter reporter;
    return reporter;
}

} // namespace brisolt
