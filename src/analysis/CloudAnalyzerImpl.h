#pragma once

#include "analysis/MessagesAPI.h"
#include "analysis/VisionAnalyzer.h"

namespace brisolt {

// The Messages API called with the user's own key.
class CloudAnalyzerImpl final : public VisionAnalyzer {
public:
    explicit CloudAnalyzerImpl(QString apiKey);
    CloudAnalyzerImpl(QString apiKey, MessagesAPI api);

    QString apiKey() const { return m_apiKey; }

    // The idempotency key plays no part on this road.
    QCoro::Task<Analyzed<CloudVisionAnalyzer::Result>> analyze(QUrl imageURL, QString filename, Capsule capsule,
                                                               std::optional<QString> idempotencyKey) const override;

private:
    QString m_apiKey;
    MessagesAPI m_api;
};

} // namespace brisolt
