#pragma once

#include <QtGlobal>

class QUrl;

namespace brisolt {

class CapturePipeline;
class PreferencesService;
class Screenshot;

// What the library service needs of the capture card: the pipeline and the
// preferences it works with, and each new screenshot to show.
class CaptureCardQueue {
public:
    virtual ~CaptureCardQueue() = default;
    virtual void attach(CapturePipeline *pipeline, PreferencesService *prefs) = 0;
    virtual void enqueue(Screenshot *shot) = 0;
    // A complete new file, before it is taken in: the card that may show it
    // can get its picture ready meanwhile.
    virtual void expect(const QUrl &file) { Q_UNUSED(file); }
};

// Shows nothing; stands in while the program has no capture card.
class NoCaptureCards final : public CaptureCardQueue {
public:
    void attach(CapturePipeline *, PreferencesService *) override {}
    void enqueue(Screenshot *) override {}
};

} // namespace brisolt
