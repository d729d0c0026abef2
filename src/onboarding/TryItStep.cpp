/*
 * Backs the last onboarding step, which waits for a first screenshot. It compares the
 * ShotCountSource count against a baseline taken once when the page shows. It latches celebrating
 * the first time the count rises above that baseline. Desktop bundles two callables: whether the
 * screenshot key saves to a folder, and how to start a selection capture.
 */
#include "TryItStep.h"

#include "ShotCountSource.h"

#include "capture/DesktopScreenshotTool.h"
#include "capture/ScreenshotTrigger.h"

namespace brisolt {

TryItStep::Desktop TryItStep::Desktop::program()
{
    // The predicate comes from the desktop tool; the action triggers the shared screenshot trigger
    // with "-i".
    return {[] { return DesktopScreenshotTool::canPointDesktopTool(); },
            [] { ScreenshotTrigger::shared().trigger({QStringLiteral("-i")}); }};
}

TryItStep::TryItStep(QObject *parent)
    : TryItStep(ShotCountSource::program(), parent)
{
}

TryItStep::TryItStep(ShotCountSource &shots, QObject *parent)
    : TryItStep(shots, Desktop::program(), parent)
{
}

TryItStep::TryItStep(ShotCountSource &shots, Desktop desktop, QObject *parent)
    : QObject(parent)
    , m_shots(&shots)
    , m_desktop(std::move(desktop))
{
    connect(&shots, &ShotCountSource::countChanged, this, &TryItStep::shotCountChanged);
}

bool TryItStep::keySavesToFolder() const
{
    // Evaluated once and cached; a Desktop without a predicate is taken to save to the folder.
    if (!m_keySavesToFolder)
        m_keySavesToFolder = !m_desktop.keySavesToFolder || m_desktop.keySavesToFolder();
    return *m_keySavesToFolder;
}

void TryItStep::captureSelection()
{
    if (m_desktop.captureSelection)
        m_desktop.captureSelection();
}

void TryItStep::snapshotBaseline()
{
    if (m_snapshotted)
        return;
    m_snapshotted = true;
    // A null source counts as 0, and only the first call sets the baseline.
    m_baseline = m_shots ? m_shots->count() : 0;
    Q_EMIT baselineChanged();
}

void TryItStep::shotCountChanged(int count)
{
    // Only arrivals after the page first showed count.
    if (!m_snapshotted)
        return;
    // Example: baseline 4 and count 5 start celebrating; later changes, even drops, don't undo it.
    if (m_baseline < count && !m_celebrating) {
        m_celebrating = true;
        Q_EMIT celebratingChanged();
    }
}

} // namespace brisolt
