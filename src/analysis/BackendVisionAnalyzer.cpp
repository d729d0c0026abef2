/*
 * Sends a screenshot's classification through the backend client. It builds the same prepared
 * request body as the direct road and uses the same response parser. The call carries an
 * idempotency key. A refused or failed call goes through reportFailure(), which logs it, records
 * an analytics event and raises a UI flag before turning the backend's error kind into an
 * AnalysisFailure. On success, the shown balance is charged one credit and then refreshed, and the
 * result does not wait for that.
 */
#include "analysis/BackendVisionAnalyzer.h"

#include "app/Log.h"
#include "backend/BalanceService.h"
#include "backend/TopUpUIState.h"
#include "platform/Uuid.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsEvent.h"

#include <QElapsedTimer>
#include <QUuid>

namespace brisolt {

// The default wiring sends analytics to Analytics::track and points at the shared top-up UI state
// and balance service. These are held as QPointers, which turn null if those objects are
// destroyed.
BackendVisionAnalyzer::Feedback BackendVisionAnalyzer::Feedback::standard()
{
    return Feedback{[](const AnalyticsEvent &event) { Analytics::track(event); }, &TopUpUIState::shared(), &BalanceService::shared()};
}

BackendVisionAnalyzer::BackendVisionAnalyzer(BackendClient client)
    : BackendVisionAnalyzer(std::move(client), Feedback::standard())
{
}

BackendVisionAnalyzer::BackendVisionAnalyzer(BackendClient client, Feedback feedback)
    : m_client(std::move(client))
    , m_feedback(std::move(feedback))
{
}

// Hands copies of the client and the feedback to the static run(), so the coroutine frame holds
// its own values and does not refer back to this analyzer.
QCoro::Task<Analyzed<CloudVisionAnalyzer::Result>> BackendVisionAnalyzer::analyze(QUrl imageURL, QString filename, Capsule capsule,
                                                                                  std::optional<QString> idempotencyKey) const
{
    return run(m_client, m_feedback, std::move(imageURL), std::move(filename), std::move(capsule), std::move(idempotencyKey));
}

QCoro::Task<Analyzed<CloudVisionAnalyzer::Result>> BackendVisionAnalyzer::run(BackendClient client, Feedback feedback, QUrl imageURL,
                                                                              QString filename, Capsule capsule,
                                                                              std::optional<QString> idempotencyKey)
{
    const QLoggingCategory &log = Log::backend();
    QElapsedTimer elapsed;
    elapsed.start();
    CloudVisionAnalyzer::logStart(log, capsule, filename);

    // Decoding and encoding run on the analysis pool. No body means the file could not be read or
    // encoded, and this is reported before the backend is ever called.
    const std::optional<QByteArray> body = co_await CloudVisionAnalyzer::preparedRequestBody(log, imageURL, filename, capsule);
    if (!body)
        co_return AnalysisFailure::of(AnalysisFailure::Kind::unreadableImage);

    // The caller's key as given, even an empty one; a call without one is
    // never taken for a repeat of another.
    const QString key = idempotencyKey ? *idempotencyKey : uuidString(QUuid::createUuid());
    // The Result holds either the answer bytes or a BackendError.
    const BackendClient::Result<QByteArray> answer = co_await client.route(*body, key);
    if (!answer.ok())
        co_return reportFailure(feedback, answer.error(), filename);

    // A body that is not JSON, or that breaks the expected shape, sets decodingError. A
    // well-formed answer with no tool_use block sets neither field, which is handled next.
    const CloudVisionAnalyzer::ParsedResponse parsed = CloudVisionAnalyzer::parseResponse(answer.value());
    if (parsed.decodingError) {
        Log::error(log, QStringLiteral("parse error filename=%1 err=%2").arg(Log::priv(filename), Log::priv(*parsed.decodingError)));
        co_return AnalysisFailure::of(AnalysisFailure::Kind::unreadableAnswer);
    }
    if (!parsed.result) {
        Log::error(log, QStringLiteral("no tool_use in response filename=%1").arg(Log::priv(filename)));
        co_return AnalysisFailure::of(AnalysisFailure::Kind::unreadableAnswer);
    }
    CloudVisionAnalyzer::logDone(log, filename, *parsed.result, elapsed.elapsed());

    // The shown balance drops by the one credit at once, then the backend's
    // own figure replaces it. Not awaited: the result need not wait for it.
    [](QPointer<BalanceService> balance) -> QCoro::Task<> {
        if (!balance)
            co_return;
        balance->spend(kCreditsPerRoute);
        co_await balance->refresh();
    }(feedback.balance);

    co_return *parsed.result;
}

AnalysisFailure BackendVisionAnalyzer::reportFailure(const Feedback &feedback, const BackendClient::BackendError &error,
                                                     const QString &filename)
{
    using Failure = AnalysisFailure::Kind;
    const QLoggingCategory &log = Log::backend();
    // A Feedback with no tracker skips analytics instead of calling an empty std::function, which
    // would throw std::bad_function_call.
    auto track = [&](const AnalyticsEvent &event) {
        if (feedback.track)
            feedback.track(event);
    };
    using Kind = BackendClient::BackendError::Kind;
    // This default survives only for Kind::decoding, the one case that leaves the switch without
    // setting failure.
    AnalysisFailure failure = AnalysisFailure::of(Failure::unreadableAnswer);
    switch (error.kind) {
    case Kind::rateLimited:
        // retryAfter is logged with six decimals, or as -1.000000 when the backend sent none.
        Log::error(log, QStringLiteral("rate-limited retry_after=%1").arg(QString::number(error.retryAfter.value_or(-1.0), 'f', 6)));
        track(AnalyticsEvent::errorRoutingFailed(RoutingErrorCategory::RateLimited));
        // Rate limiting returns early, stored as HTTP 429, so the user reads "The model answered
        // 429." and no AI-unavailable banner is raised.
        return AnalysisFailure::httpStatus(429);
    case Kind::unauthenticated:
    case Kind::authExpired:
        Log::error(log, QStringLiteral("auth expired / unauthenticated \u2014 sign-in required"));
        track(AnalyticsEvent::errorRoutingFailed(RoutingErrorCategory::AuthExpired));
        return AnalysisFailure::of(Failure::signInNeeded);
    case Kind::insufficientCredits:
        Log::error(log, QStringLiteral("out of credits"));
        track(AnalyticsEvent::errorRoutingFailed(RoutingErrorCategory::InsufficientCredits));
        // ui is null when no UI state was given or when it has been destroyed; the analytics event
        // for the modal is tracked either way.
        if (feedback.ui)
            feedback.ui->setShowOutOfCreditsModal(true);
        track(AnalyticsEvent::balanceZeroBlockModalShown());
        return AnalysisFailure::of(Failure::outOfCredits);
    case Kind::clientError:
    // The backend's status is kept, so a 502 becomes httpStatus(502), stored as the code
    // "status:502".
    case Kind::serverError: failure = AnalysisFailure::httpStatus(int(error.status)); break;
    case Kind::transport: failure = AnalysisFailure::of(Failure::unreachable); break;
    case Kind::decoding: break;
    }
    // Only client, server, transport and decoding errors reach this shared log, the UpstreamError
    // event and the banner.
    Log::error(log,
               QStringLiteral("route error filename=%1 err=%2 detail=%3")
                   .arg(Log::priv(filename), QStringLiteral("BackendError"), Log::priv(error.errorDescription())));
    track(AnalyticsEvent::errorRoutingFailed(RoutingErrorCategory::UpstreamError));
    if (feedback.ui)
        feedback.ui->setShowAIUnavailableBanner(true);
    return failure;
}

} // namespace brisolt
