#pragma once

#include "analysis/AnalysisFailure.h"

#include <QString>
#include <optional>

namespace brisolt {

class Screenshot;

// Why the last route of a filed screenshot gave no analysis, as the row keeps
// it: the road's failure, and whether the row kept an analysis or placement
// from before (a failed Re-classify) rather than being filed with a
// description from its file name. The card and the detail sheet say it in
// these words.
struct RouteFailure {
    AnalysisFailure failure;
    bool keptEarlierAnalysis = false;

    // The stored form: the failure's code, marked when the earlier analysis was kept.
    QString code() const;
    // An empty code is no failure.
    static std::optional<RouteFailure> fromCode(const QString &code);
    // The row's failure; said as a failed re-analysis only while the row
    // still holds an earlier analysis or placement.
    static std::optional<RouteFailure> of(const Screenshot &shot);
    // Whether the row holds more than the file-name fallback of a failed
    // first analysis: a model's description, a group or an item.
    static bool holdsAnalysis(const Screenshot &shot);
    static bool holdsModelDescription(const Screenshot &shot);

    // "Not classified", or that the re-analysis failed.
    QString title() const;
    // Why, and when it was kept, that the earlier analysis was kept.
    QString reason() const;

    friend bool operator==(const RouteFailure &, const RouteFailure &) = default;
};

} // namespace brisolt
