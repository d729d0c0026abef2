#include "PipelineReporter.h"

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
    void capture(const QString &message, CrashReporter::Level level, CrashReportTag tag,
                 const CrashReporter::Context &context) override
    {
        CrashReporter::capture(message, level, tag, context);
    }
    std::optional<qint64> consumeMsSinceOnboarding() override
    {
        static const QString key = QStringLiteral("brisolt.onboardingCompletedAtMs");
        UserDefaults &defaults = UserDefaults::standard();
        const qint64 completedAt = defaults.integer(key).value_or(0);
        if (completedAt < 1)
            return std::nullopt;
        defaults.remove(key);
        return std::max<qint64>(0, Clock::system().nowMs() - completedAt);
    }
};

} // namespace

PipelineReporter &PipelineReporter::program()
{
    static ProgramReporter reporter;
    return reporter;
}

} // namespace brisolt
