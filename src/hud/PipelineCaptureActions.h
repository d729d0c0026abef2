#pragma once

#include "capture/CaptureCardQueue.h"
#include "hud/CaptureActions.h"

#include <QPointer>

namespace brisolt {

class CaptureHUDController;
class CapturePipeline;

// The capture pipeline as the card's actions.
class PipelineCaptureActions final : public CaptureActions {
public:
    explicit PipelineCaptureActions(CapturePipeline *pipeline);
    QCoro::Task<> route(Screenshot *shot, Capsule capsule) override;
    void move(Screenshot *shot, const Folder &folder) override;
    void remove(Screenshot *shot) override;

private:
    QPointer<CapturePipeline> m_pipeline;
};

// What the library service hands each new screenshot to: the capture HUD.
class CaptureHUDCardQueue final : public CaptureCardQueue {
public:
    explicit CaptureHUDCardQueue(CaptureHUDController &controller)
        : m_controller(controller)
    {
    }
    void attach(CapturePipeline *pipeline, PreferencesService *prefs) override;
    void enqueue(Screenshot *shot) override;
    void expect(const QUrl &file) override;

private:
    CaptureHUDController &m_controller;
};

} // namespace brisolt
