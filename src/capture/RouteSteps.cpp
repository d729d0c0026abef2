/*
 * Builds the production RouteSteps by filling each std::function with a lambda over the real
 * services. Account answers come from the shared AuthService, preference reads go through the
 * PreferencesService held by reference, and embedding goes to the shared SentenceEmbedder. Text
 * recognition first decodes the picture on a small worker pool, then lets a fresh OCRService read
 * it within the given limit.
 */
#include "RouteSteps.h"

#include "analysis/BackendVisionAnalyzer.h"
#include "analysis/CloudAnalyzerImpl.h"
#include "analysis/SentenceEmbedder.h"
#include "app/PreferencesService.h"
#include "backend/AuthService.h"
#include "backend/BackendClient.h"
#include "platform/ImageLoader.h"
#include "platform/WorkerPool.h"

#include <QCoroFuture>
#include <QFileInfo>

namespace brisolt {

namespace {

// Pictures decoded whole ahead of their reading, off the GUI thread.
WorkerPool &readingDecodes()
{
    // Two workers, created on first use and kept for the program's life, so at most two pictures
    // are predecoded at once.
    static WorkerPool pool("reading decodes", 2);
    return pool;
}

} // namespace

RouteSteps RouteSteps::standard(PreferencesService &prefs, std::chrono::milliseconds recognitionLimit)
{
    RouteSteps steps;
    // Captures prefs by reference: the preferences service must outlive the returned steps.
    steps.useBackend = [&prefs] { return prefs.useBackend(); };
    steps.isSignedIn = [] { return AuthService::shared().isSignedIn(); };
    steps.cloudAPIKey = [] { return AuthService::shared().cloudAPIKey(); };
    steps.accountKnown = [] { return AuthService::shared().storedValuesLoaded(); };
    steps.backendAnalyzer = []() -> std::unique_ptr<VisionAnalyzer> {
        return std::make_unique<BackendVisionAnalyzer>(BackendClient::shared());
    };
    // A capsule counts as existing exactly while the preferences still return one for its id.
    steps.capsuleExists = [&prefs](const QUuid &id) { return prefs.capsule(id).has_value(); };
    steps.cloudAnalyzer = [](const QString &apiKey) -> std::unique_ptr<VisionAnalyzer> {
        return std::make_unique<CloudAnalyzerImpl>(apiKey);
    };
    // The path is taken by value, so the string stays alive across the coroutine's suspensions;
    // recognitionLimit is copied into the lambda.
    steps.recognizeText = [recognitionLimit](QString filePath) -> QCoro::Task<OCRService::Reading> {
        // The reading's limit is for reading: a picture that is decoded whole
        // before its first row comes (a phone's HEIC, seconds of it) is
        // decoded first. A file past the size read is not read at all.
        if (QFileInfo(filePath).size() <= OCRService::maxFileSize) {
            // The lambda copies the path, and awaiting the future keeps the calling thread free
            // while prepareRows decodes.
            QFuture<void> decoded = readingDecodes().run([filePath] { ImageLoader::prepareRows(filePath); });
            co_await decoded;
        }
        // A new reader for each file, carrying the limit captured when standard() built the steps.
        const OCRService ocr(recognitionLimit);
        OCRService::Reading reading = co_await ocr.readFuture(filePath);
        co_return reading;
    };
    // The remaining steps forward their arguments unchanged to the named services.
    steps.classifyScenes = [](QString filePath) { return SceneClassifier::classify(filePath); };
    steps.analyzeOnDevice = [](QString ocrText, QStringList scenes, QString filename, Capsule capsule) {
        return Analysis::analyzeOnDevice(std::move(ocrText), std::move(scenes), std::move(filename), std::move(capsule));
    };
    steps.describe = [](QString filePath, QList<SceneClassifier::Classification> scenes, QString ocrText) {
        return describeForEmbedding(filePath, scenes, ocrText);
    };
    steps.embed = [](QString description, QString ocrText, QStringList autoTags) {
        return SentenceEmbedder::shared().embedScreenshot(description, ocrText, autoTags);
    };
    steps.embedderId = [] { return SentenceEmbedder::shared().id(); };
    return steps;
}

} // namespace brisolt
