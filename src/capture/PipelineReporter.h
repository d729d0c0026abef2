#pragma once

#include "telemetry/AnalyticsEvent.h"
#include "telemetry/CrashReporter.h"

#include <optional>

namespace brisolt {

// Where the capture pipeline sends what it has to report: product-analytics
// events, crash-reporter errors and messages, and the one-time reading of when
// onboarding was completed. The program uses program(); tests pass a recorder.
class PipelineReporter {
public:
    virtual ~PipelineReporter() = default;

    virtual void track(const AnalyticsEvent &event) = 0;
    virtual void capture(const CrashReporter::Error &error, CrashReportTag tag, const CrashReporter::Context &context) = 0;
    virtual void capture(const QString &message, CrashReporter::Level level, CrashReportTag tag, const CrashReporter::Context &context) = 0;
    // Milliseconds since onboarding was completed, once: the stored moment is
    // removed by the reading.
    virtual std::optional<qint64> consumeMsSinceOnboarding() = 0;

    // Analytics, the crash reporter and the standard user defaults.
    static PipelineReporter &program();
};

} // namespace brisolt
