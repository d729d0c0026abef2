/*
 * Lets the HUD card act through the capture pipeline, which is held through a QPointer, so route,
 * move and remove do nothing once it is gone. The card queue passes each call straight on to the
 * controller.
 */
#include "hud/PipelineCaptureActions.h"

#include "capture/CapturePipeline.h"
#include "hud/CaptureHUDController.h"

namespace brisolt {

PipelineCaptureActions::PipelineCaptureActions(CapturePipeline *pipeline)
    : m_pipeline(pipeline)
{
}

QCoro::Task<> PipelineCaptureActions::route(Screenshot *shot, Capsule capsule)
{
    if (m_pipeline)
        co_await m_pipeline->route(shot, std::move(capsule));
}

void PipelineCaptureActions::move(Screenshot *shot, const Folder &folder)
{
    if (m_pipeline)
        m_pipeline->move(shot, folder);
}

void PipelineCaptureActions::remove(Screenshot *shot)
{
    if (m_pipeline)
        m_pipeline->remove(shot);
}

void CaptureHUDCardQueue::attach(CapturePipeline *pipeline, PreferencesService *prefs)
{
    // With no pipeline, the controller gets null actions and a null context to follow.
    m_controller.attach(pipeline ? std::make_shared<PipelineCaptureActions>(pipeline) : nullptr, prefs);
    m_controller.followContext(pipeline ? &pipeline->context() : nullptr);
}

void CaptureHUDCardQueue::enqueue(Screenshot *shot)
{
    m_controller.enqueue(shot);
}

void CaptureHUDCardQueue::expect(const QUrl &file)
{
    m_controller.expect(file);
}

} // namespace brisolt
