#pragma once

#include "analysis/Analysis.h"
#include "analysis/Embeddings.h"
#include "analysis/OCRService.h"
#include "analysis/SceneClassifier.h"
#include "analysis/VisionAnalyzer.h"
#include "app/CapsuleTaxonomy.h"

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace brisolt {

class PreferencesService;

// The services a route is made of. The program uses standard(); tests replace
// any of them with doubles.
struct RouteSteps {
    // What chooses the road, read once per route, after accountKnown (when
    // given) completes: the session and key come from the secret store, which
    // may still be loading.
    std::function<QCoro::Task<>()> accountKnown;
    std::function<bool()> useBackend;
    std::function<bool()> isSignedIn;
    std::function<std::optional<QString>()> cloudAPIKey;
    std::function<std::unique_ptr<VisionAnalyzer>()> backendAnalyzer;
    std::function<std::unique_ptr<VisionAnalyzer>(const QString &apiKey)> cloudAnalyzer;
    // Asked on the GUI thread before a model is asked and when a route's
    // analysis is done: a capsule deleted meanwhile costs no model call and
    // gets nothing filed under its id. Unset means every capsule still exists.
    std::function<bool(const QUuid &capsuleID)> capsuleExists;

    // The processing. The first two do their work off the GUI thread, complete
    // on it and never fail;
    // embed and describe are called off the GUI thread and must not touch
    // anything of the caller's.
    std::function<QCoro::Task<OCRService::Reading>(QString filePath)> recognizeText;
    std::function<QCoro::Task<QList<SceneClassifier::Classification>>(QString filePath)> classifyScenes;
    std::function<QCoro::Task<Analyzed<Analysis>>(QString ocrText, QStringList sceneCategories, QString filename, Capsule capsule)>
        analyzeOnDevice;
    using Describe = std::function<QString(QString filePath, QList<SceneClassifier::Classification> scenes, QString ocrText)>;
    // What a screenshot's vector is made of: its description, recognised text and tags.
    using Embed = std::function<EmbeddingVector(QString description, QString ocrText, QStringList autoTags)>;
    Describe describe;
    Embed embed;
    // Which embedder `embed` uses, stored with each vector; called on the GUI thread.
    std::function<QString()> embedderId;

    // Over the given preferences, the account session, the backend client,
    // text recognition (given up after `recognitionLimit`), scene labels, the
    // local model and the sentence embedder.
    static RouteSteps standard(PreferencesService &prefs, std::chrono::milliseconds recognitionLimit = OCRService::defaultTimeLimit);
};

} // namespace brisolt
