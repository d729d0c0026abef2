#pragma once

#include "analysis/CloudVisionAnalyzer.h"
#include "app/CapsuleTaxonomy.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace brisolt {

// A remote road for classifying one screenshot, so the route processing can
// hold either without knowing which. analyze() never throws: a failure is
// logged (and on the backend road signalled to the user) and yields no
// result, only the reason. The task keeps copies of what it needs, so the
// analyser itself may go away while a call is under way.
class VisionAnalyzer {
public:
    virtual ~VisionAnalyzer() = default;

    // filename: what the model and the logs are shown, normally the last path
    // component of imageURL. idempotencyKey: the screenshot's routing key.
    virtual QCoro::Task<Analyzed<CloudVisionAnalyzer::Result>> analyze(QUrl imageURL, QString filename, Capsule capsule,
                                                                       std::optional<QString> idempotencyKey) const = 0;
};

} // namespace brisolt
