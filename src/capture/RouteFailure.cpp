/*
 * Turns a screenshot row's stored failure code into a RouteFailure and back, and words it for
 * display. The stored code is the analysis failure's own code, with the "kept:" prefix in front
 * when an earlier analysis survived the failed route. of() reads the row's code and then drops the
 * kept mark when the row no longer holds anything it could have kept.
 */
#include "capture/RouteFailure.h"

#include "analysis/Embeddings.h"
#include "app/Screenshot.h"

#include <QCoreApplication>

namespace brisolt {

namespace {

// Before the failure's own code; stored in the library, so it keeps its meaning.
constexpr QLatin1String kKeptPrefix("kept:");

QString tr(const char *text)
{
    return QCoreApplication::translate("RouteFailure", text);
}

} // namespace

QString RouteFailure::code() const
{
    // The prefix goes in front of the code, so fromCode can strip it before handing the rest to
    // AnalysisFailure.
    return keptEarlierAnalysis ? QString(kKeptPrefix) + failure.code() : failure.code();
}

std::optional<RouteFailure> RouteFailure::fromCode(const QString &code)
{
    const bool kept = code.startsWith(kKeptPrefix);
    const std::optional<AnalysisFailure> failure = AnalysisFailure::fromCode(kept ? code.mid(kKeptPrefix.size()) : code);
    if (!failure)
        return kept ? std::optional(RouteFailure{AnalysisFailure{}, true}) : std::nullopt;
    return RouteFailure{*failure, kept};
}

std::optional<RouteFailure> RouteFailure::of(const Screenshot &shot)
{
    std::optional<RouteFailure> failure = fromCode(shot.analysisFailure().value_or(QString()));
    // No label claims a kept analysis the row does not hold.
    if (failure && failure->keptEarlierAnalysis && !holdsAnalysis(shot))
        failure->keptEarlierAnalysis = false;
    return failure;
}

bool RouteFailure::holdsAnalysis(const Screenshot &shot)
{
    // Any one of group, item or model description is enough.
    return shot.groupName() || shot.itemName() || holdsModelDescription(shot);
}

bool RouteFailure::holdsModelDescription(const Screenshot &shot)
{
    const QString description = shot.aiDescription();
    // A description built from the file name is what a failed first analysis leaves, not a model's
    // work, so it does not count.
    return !description.isEmpty() && !isDescribedFromFileName(description, shot.fileURL().toLocalFile());
}

QString RouteFailure::title() const
{
    return keptEarlierAnalysis ? tr("Re-analysis failed") : tr("Not classified");
}

QString RouteFailure::reason() const
{
    if (!keptEarlierAnalysis)
        return failure.reason();
    return failure.reason() + QLatin1Char(' ') + tr("The earlier analysis was kept.");
}

} // namespace brisolt
