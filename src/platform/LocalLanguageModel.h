#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace brisolt {

class UserDefaults;

// The on-device language model: a model server on this machine speaking the
// Ollama chat API, asked for answers that follow a JSON schema. No server is
// the normal case; the model is then simply unavailable.
//
// A small value: copy it freely. Tests build one over a loopback peer.
class LocalLanguageModel {
public:
    static constexpr const char *kDefaultURL = "http://127.0.0.1:11434";
    // A server that cannot list its models this quickly is treated as absent,
    // so a missing model never holds up filing a screenshot.
    static constexpr std::chrono::milliseconds kAvailabilityTimeout{1000};
    // The same limit as the remote road: a server that holds the answer longer
    // must not keep a screenshot's route waiting.
    static constexpr std::chrono::milliseconds kResponseTimeout{60'000};

    struct Response {
        // Why there is no content, in the terms the program tells the user.
        enum class Failure {
            none,
            unreachable, // no HTTP answer: refused, network error, time-out
            status,      // the server answered with an error status
            unreadable,  // an answer that holds no message, or is too large
        };
        std::optional<QByteArray> content; // the model's answer text, as it wrote it
        QString error;                     // when there is no content: why
        Failure failure = Failure::none;
        int status = 0; // Failure::status: the HTTP status
    };

    // modelName empty: the first model the server lists. session null: the
    // process-wide network access manager.
    LocalLanguageModel(QUrl baseURL, QString modelName = {}, QNetworkAccessManager *session = nullptr,
                       std::chrono::milliseconds availabilityTimeout = kAvailabilityTimeout,
                       std::chrono::milliseconds responseTimeout = kResponseTimeout);

    // The recognised text of a screenshot goes to this address, so it has to
    // stay on this machine or travel encrypted: loopback, or https anywhere.
    static bool isPermittedAddress(const QUrl &url);

    // The program's model, from "brisolt.localModelURL" and "brisolt.localModelName"
    // in the defaults, resolved once on first use.
    static LocalLanguageModel &systemDefault();
    static LocalLanguageModel fromDefaults(const UserDefaults &defaults);

    QUrl baseURL() const { return m_baseURL; }
    QString modelName() const { return m_modelName; }

    // The model to talk to when the server answers its model list in time and
    // holds the wanted model; nothing otherwise. Never fails loudly, except
    // that an address that is not permitted is logged and never contacted.
    QCoro::Task<std::optional<QString>> availableModel() const;

    // One chat turn in a fresh conversation: the instructions as the system
    // message, then the prompt, the answer held to the schema. The server's
    // default sampling is used; no answer within the response time-out is an error.
    QCoro::Task<Response> respond(QString model, QString instructions, QString prompt, QJsonObject schema,
                                  bool includeSchemaInPrompt) const;

private:
    static QCoro::Task<std::optional<QString>> listModels(LocalLanguageModel self);
    static QCoro::Task<Response> chat(LocalLanguageModel self, QByteArray body);
    QUrl endpoint(const QString &path) const;

    QUrl m_baseURL;
    QString m_modelName;
    QNetworkAccessManager *m_session;
    std::chrono::milliseconds m_availabilityTimeout;
    std::chrono::milliseconds m_responseTimeout;
};

} // namespace brisolt
