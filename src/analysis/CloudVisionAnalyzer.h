#pragma once

#include "analysis/Analysis.h"
#include "analysis/MessagesAPI.h"
#include "app/CapsuleTaxonomy.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <optional>

namespace brisolt {

// The remote classification of a screenshot: the request both remote roads
// send, the direct call to the Messages API with the user's own key, and the
// reading of the answer (which the backend relays in the same format).
class CloudVisionAnalyzer {
public:
    CloudVisionAnalyzer() = delete;

    static constexpr const char *kModel = "claude-haiku-4-5";
    static constexpr const char *kToolName = "record_classification";

    struct Usage {
        qint64 inputTokens = 0;
        qint64 outputTokens = 0;
        QString model;
    };

    struct Result {
        Analysis analysis;
        Usage usage;
    };

    struct PreparedImage {
        QByteArray data; // JPEG bytes
        QString mediaType;
    };

    // What came of reading an answer.
    struct ParsedResponse {
        // Set when the bytes are not a Messages API answer of the expected shape.
        std::optional<QString> decodingError;
        // Absent without a decoding error: no tool call with an input.
        std::optional<Result> result;
    };

    // The Messages endpoint of the program's API.
    static QUrl endpoint();

    // The screenshot upright, its longer side at most 1024 pixels, as JPEG of
    // quality 0.85 with media type "image/jpeg"; nothing when unreadable.
    static std::optional<PreparedImage> prepareImage(const QUrl &fileURL);
    static QString systemPrompt(const Capsule &capsule);
    // imageData is the Base64 text of the prepared bytes.
    static std::optional<QByteArray> requestBody(const QString &imageData, const QString &mediaType, const QString &filename,
                                                 const Capsule &capsule);
    static ParsedResponse parseResponse(const QByteArray &bytes);

    // The steps both remote roads share, each logged on the road's own category.
    static void logStart(const QLoggingCategory &log, const Capsule &capsule, const QString &filename);
    // Prepares the image and builds the body on the analysis pool; nothing
    // (logged) when either fails. `log` must outlive the call (a category is static).
    static QCoro::Task<std::optional<QByteArray>> preparedRequestBody(const QLoggingCategory &log, QUrl imageURL, QString filename,
                                                                      Capsule capsule);
    static void logDone(const QLoggingCategory &log, const QString &filename, const Result &result, qint64 elapsedMs);

    // One attempt, no retry; every failure is logged and yields nothing.
    static QCoro::Task<Analyzed<Result>> analyze(QUrl imageURL, QString apiKey, QString filename, Capsule capsule);
    static QCoro::Task<Analyzed<Result>> analyze(QUrl imageURL, QString apiKey, QString filename, Capsule capsule, MessagesAPI api);
};

} // namespace brisolt
