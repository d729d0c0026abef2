/*
 * Connects the direct Messages API road to VisionAnalyzer by holding the user's key and API
 * settings and handing each call to CloudVisionAnalyzer::analyze, with the idempotency key
 * dropped.
 */
#include "analysis/CloudAnalyzerImpl.h"

namespace brisolt {

CloudAnalyzerImpl::CloudAnalyzerImpl(QString apiKey)
    : CloudAnalyzerImpl(std::move(apiKey), MessagesAPI::standard())
{
}

CloudAnalyzerImpl::CloudAnalyzerImpl(QString apiKey, MessagesAPI api)
    : m_apiKey(std::move(apiKey))
    , m_api(std::move(api))
{
}

QCoro::Task<Analyzed<CloudVisionAnalyzer::Result>> CloudAnalyzerImpl::analyze(QUrl imageURL, QString filename, Capsule capsule,
                                                                              std::optional<QString>) const
{
    return CloudVisionAnalyzer::analyze(std::move(imageURL), m_apiKey, std::move(filename), std::move(capsule), m_api);
}

} // namespace brisolt
