#pragma once

#include "analysis/VisionAnalyzer.h"
#include "backend/BackendClient.h"

#include <QPointer>

#include <functional>

namespace brisolt {

class AnalyticsEvent;
class BalanceService;
class TopUpUIState;

// The classification relayed through our backend, which charges the user's
// prepaid credits. Sends the same bytes as the direct road, with an
// idempotency key so a repeated route of one screenshot is recognised, and
// turns the backend's refusals into what the user sees: the out-of-credits
// sheet, the AI-unavailable banner and an analytics event.
class BackendVisionAnalyzer final : public VisionAnalyzer {
public:
    // Where the road's events and flags go; by default the program's own services.
    struct Feedback {
        std::function<void(const AnalyticsEvent &)> track;
        QPointer<TopUpUIState> ui;
        QPointer<BalanceService> balance;

        static Feedback standard();
    };

    // What one routed screenshot takes off the shown balance until the
    // backend's own figure replaces it.
    static constexpr qint64 kCreditsPerRoute = 1;

    explicit BackendVisionAnalyzer(BackendClient client);
    BackendVisionAnalyzer(BackendClient client, Feedback feedback);

    const BackendClient &client() const { return m_client; }

    // Without a key, each call sends a fresh one of its own.
    QCoro::Task<Analyzed<CloudVisionAnalyzer::Result>> analyze(QUrl imageURL, QString filename, Capsule capsule,
                                                               std::optional<QString> idempotencyKey) const override;

private:
    static QCoro::Task<Analyzed<CloudVisionAnalyzer::Result>> run(BackendClient client, Feedback feedback, QUrl imageURL, QString filename,
                                                                  Capsule capsule, std::optional<QString> idempotencyKey);
    // Logs and signals a refused or failed route call; returns what to tell the user.
    static AnalysisFailure reportFailure(const Feedback &feedback, const BackendClient::BackendError &error, const QString &filename);

    BackendClient m_client;
    Feedback m_feedback;
};

} // namespace brisolt
