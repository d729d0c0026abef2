#pragma once

#include "analysis/Analysis.h"
#include "analysis/Embeddings.h"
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
    // What chooses the road, read once per route.
    std::function<bool()> useBackend;
    std::function<bool()> isSignedIn;
    std::function<std::optional<QString>()> cloudAPIKey;
    std::function<std::unique_ptr<VisionAnalyzer>()> backendAnalyzer;
    std::function<std::unique_ptr<VisionAnalyzer>(const QString &apiKey)> cloudAnalyzer;

    // The processing. The first two run off the GUI thread and never fail;
    // embed and describe are called off the GUI thread and must not touch
    // anything of the caller's.
    std::function<QCoro::Task<QString>(QString filePath)> recognizeText;
    std::function<QCoro::Task<QList<SceneClassifier::Classification>>(QString filePath)> classifyScenes;
    std::function<QCoro::Task<std::optional<Analysis>>(QString ocrText, QStringList sceneCategories, QString filename,
                                                       Capsule capsule)>
        analyzeOnDevice;
    using Describe = std::function<QString(QString filePath, QList<SceneClassifier::Classification> scenes, QString ocrText)>;
    using Embed = std::function<EmbeddingVector(QString text)>;
    Describe describe;
    Embed embed;
    // Which embedder `embed` uses, stored with each vector; called on the GUI thread.
    std::function<QString()> embedderId;

    // Over the given preferences, the account session, the backend client,
    // text recognition, scene labels, the local model and the sentence embedder.
    static RouteSteps standard(PreferencesService &prefs);
};

} // namespace brisolt
