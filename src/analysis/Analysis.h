#pragma once

#include "analysis/AnalysisFailure.h"
#include "app/CapsuleTaxonomy.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace brisolt {

class LocalLanguageModel;

// What a language model made of one screenshot for one capsule. The values are
// carried as the model wrote them; the route processing checks the group and
// item against the taxonomy.
struct Analysis {
    QString description;
    QString groupName; // empty when no group fits
    QString itemName;  // empty when the screenshot fits the group but no item
    QStringList tags;

    friend bool operator==(const Analysis &, const Analysis &) = default;

    // --- The on-device road: text only, the model never sees the image. ---

    // Session instructions naming the capsule and listing its taxonomy.
    static QString instructions(const Capsule &capsule);
    // The user prompt: file name, scene labels and the start of the recognised text.
    static QString prompt(const QString &ocrText, const QStringList &sceneCategories, const QString &filename);
    // The JSON schema that the local model's answer is held to.
    static QJsonObject generationSchema();
    // Reads a generated answer: an object with the four properties by name and
    // type (others are ignored). Nothing, with the reason in *error, otherwise.
    static std::optional<Analysis> fromGeneratedContent(const QByteArray &json, QString *error = nullptr);

    // Asks the local model; no answer when it is unavailable (silently: that
    // is the usual case) or when its answer is not an Analysis (logged), with
    // the reason. Never throws. By default the process-wide model.
    static QCoro::Task<Analyzed<Analysis>> analyzeOnDevice(QString ocrText, QStringList sceneCategories, QString filename, Capsule capsule);
    static QCoro::Task<Analyzed<Analysis>> analyzeOnDevice(QString ocrText, QStringList sceneCategories, QString filename, Capsule capsule,
                                                           LocalLanguageModel &model);
};

} // namespace brisolt
